// The media device on Windows: the system's MCI wave-audio device through mciSendCommand. Its
// error numbers are the MCI ones offset by 30000, as the multimedia control raises them; its
// modes are the MCI modes. The end of a play arrives as MM_MCINOTIFY on a message-only window of
// the device's own, created on the UI thread, so every notification is raised there.

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h: the format tags beyond PCM.
#include <mmreg.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "device/device_engine.h"
#include "device/mm_control.h"
#include "device/wav_chunks.h"
#include "text/fs_path.h"
#include "text/wide.h"

namespace pelmaro {
namespace {

constexpr int kMciErrorOffset = 30000;
constexpr wchar_t kNotifyClass[] = L"PelmaroMciNotify";

void Check(MCIERROR error) {
  if (error != 0) throw DeviceError(kMciErrorOffset + static_cast<int>(LOWORD(error)));
}

const char* EncodingFor(DWORD_PTR format_tag) {
  switch (format_tag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_EXTENSIBLE:
      return "PCM";
    case WAVE_FORMAT_IEEE_FLOAT:
      return "IEEE float";
    case WAVE_FORMAT_ALAW:
      return "A-law";
    case WAVE_FORMAT_MULAW:
      return "\u00b5-law";
    case WAVE_FORMAT_ADPCM:
      return "MS ADPCM";
    case WAVE_FORMAT_IMA_ADPCM:
      return "IMA ADPCM";
    default:
      return "";
  }
}

// MCI's wave-audio device opens no path of MAX_PATH characters or more. Such a path goes to it
// by its short form, where the file system gives the folders and the file short names; one that
// has none the device cannot be given.
std::wstring ElementName(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.size() < MAX_PATH) return wide;
  const std::wstring long_form = LongPathForm(FsPath(path)).native();
  const DWORD needed = GetShortPathNameW(long_form.c_str(), nullptr, 0);
  std::wstring short_form(needed, L'\0');
  const DWORD written =
      needed == 0 ? 0 : GetShortPathNameW(long_form.c_str(), short_form.data(), needed);
  short_form.resize(written < needed ? written : 0);
  if (short_form.starts_with(L"\\\\?\\UNC\\")) {
    short_form = L"\\" + short_form.substr(7);
  } else if (short_form.starts_with(L"\\\\?\\")) {
    short_form = short_form.substr(4);
  }
  if (short_form.empty()) {
    // Not there at all is the device's own failure, as for a short path.
    const DWORD attributes = GetFileAttributesW(long_form.c_str());
    throw DeviceError(attributes == INVALID_FILE_ATTRIBUTES ? kErrFileNotFound : kErrPathTooLong);
  }
  if (short_form.size() >= MAX_PATH) throw DeviceError(kErrPathTooLong);
  return short_form;
}

}  // namespace

// MCI's own text for its number, in English as the system gives it; nullptr for a number that is
// none of MCI's.
const char* DeviceOwnErrorText(int number) {
  if (number == kErrPathTooLong) {
    return "The path is too long for the Windows sound device, and the file system gives it no "
           "short name. Move the file to a folder with a shorter path.";
  }
  static char text[MAXERRORLENGTH];
  const int mci_error = number - kMciErrorOffset;
  if (mci_error <= 0 || mci_error > 0xFFFF) return nullptr;
  if (!mciGetErrorStringA(static_cast<MCIERROR>(mci_error), text, sizeof text)) return nullptr;
  return text;
}

struct MMControl::Impl final : DeviceEngine {
  using DeviceEngine::DeviceEngine;

  MCIDEVICEID device = 0;  // 0 while nothing is open
  HWND notify_window = nullptr;
  int last_mode = kModeNotReady;

  static LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void CreateNotifyWindow();

  DWORD_PTR Status(DWORD item) const {
    MCI_STATUS_PARMS parms{};
    parms.dwItem = item;
    if (mciSendCommandW(device, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT,
                        reinterpret_cast<DWORD_PTR>(&parms)) != 0) {
      return 0;
    }
    return parms.dwReturn;
  }
  int Mode() const {
    return device == 0 ? kModeNotReady : static_cast<int>(Status(MCI_STATUS_MODE));
  }
  void NoteMode() {
    const int mode = Mode();
    if (mode == last_mode) return;
    last_mode = mode;
    if (self.ModeChange) self.ModeChange();
  }
  void RequireOpen() const {
    if (device == 0) throw DeviceError(kErrDeviceNotOpen);
  }
  void SetTimeFormat(DWORD format) {
    MCI_SET_PARMS set{};
    set.dwTimeFormat = format;
    mciSendCommandW(device, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT,
                    reinterpret_cast<DWORD_PTR>(&set));
  }
  void ReadInfo();

  void Open() override;
  void Close() override;
  void Play() override;
  void Pause() override { Simple(MCI_PAUSE); }
  void Stop() override { Simple(MCI_STOP); }
  // Read when a play ends: MCI has no loop of its own.
  void ApplyLoop() override {}
  void OnPlayDone();
  void Simple(UINT command);
};

LRESULT CALLBACK MMControl::Impl::NotifyProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (message == MM_MCINOTIFY) {
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // A notice of a device closed since is stale.
    if (impl != nullptr && impl->device != 0 && static_cast<MCIDEVICEID>(lparam) == impl->device) {
      impl->NoteMode();
      if (wparam == MCI_NOTIFY_SUCCESSFUL) impl->OnPlayDone();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void MMControl::Impl::CreateNotifyWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = NotifyProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kNotifyClass;
  RegisterClassW(&window_class);  // fails harmlessly when a device before this one registered it
  notify_window = CreateWindowExW(0, kNotifyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
  if (notify_window != nullptr) {
    SetWindowLongPtrW(notify_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
}

void MMControl::Impl::Open() {
  if (device != 0) throw DeviceError(kErrUnsupportedFunction);
  if (file_name.empty()) throw DeviceError(kErrInvalidFilename);
  const std::wstring type = Wide(device_type.empty() ? std::string("WaveAudio") : device_type);
  const std::wstring element = ElementName(file_name);
  MCI_OPEN_PARMSW parms{};
  parms.lpstrDeviceType = type.c_str();
  parms.lpstrElementName = element.c_str();
  Check(mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                        reinterpret_cast<DWORD_PTR>(&parms)));
  device = parms.wDeviceID;
  from_ms.reset();
  ReadInfo();
  SetTimeFormat(MCI_FORMAT_MILLISECONDS);
  NoteMode();
}

// What the wave-audio device tells of the format; the chunks beyond it, which MCI does not read,
// from the file itself.
void MMControl::Impl::ReadInfo() {
  info = {};
  info.rate = static_cast<int>(Status(MCI_WAVE_STATUS_SAMPLESPERSEC));
  info.channels = static_cast<int>(Status(MCI_WAVE_STATUS_CHANNELS));
  info.encoding = EncodingFor(Status(MCI_WAVE_STATUS_FORMATTAG));
  const int bits = static_cast<int>(Status(MCI_WAVE_STATUS_BITSPERSAMPLE));
  if (!info.encoding.empty() && info.encoding.find("law") == std::string::npos &&
      info.encoding.find("ADPCM") == std::string::npos) {
    info.bits = bits;
  }
  SetTimeFormat(MCI_FORMAT_SAMPLES);
  info.frames = static_cast<std::int64_t>(Status(MCI_STATUS_LENGTH));
  ReadWavChunks(file_name, info);
}

void MMControl::Impl::Close() {
  if (device != 0) mciSendCommandW(device, MCI_CLOSE, MCI_WAIT, 0);
  device = 0;
  info = {};
  from_ms.reset();
  NoteMode();
}

void MMControl::Impl::Play() {
  RequireOpen();
  MCI_PLAY_PARMS parms{};
  parms.dwCallback = reinterpret_cast<DWORD_PTR>(notify_window);
  DWORD flags = notify_window != nullptr ? MCI_NOTIFY : 0;
  const std::optional<std::int32_t> from = std::exchange(from_ms, std::nullopt);
  if (from) {
    const auto length = static_cast<std::int32_t>(Status(MCI_STATUS_LENGTH));
    parms.dwFrom = static_cast<DWORD>(std::clamp<std::int32_t>(*from, 0, length));
    flags |= MCI_FROM;
  }
  // Looping over a sampler loop: each play stops at the loop's end, unless it starts past it.
  if (looping && info.loop && info.rate > 0) {
    const auto end = static_cast<DWORD>(info.loop->end * 1000 / info.rate);
    const auto position = from ? parms.dwFrom : static_cast<DWORD>(Status(MCI_STATUS_POSITION));
    if (position < end) {
      parms.dwTo = end;
      flags |= MCI_TO;
    }
  }
  const MCIERROR error =
      mciSendCommandW(device, MCI_PLAY, flags, reinterpret_cast<DWORD_PTR>(&parms));
  NoteMode();
  Check(error);
}

// The end of a play: looping plays again from the loop's start, the sampler loop's or the file's
// (MCI leaves a short gap there, and its times are milliseconds); otherwise the end is told.
void MMControl::Impl::OnPlayDone() {
  if (!looping) {
    if (self.EndReached) self.EndReached();
    return;
  }
  from_ms = info.loop && info.rate > 0
                ? static_cast<std::int32_t>(info.loop->start * 1000 / info.rate)
                : 0;
  try {
    Play();
  } catch (const DeviceError&) {
    if (self.EndReached) self.EndReached();
  }
}

void MMControl::Impl::Simple(UINT command) {
  RequireOpen();
  MCI_GENERIC_PARMS parms{};
  const MCIERROR error =
      mciSendCommandW(device, command, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parms));
  NoteMode();
  Check(error);
}

// Windows starts no file ahead of its window.
MMControl::MMControl(UiLoop& loop, Preroll*) : impl_(std::make_unique<Impl>(*this, loop)) {
  impl_->CreateNotifyWindow();
  impl_->status_timer = loop.CreateTimer([this] {
    if (StatusUpdate) StatusUpdate();
  });
}

MMControl::~MMControl() {
  impl_->status_timer.reset();
  if (impl_->device != 0) mciSendCommandW(impl_->device, MCI_CLOSE, MCI_WAIT, 0);
  if (impl_->notify_window != nullptr) DestroyWindow(impl_->notify_window);
}

DeviceEngine& MMControl::Engine() const { return *impl_; }

int MMControl::Mode() const { return impl_->Mode(); }

std::int32_t MMControl::Length() const {
  return impl_->device == 0 ? 0 : static_cast<std::int32_t>(impl_->Status(MCI_STATUS_LENGTH));
}

std::int32_t MMControl::Position() const {
  return impl_->device == 0 ? 0 : static_cast<std::int32_t>(impl_->Status(MCI_STATUS_POSITION));
}

bool MMControl::CanPlay() const { return impl_->device != 0 && Mode() != kModePlaying; }
bool MMControl::CanPause() const { return Mode() == kModePlaying; }
bool MMControl::CanStop() const {
  const int mode = Mode();
  return mode == kModePlaying || mode == kModePaused;
}

}  // namespace pelmaro
