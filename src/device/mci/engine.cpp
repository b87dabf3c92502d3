// The media device on Windows: the system's MCI wave-audio device through mciSendCommand. Its
// error numbers are the MCI ones offset by 30000, as the multimedia control raises them; its
// modes are the MCI modes. The end of a play arrives as MM_MCINOTIFY on a message-only window of
// the device's own, created on the UI thread, so every notification is raised there.

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// After mmsystem.h: the format tags beyond PCM.
#include <mmreg.h>
// The program's audio session.
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/device_engine.h"
#include "device/mci/read_file_at.h"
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

// The program's own audio session on the default output, whose volume the system mixer shows;
// null when there is no output. COM is initialised on the calling thread.
ISimpleAudioVolume* SessionVolume() {
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&enumerator)))) {
    return nullptr;
  }
  IMMDevice* device = nullptr;
  IAudioSessionManager* manager = nullptr;
  ISimpleAudioVolume* volume = nullptr;
  if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)) &&
      SUCCEEDED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                                 reinterpret_cast<void**>(&manager)))) {
    manager->GetSimpleAudioVolume(nullptr, FALSE, &volume);
  }
  if (manager != nullptr) manager->Release();
  if (device != nullptr) device->Release();
  enumerator->Release();
  return volume;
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

// MCI reads a walked file through an I/O procedure of the program's own: what it reads is the
// layout's header, then the sound where it lies in the file, so that whatever lies beside them
// cannot make MCI refuse the file. MCI is given a name of the procedure's ("pelmaro1.PLMR+"),
// under which the file waits here until the device is closed.
constexpr FOURCC kIoProc = mmioFOURCC('P', 'L', 'M', 'R');

struct WalkedFile {
  std::wstring path;
  std::vector<std::uint8_t> header;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
};

// A walked file as one MCI device has it open.
struct OpenWalkedFile {
  std::shared_ptr<const WalkedFile> walked;
  HANDLE file = INVALID_HANDLE_VALUE;
};

std::mutex walked_mutex;
std::map<std::string, std::shared_ptr<const WalkedFile>> waiting;  // by the name MCI is given
std::map<DWORD, OpenWalkedFile> opened;                            // by the key in adwInfo[1]
DWORD last_key = 0;

LRESULT Opened(MMIOINFO& mmio, const char* name) {
  std::lock_guard lock(walked_mutex);
  const auto it = waiting.find(name != nullptr ? name : "");
  if (it == waiting.end()) return MMIOERR_CANNOTOPEN;
  const HANDLE file = CreateFileW(it->second->path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return MMIOERR_CANNOTOPEN;
  while (++last_key == 0 || opened.contains(last_key)) {
  }
  opened[last_key] = {it->second, file};
  // winmm takes adwInfo[0] for the file's handle and asks it for the file's size: left empty, it
  // knows no size, and reads as far as the procedure gives. The key goes beside it.
  mmio.adwInfo[1] = last_key;
  mmio.lDiskOffset = 0;
  return MMSYSERR_NOERROR;
}

// NOLINTNEXTLINE(readability-non-const-parameter): winmm's MMIOPROC; its MMIOINFO is written
LRESULT CALLBACK WalkedFileProc(LPSTR info, UINT message, LPARAM param1, LPARAM param2) {
  auto& mmio = *reinterpret_cast<MMIOINFO*>(info);
  if (message == MMIOM_OPEN) return Opened(mmio, reinterpret_cast<const char*>(param1));
  std::shared_ptr<const WalkedFile> walked;
  HANDLE file = INVALID_HANDLE_VALUE;
  {
    std::lock_guard lock(walked_mutex);
    const auto it = opened.find(mmio.adwInfo[1]);
    if (it == opened.end()) return message == MMIOM_CLOSE ? 0 : -1;
    walked = it->second.walked;
    file = it->second.file;
    if (message == MMIOM_CLOSE) {
      CloseHandle(file);
      opened.erase(it);
      return 0;
    }
  }
  const auto header_size = static_cast<LONG>(walked->header.size());
  const auto length = static_cast<LONG>(
      std::min<std::uint64_t>(walked->header.size() + walked->data_size, 0x7FFFFFFF));
  switch (message) {
    case MMIOM_READ: {
      auto* out = reinterpret_cast<std::uint8_t*>(param1);
      const LONG position = mmio.lDiskOffset;
      const LONG count =
          std::max<LONG>(0, std::min<LONG>(static_cast<LONG>(param2), length - position));
      LONG done = 0;
      if (position < header_size) {
        done = std::min(count, header_size - position);
        std::memcpy(out, walked->header.data() + position, static_cast<std::size_t>(done));
      }
      if (done < count) {
        done += static_cast<LONG>(ReadFileAt(
            file, walked->data_offset + static_cast<std::uint64_t>(position + done - header_size),
            out + done, static_cast<std::size_t>(count - done)));
      }
      mmio.lDiskOffset = position + done;
      return done;
    }
    case MMIOM_SEEK: {
      const LONG base = param2 == SEEK_CUR ? mmio.lDiskOffset : param2 == SEEK_END ? length : 0;
      const LONG target = base + static_cast<LONG>(param1);
      if (target < 0) return -1;
      mmio.lDiskOffset = target;
      return target;
    }
    case MMIOM_WRITE:
    case MMIOM_WRITEFLUSH:
      return -1;
    default:
      return 0;
  }
}

// MCI's wave-audio device opens no path of MAX_PATH characters or more. Such a path goes to it
// by its short form, where the file system gives the folders and the file short names; one that
// has none the device cannot be given.
std::wstring ElementName(const std::string& path) {
  std::wstring wide = Wide(path);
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
const char* EngineOwnErrorText(int number) {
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
  ISimpleAudioVolume* session = nullptr;  // the program's audio session, once the volume is set
  bool com = false;                       // COM initialised for it, and CoUninitialize owed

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
  // The name MCI is to open the file by: the path itself, or a walked file's name of the I/O
  // procedure's. Throws for a file that holds no WAV file whose sound is there.
  std::wstring ElementFor(const std::wstring& type);
  void ForgetWalkedFile();

  WavLayout layout;     // of the open file, when it was walked
  std::string element;  // the I/O procedure's name for it; empty for a path given to MCI

  void Open() override;
  void Close() override;
  void Play() override;
  void Pause() override { Simple(MCI_PAUSE); }
  void Stop() override { Simple(MCI_STOP); }
  // Read when a play ends: MCI has no loop of its own.
  void ApplyLoop() override {}
  // MCI plays one file per open device and queues nothing behind it, and a second device started
  // from the first one's notice begins only after that notice has come through the message loop:
  // the next file opens and plays as Next opens it, once the end is told (EndReached), with the
  // short gap that leaves.
  void ApplyNext() override {}
  void ApplyVolume() override;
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
      // The device failed while playing (its output went away): MCI tells no more than that.
      if (wparam == MCI_NOTIFY_FAILURE && impl->self.OutputLost) {
        impl->self.OutputLost(kErrOutputLost);
      }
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
  const std::wstring name = ElementFor(type);
  MCI_OPEN_PARMSW parms{};
  parms.lpstrDeviceType = type.c_str();
  parms.lpstrElementName = name.c_str();
  const MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                         reinterpret_cast<DWORD_PTR>(&parms));
  if (error != 0) ForgetWalkedFile();
  Check(error);
  device = parms.wDeviceID;
  from_ms.reset();
  ReadInfo();
  SetTimeFormat(MCI_FORMAT_MILLISECONDS);
  NoteMode();
}

// A file that is no regular file (a pipe, a device) is refused as no WAV file, as is a WAVE file
// whose format or sound the walk does not find; one that is no RIFF WAVE at all, or a path that
// cannot be opened, goes to MCI as it is, which says why it does not play.
std::wstring MMControl::Impl::ElementFor(const std::wstring& type) {
  // The file itself in the form the wide-character calls take at any length; MCI is given the
  // walked file's name of the procedure's, or the path in a form it takes.
  const std::wstring path = FsPath(file_name).native();
  layout = {};
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ElementName(file_name);
  LARGE_INTEGER size{};
  const bool disk = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) != 0;
  const WavWalk walk =
      disk ? WalkWav([file](std::uint64_t offset, void* out,
                            std::size_t count) { return ReadFileAt(file, offset, out, count); },
                     static_cast<std::uint64_t>(size.QuadPart), layout)
           : WavWalk::kNoFormat;
  CloseHandle(file);
  if (walk == WavWalk::kNotRiff ||
      CompareStringOrdinal(type.c_str(), -1, L"WaveAudio", -1, TRUE) != CSTR_EQUAL) {
    return ElementName(file_name);
  }
  if (walk != WavWalk::kFound) throw DeviceError(kErrInvalidFile);
  auto walked = std::make_shared<WalkedFile>();
  walked->path = path;
  walked->header = layout.Header();
  walked->data_offset = layout.data_offset;
  walked->data_size = layout.data_size;
  static const bool installed =
      mmioInstallIOProcA(kIoProc, WalkedFileProc, MMIO_INSTALLPROC | MMIO_GLOBALPROC) != nullptr;
  if (!installed) return ElementName(file_name);
  static unsigned count = 0;
  element = "pelmaro" + std::to_string(++count) + ".PLMR+";
  std::lock_guard lock(walked_mutex);
  waiting[element] = std::move(walked);
  return Wide(element);
}

void MMControl::Impl::ForgetWalkedFile() {
  if (element.empty()) return;
  std::lock_guard lock(walked_mutex);
  waiting.erase(element);
  element.clear();
}

// What the wave-audio device tells of the format; the chunks beyond it, which MCI does not read,
// from the walk.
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
  ReadChunkInfo(layout, info);
}

void MMControl::Impl::Close() {
  if (device != 0) mciSendCommandW(device, MCI_CLOSE, MCI_WAIT, 0);
  device = 0;
  ForgetWalkedFile();
  layout = {};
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

// MCI's wave-audio device has no volume of its own, and the wave output it opens for a play is
// its own too: the volume is the program's audio session's, which the system mixer shows as the
// program's and every wave output of the program plays at.
// The session is held from the first change on, and COM with it, for as long as the device lives.
void MMControl::Impl::ApplyVolume() {
  if (session == nullptr) {
    com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    session = SessionVolume();
  }
  if (session == nullptr) return;
  session->SetMasterVolume(static_cast<float>(volume.Level()), nullptr);
  session->SetMute(volume.muted ? TRUE : FALSE, nullptr);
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
MMControl::MMControl(UiLoop& loop, Preroll*, OutputPark*)
    : impl_(std::make_unique<Impl>(*this, loop)) {
  impl_->CreateNotifyWindow();
  impl_->status_timer = loop.CreateTimer([this] {
    if (StatusUpdate) StatusUpdate();
  });
}

MMControl::~MMControl() {
  impl_->status_timer.reset();
  if (impl_->device != 0) mciSendCommandW(impl_->device, MCI_CLOSE, MCI_WAIT, 0);
  impl_->ForgetWalkedFile();
  if (impl_->notify_window != nullptr) DestroyWindow(impl_->notify_window);
  if (impl_->session != nullptr) impl_->session->Release();
  if (impl_->com) CoUninitialize();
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
