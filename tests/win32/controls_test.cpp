// The Win32 window's keys, focus, media keys, the slider's tooltip and drops, with the real window
// and MCI device.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <ole2.h>
#include <oleacc.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/program_state.h"
#include "text/wide.h"
#include "win32/pump.h"
#include "win32/wav_writer.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"
#include "win32/window_case.h"

namespace pelmaro {
namespace {

// A drag's data as the shell offers it: the files as CF_HDROP, or no files at all (a text's drag).
class DragData final : public IDataObject {
 public:
  explicit DragData(std::optional<std::vector<std::string>> files) : files_(std::move(files)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id != IID_IUnknown && id != IID_IDataObject) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDataObject*>(this);
    return S_OK;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    std::wstring names;
    for (const std::string& file : *files_) names += Wide(file) + L'\0';
    names += L'\0';
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return files_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::optional<std::vector<std::string>> files_;
};

// What a drag from the shell offers.
constexpr DWORD kShellEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

// What the slider's tooltip shows.
struct SliderTip {
  bool shown = false;
  std::string text;
};

class WindowsControls : public test::WindowCase {
 protected:
  // Wine plays only into the test's sink.
  void SetUp() override {
    WindowCase::SetUp();
    if (IsSkipped()) return;
    if (std::getenv("PELMARO_TEST_SINK") == nullptr) GTEST_SKIP() << "needs the test sink";
    for (const char* name : {"a.wav", "b.wav"}) test::WriteWav(folder_ / name, 20'000);
  }

  // The window playing a.wav.
  void StartPlaying() {
    ASSERT_TRUE(wave_.Create(folder_ / "a.wav"));
    ASSERT_NE(wave_.hwnd(), nullptr);
    ASSERT_TRUE(Playing());
  }
  HWND Button(const wchar_t* caption) const {
    HWND button = FindWindowExW(wave_.hwnd(), nullptr, L"Button", caption);
    EXPECT_NE(button, nullptr) << Narrow(caption);
    return button;
  }
  HWND Slider() const { return FindWindowExW(wave_.hwnd(), nullptr, TRACKBAR_CLASSW, nullptr); }
  // The bar's buttons show the device's state: Pause is enabled only while playing.
  bool Playing() const { return IsWindowEnabled(Button(L"Pause")) != FALSE; }
  bool Stopped() const { return IsWindowEnabled(Button(L"Stop")) == FALSE; }
  std::string Caption() const {
    wchar_t text[256] = L"";
    GetWindowTextW(wave_.hwnd(), text, 256);
    return Narrow(text);
  }
  // Space pressed on `target`, through the window's keys as the message loop hands them on.
  bool Space(HWND target) {
    MSG message{target, WM_KEYDOWN, VK_SPACE, 1, 0, {}};
    return wave_.TranslateKeys(message);
  }
  void AppCommand(int command) {
    SendMessageW(wave_.hwnd(), WM_APPCOMMAND, reinterpret_cast<WPARAM>(wave_.hwnd()),
                 MAKELPARAM(0, command));
  }
  // The system's calls on the window's drop target for a drag of `data` that ends in a drop, and
  // the drop's answer.
  DWORD Drop(DragData& data) {
    IDropTarget* target = wave_.FileDropTarget();
    EXPECT_NE(target, nullptr);
    if (target == nullptr) return DROPEFFECT_NONE;
    DWORD effect = kShellEffects;
    target->DragEnter(&data, MK_LBUTTON, POINTL{}, &effect);
    effect = kShellEffects;
    target->DragOver(MK_LBUTTON, POINTL{}, &effect);
    effect = kShellEffects;
    target->Drop(&data, 0, POINTL{}, &effect);
    return effect;
  }

  // The tooltip with the slider as its tool, among the window's tooltips.
  struct TipSearch {
    HWND owner;
    HWND slider;
    HWND found;
  };
  static BOOL CALLBACK FindSliderTip(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<TipSearch*>(context);
    wchar_t kind[64] = L"";
    GetClassNameW(window, kind, 64);
    if (lstrcmpiW(kind, TOOLTIPS_CLASSW) != 0 || GetWindow(window, GW_OWNER) != search->owner) {
      return TRUE;
    }
    TTTOOLINFOW tool = SliderTool(search->owner, search->slider);
    if (SendMessageW(window, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) == FALSE) {
      return TRUE;
    }
    search->found = window;
    return FALSE;
  }
  HWND SliderTipWindow() const {
    TipSearch search{wave_.hwnd(), Slider(), nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindSliderTip, reinterpret_cast<LPARAM>(&search));
    EXPECT_NE(search.found, nullptr) << "no tooltip for the slider";
    return search.found;
  }
  // Without lpReserved, which comctl32 before version 6 refuses.
  static TTTOOLINFOW SliderTool(HWND owner, HWND slider) {
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(slider);
    return tool;
  }
  SliderTip Tip() const {
    HWND window = SliderTipWindow();
    if (window == nullptr) return {};
    wchar_t text[80] = L"";
    TTTOOLINFOW tool = SliderTool(wave_.hwnd(), Slider());
    tool.lpszText = text;
    SendMessageW(window, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    return {IsWindowVisible(window) != FALSE, Narrow(text)};
  }
  RECT Channel() const {
    RECT channel{};
    SendMessageW(Slider(), TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    return channel;
  }
  RECT Thumb() const {
    RECT thumb{};
    SendMessageW(Slider(), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    return thumb;
  }
  int SliderPos() const { return static_cast<int>(SendMessageW(Slider(), TBM_GETPOS, 0, 0)); }
  int SliderMax() const { return static_cast<int>(SendMessageW(Slider(), TBM_GETRANGEMAX, 0, 0)); }
  void Mouse(UINT message, WPARAM buttons, int x, int y) {
    SendMessageW(Slider(), message, buttons, MAKELPARAM(x, y));
  }

  ProgramState state_;
  WaveWindow wave_{state_, settings_, loop_};
};

TEST_F(WindowsControls, AfterEachTransportPressTheFocusIsOnTheNextNaturalPress) {
  StartPlaying();
  const struct {
    const wchar_t* pressed;
    const wchar_t* focused;
  } cases[] = {{L"Pause", L"Play"}, {L"Play", L"Pause"}, {L"Stop", L"Play"}, {L"Play", L"Pause"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.pressed));
    HWND pressed = Button(c.pressed);
    SetFocus(pressed);
    SendMessageW(pressed, BM_CLICK, 0, 0);
    EXPECT_EQ(GetFocus(), Button(c.focused));
  }
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
}

TEST_F(WindowsControls, TheBarsCaptionsFollowTheLanguage) {
  StartPlaying();
  state_.German = true;
  wave_.ApplyCaptions(kGermanCaptions);
  for (const wchar_t* caption : {L"Wiedergabe", L"Pause", L"Stopp"}) {
    EXPECT_NE(FindWindowExW(wave_.hwnd(), nullptr, L"Button", caption), nullptr) << Narrow(caption);
  }
  EXPECT_EQ(FindWindowExW(wave_.hwnd(), nullptr, L"Button", L"Play"), nullptr);
  wave_.ApplyCaptions(kEnglishCaptions);
  EXPECT_NE(FindWindowExW(wave_.hwnd(), nullptr, L"Button", L"Play"), nullptr);
}

TEST_F(WindowsControls, SpacePlaysOrPausesWhereNoButtonTakesIt) {
  StartPlaying();
  EXPECT_TRUE(Space(Slider()));
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(Space(wave_.hwnd()));
  EXPECT_TRUE(Playing());
  // A focused button's Space is its own press, left to the dialog manager.
  EXPECT_FALSE(Space(Button(L"Stop")));
  EXPECT_FALSE(Space(Button(L"Play")));
  EXPECT_TRUE(Playing());
}

TEST_F(WindowsControls, MediaKeysTakeTheButtonsWays) {
  StartPlaying();
  AppCommand(APPCOMMAND_MEDIA_PLAY_PAUSE);
  EXPECT_FALSE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PLAY_PAUSE);
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PLAY);  // already playing: nothing
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PAUSE);
  EXPECT_FALSE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PLAY);
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_STOP);
  EXPECT_TRUE(Stopped());
  AppCommand(APPCOMMAND_MEDIA_NEXTTRACK);
  EXPECT_EQ(Caption(), "Pelmaro - b.wav");
  EXPECT_TRUE(Playing());
  AppCommand(APPCOMMAND_MEDIA_PREVIOUSTRACK);
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
}

TEST_F(WindowsControls, HoveredTheSliderShowsTheTimeUnderThePointer) {
  StartPlaying();
  const RECT channel = Channel();
  const RECT thumb = Thumb();
  const int y = (thumb.top + thumb.bottom) / 2;
  const int length = SliderMax();
  ASSERT_GT(length, 10'000);
  // The times the text may show: the middle of the groove, give or take a twentieth.
  const struct {
    const char* name;
    int x;
    int earliest;
    int latest;
  } cases[] = {
      {"left of the groove", 0, 0, 0},
      {"the groove's left end", static_cast<int>(channel.left), 0, 0},
      {"the groove's middle", static_cast<int>(channel.left + channel.right) / 2,
       length / 2 - length / 20, length / 2 + length / 20},
      {"the groove's right end", static_cast<int>(channel.right) - 1, length, length},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mouse(WM_MOUSEMOVE, 0, c.x, y);
    const SliderTip tip = Tip();
    EXPECT_TRUE(tip.shown);
    bool matches = false;
    for (int ms = c.earliest; ms <= c.latest && !matches; ms += 100) {
      matches = tip.text == SliderTimeText(ms);
    }
    EXPECT_TRUE(matches) << "shows \"" << tip.text << "\" at x " << c.x;
  }
  Mouse(WM_MOUSELEAVE, 0, 0, 0);
  EXPECT_FALSE(Tip().shown);
}

TEST_F(WindowsControls, DraggedTheSliderShowsTheThumbsTime) {
  StartPlaying();
  AppCommand(APPCOMMAND_MEDIA_PAUSE);
  const RECT channel = Channel();
  const RECT thumb = Thumb();
  const int y = (thumb.top + thumb.bottom) / 2;
  const int start = SliderPos();
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, (thumb.left + thumb.right) / 2, y);
  EXPECT_TRUE(Tip().shown);
  EXPECT_EQ(Tip().text, SliderTimeText(start));
  // Out of the slider too the tooltip shows where the thumb is held.
  const struct {
    const char* name;
    int x;
    int y;
  } moves[] = {
      {"three quarters along",
       static_cast<int>(channel.left + (channel.right - channel.left) * 3 / 4), y},
      {"beyond the right end", static_cast<int>(channel.right) + 60, y},
      {"below the slider", static_cast<int>(channel.left + channel.right) / 2, y + 100},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, move.x, move.y);
    // The pointer left the slider: the drag holds on.
    Mouse(WM_MOUSELEAVE, 0, 0, 0);
    const SliderTip tip = Tip();
    EXPECT_TRUE(tip.shown);
    EXPECT_EQ(tip.text, SliderTimeText(SliderPos()));
  }
  EXPECT_GT(SliderPos(), start);
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, channel.right + 60, y);
  EXPECT_EQ(Tip().text, SliderTimeText(SliderMax()));
  Mouse(WM_LBUTTONUP, 0, channel.right + 60, y);
  EXPECT_FALSE(Tip().shown);
}

TEST_F(WindowsControls, ADragIsRefusedAtOnceUnlessItCarriesOneWav) {
  StartPlaying();
  IDropTarget* target = wave_.FileDropTarget();
  ASSERT_NE(target, nullptr);
  // It is the window's own, the one the system asks.
  EXPECT_EQ(RegisterDragDrop(wave_.hwnd(), target), DRAGDROP_E_ALREADYREGISTERED);
  const std::string text = folder_ / "notes.txt";
  std::ofstream(text) << "not a sound";
  const std::string a = folder_ / "a.wav";
  const std::string b = folder_ / "b.wav";
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> files;
    DWORD offered;
    DWORD answer;
  } cases[] = {
      {"one WAV", std::vector{a}, kShellEffects, DROPEFFECT_COPY},
      {"a text file", std::vector{text}, kShellEffects, DROPEFFECT_NONE},
      {"two WAVs", std::vector{a, b}, kShellEffects, DROPEFFECT_NONE},
      {"no file, a text's drag", std::nullopt, kShellEffects, DROPEFFECT_NONE},
      {"one WAV that may only be moved away", std::vector{a}, DROPEFFECT_MOVE, DROPEFFECT_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DragData data(c.files);
    DWORD effect = c.offered;
    EXPECT_EQ(target->DragEnter(&data, MK_LBUTTON, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, c.answer);
    // Over the window the answer holds, motion by motion.
    for (int motion = 0; motion < 2; ++motion) {
      effect = c.offered;
      EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{}, &effect), S_OK);
      EXPECT_EQ(effect, c.answer);
    }
    EXPECT_EQ(target->DragLeave(), S_OK);
  }
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
}

TEST_F(WindowsControls, ADroppedWavOpensAndPlaysAndAnythingElseIsRefused) {
  StartPlaying();
  const std::string text = folder_ / "notes.txt";
  std::ofstream(text) << "not a sound";
  DragData text_drag(std::vector{text});
  EXPECT_EQ(Drop(text_drag), static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(Caption(), "Pelmaro - a.wav");
  test::WriteWav(folder_ / "dropped.wav", 20'000);
  DragData wav_drag(std::vector<std::string>{folder_ / "dropped.wav"});
  EXPECT_EQ(Drop(wav_drag), static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(Caption(), "Pelmaro - dropped.wav");
  EXPECT_TRUE(Playing());
}

// Stereo 16-bit at 8 kHz, 10 s, silent up to the middle and loud from there; a cue point at a
// quarter; the sampler loop over 10 % to 40 %.
void WriteMarkedStep(const std::string& path) {
  constexpr std::uint32_t kFrames = 80'000;
  std::vector<char> out;
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto tag = [&out](const char* name) { out.insert(out.end(), name, name + 4); };
  tag("RIFF");
  put(4 + 24 + (8 + 28) + (8 + 60) + 8 + kFrames * 4, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  for (const std::uint32_t field : {1u, 2u}) put(field, 2);  // PCM, stereo
  put(8000, 4);
  put(32000, 4);
  put(4, 2);
  put(16, 2);
  tag("cue ");
  put(28, 4);
  put(1, 4);
  put(1, 4);
  put(kFrames / 4, 4);
  tag("data");
  for (int i = 0; i < 3; ++i) put(i == 2 ? kFrames / 4 : 0, 4);
  tag("smpl");
  put(60, 4);
  for (int i = 0; i < 7; ++i) put(i == 3 ? 60 : 0, 4);
  put(1, 4);  // one loop
  put(0, 4);
  for (const std::uint32_t field : {0u, 0u, kFrames / 10, kFrames * 4 / 10 - 1, 0u, 0u})
    put(field, 4);
  tag("data");
  put(kFrames * 4, 4);
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    const std::uint16_t sample =
        f < kFrames / 2 ? 0 : static_cast<std::uint16_t>(f % 2 ? 24000 : -24000);
    put(sample, 2);
    put(sample, 2);
  }
  std::ofstream(std::filesystem::path(Wide(path)), std::ios::binary)
      .write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The trackbar as it paints itself, into a bitmap of the test's.
class Painted {
 public:
  explicit Painted(HWND slider) {
    RECT client{};
    GetClientRect(slider, &client);
    HDC screen = GetDC(slider);
    dc_ = CreateCompatibleDC(screen);
    bitmap_ = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(slider, screen);
    old_ = SelectObject(dc_, bitmap_);
    SendMessageW(slider, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_),
                 PRF_CLIENT | PRF_ERASEBKGND);
  }
  ~Painted() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Painted(const Painted&) = delete;
  Painted& operator=(const Painted&) = delete;
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

class WindowsSliderWave : public WindowsControls {
 protected:
  // The window playing the marked file, paused at its start.
  void StartMarked() {
    WriteMarkedStep(folder_ / "a.wav");
    StartPlaying();
    SendMessageW(Button(L"Pause"), BM_CLICK, 0, 0);
    const RECT channel = Channel();
    const RECT thumb = Thumb();
    lane_left_ = static_cast<int>(channel.left + (thumb.right - thumb.left) / 2);
    columns_ = static_cast<int>(channel.right - channel.left - (thumb.right - thumb.left) / 2 * 2);
  }
  // The pixel x of the column that holds `frame` of the file's 80,000.
  int X(std::int64_t frame) const {
    return lane_left_ + static_cast<int>(((frame + 1) * columns_ + 80'000 - 1) / 80'000 - 1);
  }
  int lane_left_ = 0;
  int columns_ = 0;
};

TEST_F(WindowsSliderWave, TheTrackbarShowsTheLoudPartTheMarkersAndWhatWasPlayed) {
  StartMarked();
  RECT client{};
  GetClientRect(Slider(), &client);
  // Low in the lower channel's lane, inside its loud envelope and away from the thumb.
  const int y = static_cast<int>(client.bottom) - 1 - static_cast<int>(client.bottom - 2) / 8;
  const int loud = X(64'000);
  ASSERT_TRUE(test::PumpUntil([&] {
    return Painted(Slider()).At(loud, y) == GetSysColor(COLOR_BTNSHADOW);
  })) << "the picture never came";
  const Painted painted(Slider());
  EXPECT_EQ(painted.At(X(20'000), y), GetSysColor(COLOR_WINDOWTEXT)) << "the cue point";
  EXPECT_EQ(painted.At(X(36'000), y), GetSysColor(COLOR_BTNFACE)) << "silent, outside the loop";
  EXPECT_NE(painted.At(X(30'000), y), GetSysColor(COLOR_BTNFACE)) << "inside the loop";

  // Moved by the program, the thumb leaves the strip of the played part's end to be drawn again
  // the picture's height, down in the lower channel's lane too, where no thumb is.
  wave_.SetSliderValue(9'000);
  UpdateWindow(Slider());
  wave_.SetSliderValue(9'500);
  HRGN pending = CreateRectRgn(0, 0, 0, 0);
  GetUpdateRgn(Slider(), pending, FALSE);
  EXPECT_TRUE(PtInRegion(pending, X(76'000), y));
  EXPECT_FALSE(PtInRegion(pending, X(60'000), y)) << "the whole picture drawn again";
  DeleteObject(pending);
  EXPECT_EQ(Painted(Slider()).At(loud, y), GetSysColor(COLOR_HIGHLIGHT)) << "played";
}

// Moved by one column, the thumb leaves a strip of the thumb's width and a few pixels to be drawn
// again, not the picture; a new value within the same column leaves nothing of the picture, only
// what the trackbar itself asks for its thumb.
TEST_F(WindowsSliderWave, AOneColumnMoveRedrawsAThumbsStripAndTheSameColumnNoPicture) {
  StartMarked();
  RECT client{};
  GetClientRect(Slider(), &client);
  const int y = static_cast<int>(client.bottom) - 1 - static_cast<int>(client.bottom - 2) / 8;
  ASSERT_TRUE(test::PumpUntil([&] {
    return Painted(Slider()).At(X(64'000), y) == GetSysColor(COLOR_BTNSHADOW);
  })) << "the picture never came";
  const int maximum = SliderMax();
  // The middle of column `column` of the played part, and a quarter of a column either side.
  const auto middle = [&](int column) { return column * maximum / columns_; };
  const int quarter = maximum / columns_ / 4;
  const int at = columns_ / 2;
  const struct {
    const char* what;
    int from;
    int to;
    bool moves;
  } cases[] = {
      {"a column on", middle(at), middle(at + 1), true},
      {"a column back", middle(at + 1), middle(at), true},
      {"on within a column", middle(at) - quarter, middle(at) + quarter, false},
      {"back within a column", middle(at) + quarter, middle(at) - quarter, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wave_.SetSliderValue(c.from);
    UpdateWindow(Slider());
    RECT thumb = Thumb();
    wave_.SetSliderValue(c.to);
    RECT moved = Thumb();
    HRGN pending = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(Slider(), pending, FALSE);
    RECT box{};
    GetRgnBox(pending, &box);
    if (c.moves) {
      EXPECT_GT(box.right - box.left, 0);
      EXPECT_LE(box.right - box.left, thumb.right - thumb.left + 8);
    } else {
      // The trackbar's own thumb, where it was and is, a pixel around.
      InflateRect(&thumb, 1, 1);
      InflateRect(&moved, 1, 1);
      HRGN thumbs = CreateRectRgnIndirect(&thumb);
      HRGN now = CreateRectRgnIndirect(&moved);
      CombineRgn(thumbs, thumbs, now, RGN_OR);
      CombineRgn(pending, pending, thumbs, RGN_DIFF);
      GetRgnBox(pending, &box);
      EXPECT_TRUE(IsRectEmpty(&box))
          << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
      DeleteObject(now);
      DeleteObject(thumbs);
    }
    DeleteObject(pending);
  }
}

// What a screen reader says of the trackbar beside its name: the markers counted.
TEST_F(WindowsSliderWave, TheDescriptionCountsTheMarkers) {
  StartMarked();
  // Wine's oleacc keeps no annotations: there the description cannot be read back.
  IAccPropServices* services = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IAccPropServices, reinterpret_cast<void**>(&services)),
            S_OK);
  MSAAPROPID probe = PROPID_ACC_HELP;
  const HRESULT annotated =
      services->ClearHwndProps(Slider(), OBJID_CLIENT, CHILDID_SELF, &probe, 1);
  services->Release();
  if (annotated == E_NOTIMPL) GTEST_SKIP() << "this system keeps no annotations of a window";
  IAccessible* accessible = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(Slider(), OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(&accessible)),
            S_OK);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR description = nullptr;
  EXPECT_EQ(accessible->get_accDescription(self, &description), S_OK);
  EXPECT_EQ(Narrow(description != nullptr ? description : L""), "1 cue point, a loop marked");
  SysFreeString(description);
  accessible->Release();
}

// The picture lies below the trackbar's channel, both of its lanes whole, and the channel crosses
// none of it.
TEST_F(WindowsSliderWave, TheChannelLiesClearOfThePicture) {
  StartMarked();
  const RECT lane = TrackbarWave::Lane(Slider());
  const RECT channel = Channel();
  EXPECT_GT(lane.top, channel.bottom);
  const int loud = X(64'000);
  const int height = static_cast<int>(lane.bottom - lane.top);
  ASSERT_TRUE(test::PumpUntil([&] {
    return Painted(Slider()).At(loud, static_cast<int>(lane.top) + height * 3 / 4) ==
           GetSysColor(COLOR_BTNSHADOW);
  })) << "the picture never came";
  const Painted painted(Slider());
  // Both lanes' middles show the loud sound: the upper is no longer under the channel.
  for (const int y :
       {static_cast<int>(lane.top) + height / 4, static_cast<int>(lane.top) + height * 3 / 4}) {
    EXPECT_EQ(painted.At(loud, y), GetSysColor(COLOR_BTNSHADOW)) << y;
  }
  for (int y = static_cast<int>(channel.top); y < channel.bottom; ++y) {
    EXPECT_NE(painted.At(loud, y), GetSysColor(COLOR_BTNSHADOW)) << y;
  }
}

// A press on the picture beside the thumb pages towards it, as one on the channel does, and seeks;
// a press under the thumb takes the thumb.
TEST_F(WindowsSliderWave, APressOnThePictureIsOneOnTheTrack) {
  StartMarked();
  const RECT lane = TrackbarWave::Lane(Slider());
  const int y = static_cast<int>(lane.bottom) - 3;
  const struct {
    int x;
    int step;
  } presses[] = {{X(60'000), 5000}, {X(0), -5000}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.step);
    SendMessageW(Button(L"Pause"), BM_CLICK, 0, 0);
    const int from = wave_.Device().Position();
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, press.x, y);
    Mouse(WM_LBUTTONUP, 0, press.x, y);
    EXPECT_EQ(SliderPos(), std::max(from + press.step, 0));
    EXPECT_GE(wave_.Device().Position(), std::max(from + press.step, 0));
    EXPECT_TRUE(Playing()) << "a seek plays";
  }

  SendMessageW(Button(L"Pause"), BM_CLICK, 0, 0);
  const RECT thumb = Thumb();
  const int under = static_cast<int>(thumb.left + thumb.right) / 2;
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, under, y);
  EXPECT_EQ(GetCapture(), Slider()) << "the press under the thumb took it";
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, X(40'000), y);
  Mouse(WM_LBUTTONUP, 0, X(40'000), y);
  const int column = SliderMax() / columns_;
  EXPECT_NEAR(SliderPos(), 5000, column + 1);
}

// Each kind of marker has a shape of its own, as in the Qt window.
TEST_F(WindowsSliderWave, CuePointsAndTheLoopsEndsAreToldApartByTheirShapes) {
  StartMarked();
  const RECT lane = TrackbarWave::Lane(Slider());
  ASSERT_TRUE(test::PumpUntil([&] {
    return Painted(Slider()).At(X(64'000), static_cast<int>(lane.top + lane.bottom * 3) / 4) ==
           GetSysColor(COLOR_BTNSHADOW);
  })) << "the picture never came";
  const Painted painted(Slider());
  const COLORREF marks = GetSysColor(COLOR_WINDOWTEXT);
  const int top = static_cast<int>(lane.top);
  const int bottom = static_cast<int>(lane.bottom) - 1;
  const struct {
    const char* what;
    int column;
    int top_dx;     // marked on the top row
    int bottom_dx;  // marked on the bottom row, 0 for none beside the line
    int clear_dx;   // clear on the bottom row
  } cases[] = {
      {"cue", X(20'000), -3, 0, 1},
      {"loop start", X(8'000), 3, 3, -1},
      {"loop end", X(32'000 - 1), -3, -3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(painted.At(c.column, top), marks);
    EXPECT_EQ(painted.At(c.column + c.top_dx, top), marks);
    EXPECT_EQ(painted.At(c.column, bottom), marks);
    if (c.bottom_dx != 0) {
      EXPECT_EQ(painted.At(c.column + c.bottom_dx, bottom), marks);
    }
    EXPECT_NE(painted.At(c.column + c.clear_dx, bottom), marks);
  }
}

TEST_F(WindowsSliderWave, TheTooltipOverACuePointNamesIt) {
  StartMarked();
  const int y = static_cast<int>(Channel().top);
  Mouse(WM_MOUSEMOVE, 0, X(20'000), y);
  EXPECT_EQ(Tip().text, "0:02\nCue point 1: 0:02.500");
  Mouse(WM_MOUSEMOVE, 0, X(44'000), y);
  EXPECT_EQ(Tip().text.find('\n'), std::string::npos) << "no marker there: " << Tip().text;
}

}  // namespace
}  // namespace pelmaro
