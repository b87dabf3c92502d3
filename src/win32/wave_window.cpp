#include "win32/wave_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "player/control_rules.h"
#include "player/key_map.h"
#include "player/volume_setting.h"
#include "player/wave_layout.h"
#include "settings/registry.h"
#include "text/formats.h"
#include "text/wide.h"
#include "win32/dialogs.h"
#include "win32/layout.h"
#include "win32/resource.h"

namespace pelmaro {
namespace {

constexpr wchar_t kWaveClass[] = L"PelmaroWave";
constexpr wchar_t kOpenDlgClass[] = L"PelmaroOpenDlg";
constexpr UINT_PTR kSliderSubclass = 1;

enum CommandId : int {
  kMnuOpen = 200,
  kMnuOptions,
  kMnuExit,
  kMnuAbout,
  kBtnPrev,
  kBtnPlay,
  kBtnPause,
  kBtnStop,
  kBtnNext,
  // The Playback menu's items, from here on in the order of Command.
  kMnuPlayback = 300,
  kMnuRecent = 400,  // and on, one for each of the files played last
  kMnuRecentEnd = 500,
};

// The window's keys as the system names them.
WPARAM VirtualKey(Key key) {
  switch (key) {
    case Key::kSpace:
      return VK_SPACE;
    case Key::kLeft:
      return VK_LEFT;
    case Key::kRight:
      return VK_RIGHT;
    case Key::kUp:
      return VK_UP;
    case Key::kDown:
      return VK_DOWN;
    case Key::kL:
      return 'L';
    case Key::kM:
      return 'M';
    case Key::kN:
      return 'N';
    case Key::kP:
      return 'P';
    case Key::kS:
      return 'S';
  }
  return 0;
}

// The binding of a key pressed now, with the modifiers held now.
const KeyBinding* PressedBinding(WPARAM virtual_key) {
  if (GetKeyState(VK_MENU) < 0) return nullptr;
  for (const KeyBinding& binding : KeyMap()) {
    if (VirtualKey(binding.key) == virtual_key) {
      return BindingOf(binding.key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0);
    }
  }
  return nullptr;
}

// The character a letter key without Ctrl types, which the dialog manager would take as a
// button's access key: the window keeps it once it took the key.
bool IsOwnCharacter(WPARAM character) {
  for (const KeyBinding& binding : KeyMap()) {
    const WPARAM key = VirtualKey(binding.key);
    if (!binding.ctrl && !binding.shift && key >= 'A' && key <= 'Z' &&
        (character == key || character == key - 'A' + 'a')) {
      return true;
    }
  }
  return false;
}

// `text` shortened in its middle to at most `width` pixels in the font of `dc`, as many of its
// characters kept at either end as fit beside an ellipsis; a character of two UTF-16 units is
// kept or dropped whole.
std::wstring ShortenedInMiddle(HDC dc, const std::wstring& text, int width) {
  const auto fits = [dc, width](const std::wstring& shown) {
    SIZE size{};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    return size.cx <= width;
  };
  if (fits(text)) return text;
  const auto shortened = [&text](std::size_t kept) {
    std::size_t left = (kept + 1) / 2;
    std::size_t right = kept / 2;
    if (left > 0 && IS_HIGH_SURROGATE(text[left - 1])) --left;
    if (right > 0 && IS_LOW_SURROGATE(text[text.size() - right])) --right;
    return text.substr(0, left) + L"\u2026" + text.substr(text.size() - right);
  };
  std::size_t low = 0;  // the most characters known to fit
  std::size_t high = text.size();
  while (low + 1 < high) {
    const std::size_t middle = (low + high) / 2;
    if (fits(shortened(middle))) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return shortened(low);
}

}  // namespace

WaveWindow::WaveWindow(ProgramState& state, SettingsStore& settings, UiLoop& loop)
    : state_(state), settings_(settings), device_(std::make_unique<MMControl>(loop)) {}

WaveWindow::~WaveWindow() {
  settings_.SetMessageHook(nullptr);
  player_.reset();
  device_.reset();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  if (font_ != nullptr) DeleteObject(font_);
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  drop_target_.reset();
  if (ole_) OleUninitialize();
}

bool WaveWindow::Create(const std::string& argument, const std::string& asked) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PELMARO));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWaveClass;
  RegisterClassExW(&window_class);

  menu_ = CreateMenu();
  file_menu_ = CreatePopupMenu();
  help_menu_ = CreatePopupMenu();
  AppendMenuW(file_menu_, MF_STRING, kMnuOpen, L"");
  AppendMenuW(file_menu_, MF_STRING, kMnuOptions, L"");
  AppendMenuW(file_menu_, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file_menu_, MF_STRING, kMnuExit, L"");
  AppendMenuW(help_menu_, MF_STRING, kMnuAbout, L"");
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(file_menu_), L"");
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(BuildPlaybackMenu()), L"");
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(help_menu_), L"");

  // A fixed single border with a close box only.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_BORDER;
  RECT frame{0, 0, Px(kWaveClientWidthTwips), Px(kWaveClientHeightTwips)};
  AdjustWindowRectEx(&frame, style, TRUE, 0);
  hwnd_ = CreateWindowExW(0, kWaveClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, menu_,
                          instance, this);
  if (hwnd_ == nullptr) return false;
  ACCEL open{FCONTROL | FVIRTKEY, 'O', kMnuOpen};
  accelerators_ = CreateAcceleratorTableW(&open, 1);
  AcceptDrops();
  BuildControls();
  player_ = std::make_unique<Player>(state_, *device_, *this, settings_);
  device_->ModeChange = [this] { UpdateBar(); };
  settings_.SetMessageHook([this](const std::string& text) { ShowMessage(text); },
                           [this] { return state_.German; });
  player_->StartUp(argument, asked);
  if (hwnd_ == nullptr) return true;
  UpdateBar();
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  FocusControl();
  return true;
}

void WaveWindow::BuildControls() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  auto make = [&](const wchar_t* kind, const wchar_t* text, DWORD style, int id,
                  const TwipsBox& at) {
    const RECT box = PxBox(at.left, at.top, at.width, at.height);
    HWND control =
        CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top,
                        box.right - box.left, box.bottom - box.top, hwnd_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    return control;
  };
  const WaveControls& at = kWaveControls;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  label3_ = make(L"STATIC", L"Position:", SS_LEFT, -1, at.Label3);
  sl_length_ = make(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, -1, at.SL_LENGTH);
  SendMessageW(sl_length_, TBM_SETPAGESIZE, 0, kSliderPageStep);
  SendMessageW(sl_length_, TBM_SETLINESIZE, 0, kSliderArrowStep);
  SetWindowSubclass(sl_length_, SliderProc, kSliderSubclass, reinterpret_cast<DWORD_PTR>(this));
  BuildSliderTip();
  label1_ = make(L"STATIC", L"0:00", SS_LEFT, -1, at.Label1);
  lbl_endtime_ = make(L"STATIC", L"0:00", SS_RIGHT, -1, at.LBL_ENDTIME);
  // The volume control's place in the tab order, between the position slider and Previous.
  lbl_volume_ = make(L"STATIC", L"", SS_RIGHT, -1, kWaveVolumeControls.LBL_VOLUME);
  sl_volume_ = make(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, -1,
                    kWaveVolumeControls.SL_VOLUME);
  lbl_volumevalue_ =
      make(L"STATIC", L"", SS_RIGHT | SS_NOPREFIX, -1, kWaveVolumeControls.LBL_VOLUMEVALUE);
  btn_prev_ = make(L"BUTTON", L"", kButton, kBtnPrev, at.BTN_PREV);
  // The device's bar.
  btn_play_ = make(L"BUTTON", L"Play", kButton, kBtnPlay, TransportButtonBox(at.MMControl1, 0));
  btn_pause_ = make(L"BUTTON", L"Pause", kButton, kBtnPause, TransportButtonBox(at.MMControl1, 1));
  btn_stop_ = make(L"BUTTON", L"Stop", kButton, kBtnStop, TransportButtonBox(at.MMControl1, 2));
  btn_next_ = make(L"BUTTON", L"", kButton, kBtnNext, at.BTN_NEXT);
  for (HWND label : {label3_, label1_, lbl_endtime_}) FitToText(label);
  BuildVolumeControl();
  // The slider draws its focus rectangle along its edges: it ends above the labels under it.
  const RECT slider = RectInParent(sl_length_);
  const LONG labels_top =
      std::min(RectInParent(label1_).top, RectInParent(lbl_endtime_).top) - Scaled(1);
  if (slider.bottom > labels_top)
    PutAt(sl_length_, {slider.left, slider.top, slider.right, labels_top});
  for (HWND control :
       {sl_length_, sl_volume_, btn_prev_, btn_play_, btn_pause_, btn_stop_, btn_next_}) {
    SetWindowSubclass(control, KeyProc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  statbar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_TOOLTIPS, 0, 0,
                             0, 0, hwnd_, nullptr, instance, nullptr);
  SendMessageW(statbar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
}

// Each panel as wide as its text, as the player gives it, with a margin on either side and at least
// its least width; the third takes the rest, and no more, so that the clock stays in the window.
void WaveWindow::LayoutPanels() {
  constexpr int kFilling = kFillingPanel - 1;
  int borders[3] = {0, 0, 0};  // around the bar, above and below, between two panels
  SendMessageW(statbar_, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
  const int margin = Scaled(4) + borders[2];
  int widths[kPanelCount];
  int others = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    widths[i] = std::max(Px(kPanelMinWidthTwips[i]), TextWidth(statbar_, panels_[i]) + 2 * margin);
    if (i != kFilling) others += widths[i];
  }
  widths[kPanelCount - 1] += borders[0];
  others += borders[0];
  widths[kFilling] = std::max(Scaled(8), Px(kWaveClientWidthTwips) - others);
  int edges[kPanelCount];
  int right = 0;
  for (int i = 0; i < kPanelCount; ++i) edges[i] = right += widths[i];
  edges[kPanelCount - 1] = -1;
  SendMessageW(statbar_, SB_SETPARTS, kPanelCount, reinterpret_cast<LPARAM>(edges));
  for (int i = 0; i < kPanelCount; ++i) {
    // Panels are centred: a tab before the text centres it. A notice too long for the third
    // panel is shown from its start.
    const bool fits = TextWidth(statbar_, panels_[i]) + 2 * margin <= widths[i];
    const std::wstring text = (fits ? L"\t" : L"") + panels_[i];
    SendMessageW(statbar_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // And whole in its tip.
  SendMessageW(statbar_, SB_SETTIPTEXTW, kFilling,
               reinterpret_cast<LPARAM>(panels_[kFilling].c_str()));
}

// Every number and date of the window follows the interface language.
std::wstring WaveWindow::FormatLocale() const { return Wide(FormatLocaleName(state_.German)); }

// The control that had the focus when the window was last left, else the first that can take it.
void WaveWindow::FocusControl() {
  if (focused_ == nullptr || !IsWindowEnabled(focused_) || !IsWindowVisible(focused_)) {
    focused_ = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  }
  if (focused_ != nullptr) SetFocus(focused_);
}

// A focused button that goes disabled would take no more keys: the focus goes to the first
// enabled button of the bar, or to the window, never on to Next.
void WaveWindow::UpdateBar() {
  if (device_ == nullptr) return;
  const auto button_of = [this](TransportButton button) {
    return button == TransportButton::kPlay    ? btn_play_
           : button == TransportButton::kPause ? btn_pause_
                                               : btn_stop_;
  };
  const std::array<bool, 3> enabled{device_->CanPlay(), device_->CanPause(), device_->CanStop()};
  for (std::size_t i = 0; i < kTransportOrder.size(); ++i) {
    if (enabled[i]) EnableWindow(button_of(kTransportOrder[i]), TRUE);
  }
  for (std::size_t i = 0; i < kTransportOrder.size(); ++i) {
    if (enabled[i]) continue;
    const HWND button = button_of(kTransportOrder[i]);
    if (GetFocus() == button) {
      const std::optional<TransportButton> keeper = FocusKeeper(enabled);
      SetFocus(keeper ? button_of(*keeper) : hwnd_);
    }
    EnableWindow(button, FALSE);
  }
}

void WaveWindow::FocusTransport(TransportButton button) {
  UpdateBar();
  const HWND target = button == TransportButton::kPlay    ? btn_play_
                      : button == TransportButton::kPause ? btn_pause_
                                                          : btn_stop_;
  if (IsWindowEnabled(target)) SetFocus(target);
}

bool WaveWindow::TranslateKeys(MSG& message) {
  if (hwnd_ == nullptr || (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd))) return false;
  // The keys a focused button takes first as its own press (Space); the others go to KeyProc.
  const KeyBinding* binding =
      message.message == WM_KEYDOWN ? PressedBinding(message.wParam) : nullptr;
  if (binding != nullptr && binding->control_first) {
    for (HWND button : {btn_prev_, btn_play_, btn_pause_, btn_stop_, btn_next_}) {
      if (message.hwnd == button) return false;  // the button's own press
    }
    OnKey(message.wParam, message.lParam);
    return true;
  }
  return TranslateAcceleratorW(hwnd_, accelerators_, &message) != 0;
}

// A step by keys or a press beside the thumb starts from the position being heard; a press on the
// thumb starts a drag. The pointer's moves then feed the slider's tooltip.
LRESULT CALLBACK WaveWindow::SliderProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR id, DWORD_PTR self) {
  auto* wave = reinterpret_cast<WaveWindow*>(self);
  bool step = message == WM_KEYDOWN;
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    RECT thumb{};
    SendMessageW(window, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    // A press on the picture is one on the track at its place, a page towards it or, under the
    // thumb, a drag: the trackbar itself takes presses on its channel's rows only.
    if (!PtInRect(&thumb, at)) {
      RECT channel{};
      SendMessageW(window, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
      at.y = (channel.top + channel.bottom) / 2;
      lparam = MAKELPARAM(at.x, at.y);
    }
    step = !PtInRect(&thumb, at);
    wave->slider_drag_ = !step;
  }
  if (step && wave->player_ != nullptr) wave->player_->SliderStepStarts();
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, SliderProc, id);
  const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
  wave->TrackSliderTip(message, wparam, lparam);
  return result;
}

// A tracking tooltip, which follows the pointer with the time there, as no plain one does.
void WaveWindow::BuildSliderTip() {
  slider_tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  TTTOOLINFOW tool = SliderTool();
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(slider_tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(slider_tip_, TTM_SETMAXTIPWIDTH, 0, Scaled(400));  // a marker's name on a line
}

// The slider as the tooltip's tool. The size without lpReserved, which comctl32 before version 6
// refuses.
TTTOOLINFOW WaveWindow::SliderTool() const {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(sl_length_);
  return tool;
}

// Hovered, the slider shows the time under the pointer; dragged, the thumb's, wherever the pointer
// is. The tooltip goes when the pointer leaves, and at the end of a drag or a press.
void WaveWindow::TrackSliderTip(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE: {
      const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ShowSliderTip(slider_drag_ ? SliderValue() : SliderValueAt(at.x), at);
      break;
    }
    case WM_MOUSELEAVE:
      if (GetCapture() != sl_length_) HideSliderTip();
      break;
    case WM_CAPTURECHANGED:
      slider_drag_ = false;
      HideSliderTip();
      break;
    case WM_ENABLE:
      if (wparam == FALSE) HideSliderTip();
      break;
    default:
      break;
  }
}

// The value whose thumb is centred at `x`, as the trackbar maps a drag: the thumb's centre runs
// over the channel less half a thumb at either end.
std::int32_t WaveWindow::SliderValueAt(int x) const {
  RECT channel{};
  RECT thumb{};
  SendMessageW(sl_length_, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  SendMessageW(sl_length_, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  const auto minimum = static_cast<std::int32_t>(SendMessageW(sl_length_, TBM_GETRANGEMIN, 0, 0));
  const auto maximum = static_cast<std::int32_t>(SendMessageW(sl_length_, TBM_GETRANGEMAX, 0, 0));
  const int half = static_cast<int>(thumb.right - thumb.left) / 2;
  const int span = static_cast<int>(channel.right - channel.left) - 2 * half;
  if (span <= 0 || maximum <= minimum) return minimum;
  const int along = std::clamp(x - static_cast<int>(channel.left) - half, 0, span);
  return minimum + static_cast<std::int32_t>(
                       (static_cast<std::int64_t>(maximum - minimum) * along + span / 2) / span);
}

// Just below the slider, at the pointer's x.
void WaveWindow::ShowSliderTip(std::int32_t value, POINT at) {
  const WaveTrack& track = slider_wave_.Track();
  const int column =
      slider_drag_
          ? track.PlayedColumns(
                value, static_cast<std::int32_t>(SendMessageW(sl_length_, TBM_GETRANGEMAX, 0, 0)))
          : at.x - TrackbarWave::Lane(sl_length_).left;
  const std::wstring text =
      Wide(slider_wave_.Empty() ? SliderTimeText(value) : track.TipAt(column, value));
  TTTOOLINFOW tool = SliderTool();
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(slider_tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  RECT box{};
  GetWindowRect(sl_length_, &box);
  ClientToScreen(sl_length_, &at);
  SendMessageW(slider_tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, box.bottom));
  if (slider_tip_shown_) return;
  SendMessageW(slider_tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  slider_tip_shown_ = true;
  // The leave is asked for anew each time: a WM_MOUSELEAVE ends the asking.
  TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, sl_length_, 0};
  TrackMouseEvent(&leave);
}

void WaveWindow::HideSliderTip() {
  if (!slider_tip_shown_) return;
  TTTOOLINFOW tool = SliderTool();
  SendMessageW(slider_tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  slider_tip_shown_ = false;
}

LRESULT CALLBACK WaveWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WaveWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT WaveWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lparam) == sl_length_) {
        slider_wave_.Follow(sl_length_);
        OnSlider(LOWORD(wparam));
      }
      if (reinterpret_cast<HWND>(lparam) == sl_volume_) OnVolumeSlider(LOWORD(wparam));
      return 0;
    case WM_INITMENUPOPUP:
      if (reinterpret_cast<HMENU>(wparam) == playback_menu_) UpdatePlaybackMenu();
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom == sl_length_ && header->code == NM_CUSTOMDRAW) {
        return slider_wave_.CustomDraw(*reinterpret_cast<const NMCUSTOMDRAW*>(lparam));
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
    case WM_APPCOMMAND:
      if (OnAppCommand(GET_APPCOMMAND_LPARAM(lparam))) return TRUE;
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) focused_ = focus;
      }
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_SETFOCUS:
      FocusControl();
      return 0;
    case WM_NEXTDLGCTL: {
      // What the dialog manager asks of the window it navigates, as a dialog's own procedure does:
      // a label's access key ("&Volume:") focuses the label, then the control after it.
      const HWND target = LOWORD(lparam) != 0
                              ? reinterpret_cast<HWND>(wparam)
                              : GetNextDlgTabItem(hwnd_, GetFocus(), wparam != 0 ? TRUE : FALSE);
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    case WM_KEYDOWN:
      if (OnKey(wparam, lparam)) return 0;
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_SIZE:
      SendMessageW(statbar_, WM_SIZE, 0, 0);
      // A minimised window shows nothing: the player stops the slider and the clock meanwhile.
      if (player_ != nullptr) player_->SetWindowSeen(wparam != SIZE_MINIMIZED);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      if (drop_target_ != nullptr) RevokeDragDrop(hwnd_);
      if (opendlg_ != nullptr) DestroyWindow(opendlg_);
      opendlg_ = nullptr;
      hwnd_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

void WaveWindow::OnCommand(int id) {
  switch (id) {
    case kMnuOpen:
      player_->MenuOpen();
      break;
    case kMnuOptions:
      RunOptionsDialog(hwnd_, state_, settings_, [this] { player_->ApplyCaptions(); });
      break;
    case kMnuExit:
      SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      break;
    case kMnuAbout:
      RunAboutBox(hwnd_, state_);
      break;
    case kBtnPrev:
      player_->PrevClick();
      break;
    case kBtnNext:
      player_->NextClick();
      break;
    case kBtnPlay:
      player_->TransportClick(TransportButton::kPlay);
      break;
    case kBtnPause:
      player_->TransportClick(TransportButton::kPause);
      break;
    case kBtnStop:
      player_->TransportClick(TransportButton::kStop);
      break;
    default:
      if (id >= kMnuPlayback && id <= kMnuPlayback + static_cast<int>(Command::kMute)) {
        player_->Run(static_cast<Command>(id - kMnuPlayback));
      } else if (id >= kMnuRecent && id < kMnuRecentEnd) {
        player_->OpenRecent(static_cast<std::size_t>(id - kMnuRecent));
      }
      break;
  }
  if (hwnd_ != nullptr) UpdateBar();
}

// The media keys take the buttons' ways.
bool WaveWindow::OnAppCommand(int command) {
  switch (command) {
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
      player_->PlayPause();
      break;
    case APPCOMMAND_MEDIA_PLAY:
      player_->TransportCommand(TransportButton::kPlay);
      break;
    case APPCOMMAND_MEDIA_PAUSE:
      player_->TransportCommand(TransportButton::kPause);
      break;
    case APPCOMMAND_MEDIA_STOP:
      player_->TransportCommand(TransportButton::kStop);
      break;
    case APPCOMMAND_MEDIA_NEXTTRACK:
      player_->NextClick();
      break;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
      player_->PrevClick();
      break;
    default:
      return false;
  }
  if (hwnd_ != nullptr) UpdateBar();
  return true;
}

// A drag is answered while it is over the window, with the "no" cursor for anything but one WAV
// file, which only OLE's drop target can do: WM_DROPFILES comes at the drop.
void WaveWindow::AcceptDrops() {
  ole_ = SUCCEEDED(OleInitialize(nullptr));
  drop_target_.reset(
      new DropTarget(&Player::AcceptsDrop, [this](const std::vector<std::string>& paths) {
        const bool taken = player_->DropFiles(paths);
        if (hwnd_ != nullptr) UpdateBar();
        return taken;
      }));
  if (!ole_ || FAILED(RegisterDragDrop(hwnd_, drop_target_.get()))) drop_target_.reset();
}

// A key or a click beside the thumb steps the thumb and then notifies (TB_LINEUP to TB_BOTTOM):
// each step is a change complete at once. A drag notifies TB_THUMBTRACK for each motion, then
// TB_THUMBPOSITION and TB_ENDTRACK at its release; every move ends in TB_ENDTRACK, also a drag
// whose capture is taken away, and after a step it finds nothing left to change.
SliderEvent SliderEventOf(int code) {
  switch (code) {
    case TB_THUMBTRACK:
      return SliderEvent::kThumbMoved;
    case TB_THUMBPOSITION:
      return SliderEvent::kThumbReleased;
    case TB_ENDTRACK:
      return SliderEvent::kMoveEnded;
    default:
      return SliderEvent::kStep;
  }
}

// A held key repeats faster than the device seeks: the steps queued behind this one make one move
// with it, which the last of them ends.
void WaveWindow::OnSlider(int code) {
  SliderEvent event = SliderEventOf(code);
  MSG waiting;
  if (event == SliderEvent::kStep &&
      PeekMessageW(&waiting, sl_length_, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD)) {
    event = SliderEvent::kStepWithMoreWaiting;
  }
  player_->OnSliderEvent(event);
}

void WaveWindow::OnVolumeSlider(int code) {
  player_->OnVolumeSliderEvent(SliderEventOf(code),
                               static_cast<int>(SendMessageW(sl_volume_, TBM_GETPOS, 0, 0)));
}

// The top row's room beside "Position:": the label, the slider and what it stands at.
void WaveWindow::BuildVolumeControl() {
  SendMessageW(sl_volume_, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageW(sl_volume_, TBM_SETRANGEMAX, TRUE, Volume::kFull);
  SendMessageW(sl_volume_, TBM_SETPAGESIZE, 0, kVolumePageStep);
  SendMessageW(sl_volume_, TBM_SETLINESIZE, 0, kVolumeArrowStep);
}

void WaveWindow::SetVolume(const Volume& volume, const std::string& text) {
  SendMessageW(sl_volume_, TBM_SETPOS, TRUE, volume.percent);
  SetWindowTextW(lbl_volumevalue_, Wide(text).c_str());
  FitToText(lbl_volumevalue_);
}

// Playback: every command of the keys, each with its key after a tab, built from the player's
// table; the loop modes and muting are checked as they stand whenever the menu opens.
HMENU WaveWindow::BuildPlaybackMenu() {
  playback_menu_ = CreatePopupMenu();
  for (const MenuItem& item : PlaybackMenu()) {
    if (item.command) {
      AppendMenuW(playback_menu_, MF_STRING, kMnuPlayback + static_cast<int>(*item.command), L"");
    } else {
      AppendMenuW(playback_menu_, MF_SEPARATOR, 0, nullptr);
    }
  }
  return playback_menu_;
}

void WaveWindow::ApplyPlaybackCaptions() {
  ModifyMenuW(menu_, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(playback_menu_),
              Wide(PlaybackMenuTitle(state_.German)).c_str());
  for (const MenuItem& item : PlaybackMenu()) {
    if (!item.command) continue;
    std::wstring text = Wide(state_.German ? item.german : item.english);
    if (const KeyBinding* binding = KeyOf(*item.command)) {
      text += L"\t" + Wide(KeyText(*binding, state_.German));
    }
    const UINT id = kMnuPlayback + static_cast<int>(*item.command);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_FTYPE;
    info.fType = IsLoopModeCommand(*item.command) ? MFT_STRING | MFT_RADIOCHECK : MFT_STRING;
    info.dwTypeData = text.data();
    SetMenuItemInfoW(playback_menu_, id, FALSE, &info);
  }
  SetWindowTextW(lbl_volume_, Wide(VolumeLabelText(state_.German)).c_str());
  FitToText(lbl_volume_);
}

void WaveWindow::UpdatePlaybackMenu() {
  for (const MenuItem& item : PlaybackMenu()) {
    if (!item.command) continue;
    const UINT id = kMnuPlayback + static_cast<int>(*item.command);
    EnableMenuItem(playback_menu_, id,
                   MF_BYCOMMAND | (player_->CanRun(*item.command) ? MF_ENABLED : MF_GRAYED));
    if (const std::optional<bool> checked = player_->Checked(*item.command)) {
      CheckMenuItem(playback_menu_, id, MF_BYCOMMAND | (*checked ? MF_CHECKED : MF_UNCHECKED));
    }
  }
}

void WaveWindow::SetCaption(const std::string& text) { SetWindowTextW(hwnd_, Wide(text).c_str()); }

void WaveWindow::ApplyCaptions(const Captions& captions) {
  ModifyMenuW(menu_, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(file_menu_),
              Wide(captions.MNU_FILE).c_str());
  // After File and Playback.
  ModifyMenuW(menu_, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(help_menu_),
              Wide(captions.MNU_HELP).c_str());
  ModifyMenuW(
      file_menu_, kMnuOpen, MF_BYCOMMAND | MF_STRING, kMnuOpen,
      (Wide(captions.MNU_OPEN) + L"\t" + Wide(ControlKeyName(state_.German)) + L"+O").c_str());
  ModifyMenuW(file_menu_, kMnuOptions, MF_BYCOMMAND | MF_STRING, kMnuOptions,
              Wide(captions.MNU_OPTIONS).c_str());
  ModifyMenuW(file_menu_, kMnuExit, MF_BYCOMMAND | MF_STRING, kMnuExit,
              Wide(captions.MNU_EXIT).c_str());
  ModifyMenuW(help_menu_, kMnuAbout, MF_BYCOMMAND | MF_STRING, kMnuAbout,
              Wide(captions.MNU_ABOUT).c_str());
  ApplyPlaybackCaptions();
  DrawMenuBar(hwnd_);
  SetWindowTextW(btn_prev_, Wide(captions.BTN_PREV).c_str());
  SetWindowTextW(btn_next_, Wide(captions.BTN_NEXT).c_str());
  // "&Vorheriges" is wider than its button in the usual system fonts: the button grows to the
  // right, into the gap before the device's bar, and back for a shorter caption.
  for (const auto& [button, box] : {std::pair{btn_prev_, kWaveControls.BTN_PREV},
                                    std::pair{btn_next_, kWaveControls.BTN_NEXT}}) {
    PlaceTwips(button, box.left, box.top, box.width, box.height);
    FitToText(button, ButtonEdges());
  }
  // The bar's captions are its buttons' screen-reader names.
  SetWindowTextW(btn_play_, Wide(captions.BTN_PLAY).c_str());
  SetWindowTextW(btn_pause_, Wide(captions.BTN_PAUSE).c_str());
  SetWindowTextW(btn_stop_, Wide(captions.BTN_STOP).c_str());
  FitBar();
  // The common dialogs and the message boxes' buttons speak the system's language.
}

// The bar's buttons keep the font of the buttons beside them: where a caption ("Wiedergabe") is
// wider than its third, that button grows and the bar takes the room it needs from the gaps
// between Previous and Next, centred where it was as far as they leave it.
void WaveWindow::FitBar() {
  const HWND buttons[] = {btn_play_, btn_pause_, btn_stop_};
  const RECT bar = PxBox(kWaveControls.MMControl1.left, kWaveControls.MMControl1.top,
                         kWaveControls.MMControl1.width, kWaveControls.MMControl1.height);
  int widths[3];
  int total = 0;
  bool grown = false;
  for (int i = 0; i < 3; ++i) {
    const TwipsBox third = TransportButtonBox(kWaveControls.MMControl1, i);
    const RECT box = PxBox(third.left, third.top, third.width, third.height);
    // A grown button keeps a blank's room around its caption, as its neighbours have.
    const int needed = TextWidth(buttons[i], WindowText(buttons[i])) + ButtonEdges();
    widths[i] = needed > box.right - box.left ? needed + Scaled(8) : box.right - box.left;
    grown = grown || widths[i] > box.right - box.left;
    total += widths[i];
    if (!grown) PutAt(buttons[i], box);
  }
  if (!grown) return;
  const int room_left = RectInParent(btn_prev_).right + Scaled(2);
  const int room_right = RectInParent(btn_next_).left - Scaled(2);
  int left = (bar.left + bar.right - total) / 2;
  left = std::max(room_left, std::min(left, room_right - total));
  for (int i = 0; i < 3; ++i) {
    PutAt(buttons[i], {left, bar.top, left + widths[i], bar.bottom});
    left += widths[i];
  }
}

void WaveWindow::SetEndTime(const std::string& text) {
  SetWindowTextW(lbl_endtime_, Wide(text).c_str());
  FitToText(lbl_endtime_);
}

void WaveWindow::SetSliderEnabled(bool enabled) { EnableWindow(sl_length_, enabled); }

// TBM_ messages raise no WM_HSCROLL, so the program's own writes never seek.
void WaveWindow::SetSliderRange(std::int32_t minimum, std::int32_t maximum) {
  SendMessageW(sl_length_, TBM_SETRANGEMIN, FALSE, minimum);
  SendMessageW(sl_length_, TBM_SETRANGEMAX, TRUE, maximum);
}

void WaveWindow::SetSliderValue(std::int32_t value) {
  SendMessageW(sl_length_, TBM_SETPOS, TRUE, value);
  slider_wave_.Follow(sl_length_);
}

std::int32_t WaveWindow::SliderValue() const {
  return static_cast<std::int32_t>(SendMessageW(sl_length_, TBM_GETPOS, 0, 0));
}

void WaveWindow::SetNavigationEnabled(bool enabled) {
  EnableWindow(btn_prev_, enabled);
  EnableWindow(btn_next_, enabled);
}

void WaveWindow::SetPanelText(int panel, const std::string& text) {
  if (panel < 1 || panel > kPanelCount) return;
  panels_[panel - 1] = Wide(text);
  LayoutPanels();
}

bool WaveWindow::EnsureTooltip() {
  if (tooltip_ != nullptr) return false;
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (tooltip_ == nullptr) return false;
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scaled(400));  // several lines
  return true;
}

// In the status bar's third panel, which the layout leaves free.
void WaveWindow::SetLoopText(const std::string& text) {
  panels_[kFillingPanel - 1] = Wide(text);
  LayoutPanels();
}

void WaveWindow::SetPositionText(const std::string& text) {
  SetWindowTextW(label1_, Wide(text).c_str());
}

// The keys of the player's table that the window takes before any control.
bool WaveWindow::IsOwnKey(WPARAM key) const {
  const KeyBinding* binding = PressedBinding(key);
  return binding != nullptr && !binding->control_first;
}

// Bit 30 of `flags`: the key was already down, a held key's repeat.
bool WaveWindow::OnKey(WPARAM key, LPARAM flags) {
  const KeyBinding* binding = PressedBinding(key);
  if (binding == nullptr) return false;
  if (const std::optional<Command> command = KeyCommand(binding->key, binding->ctrl, binding->shift,
                                                        false, (flags & (1 << 30)) != 0)) {
    player_->Run(*command);
    if (hwnd_ != nullptr) UpdateBar();
  }
  return true;
}

// On each control: the window's keys go to the window, before the control or the dialog
// navigation of the message loop take them.
LRESULT CALLBACK WaveWindow::KeyProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR, DWORD_PTR self) {
  auto* window = reinterpret_cast<WaveWindow*>(self);
  if (message == WM_GETDLGCODE && lparam != 0) {
    const auto* queued = reinterpret_cast<const MSG*>(lparam);
    if ((queued->message == WM_KEYDOWN && window->IsOwnKey(queued->wParam)) ||
        (queued->message == WM_CHAR && IsOwnCharacter(queued->wParam))) {
      return DefSubclassProc(control, message, wparam, lparam) | DLGC_WANTMESSAGE;
    }
  }
  if (message == WM_KEYDOWN && window->IsOwnKey(wparam) && window->OnKey(wparam, lparam)) {
    return 0;
  }
  if (message == WM_CHAR && IsOwnCharacter(wparam)) return 0;  // a key's own character
  return DefSubclassProc(control, message, wparam, lparam);
}

// One tooltip with two tools: the label's place on the window (a static control lets the mouse
// through to its parent) and the size panel's part of the status bar.
void WaveWindow::SetInfoText(const std::string& text) {
  info_text_.clear();
  for (const wchar_t c : Wide(text)) {
    if (c == L'\n') info_text_ += L'\r';
    info_text_ += c;
  }
  const bool created = EnsureTooltip();
  if (tooltip_ == nullptr) return;
  RECT label{};
  GetWindowRect(lbl_endtime_, &label);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&label), 2);
  RECT panel{};
  SendMessageW(statbar_, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&panel));
  for (const auto& [owner, id, rect] :
       {std::tuple{hwnd_, UINT_PTR{1}, label}, std::tuple{statbar_, UINT_PTR{2}, panel}}) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = id;
    tool.rect = rect;
    tool.lpszText = const_cast<wchar_t*>(info_text_.c_str());
    SendMessageW(tooltip_, created ? TTM_ADDTOOLW : TTM_NEWTOOLRECTW, 0,
                 reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void WaveWindow::ShowMessage(const std::string& text) { ShowPlainMessage(hwnd_, text); }

DWORD OpenFileFlags(const OpenDialogSettings& settings) {
  return (settings.read_only_ticked ? OFN_READONLY : 0) |
         (settings.file_must_exist ? OFN_FILEMUSTEXIST : 0);
}

std::optional<OpenChoice> WaveWindow::ChooseFile(const OpenDialogSettings& settings) {
  // "Description|pattern|..." with NULs for the bars and a second NUL at the end.
  std::wstring filter = Wide(settings.filter);
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  filter.append(2, L'\0');
  std::wstring file(32768, L'\0');
  const std::wstring initial = Wide(settings.file_name);
  initial.copy(file.data(), std::min(initial.size(), file.size() - 1));
  std::wstring title(MAX_PATH, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = OpenDialogHost();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = static_cast<DWORD>(settings.filter_index);
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrFileTitle = title.data();
  dialog.nMaxFileTitle = static_cast<DWORD>(title.size());
  dialog.Flags = OpenFileFlags(settings);
  // The host is hidden, so the dialog would leave the main window open to clicks.
  EnableWindow(hwnd_, FALSE);
  const BOOL chosen = GetOpenFileNameW(&dialog);
  EnableWindow(hwnd_, TRUE);
  SetActiveWindow(hwnd_);
  if (!chosen) return std::nullopt;
  return OpenChoice{Narrow(file.c_str()), Narrow(title.c_str())};
}

HWND WaveWindow::OpenDialogHost() {
  if (opendlg_ != nullptr) return opendlg_;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = kOpenDlgClass;
  RegisterClassW(&window_class);
  // Owned by the main window, so the dialog stays above it.
  opendlg_ = CreateWindowExW(0, kOpenDlgClass, L"Open File", WS_OVERLAPPED | WS_CAPTION, 0, 0, 0, 0,
                             hwnd_, nullptr, instance, nullptr);
  return opendlg_;
}

std::string WaveWindow::GroupThousands(std::int64_t value) const {
  const std::wstring digits = std::to_wstring(value);
  NUMBERFMTW format{};
  wchar_t decimal[8] = L".";
  wchar_t thousand[8] = L",";
  const std::wstring locale = FormatLocale();
  GetLocaleInfoEx(locale.c_str(), LOCALE_SDECIMAL, decimal, 8);
  GetLocaleInfoEx(locale.c_str(), LOCALE_STHOUSAND, thousand, 8);
  format.NumDigits = 0;
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousand;
  wchar_t out[64];
  if (GetNumberFormatEx(locale.c_str(), 0, digits.c_str(), &format, out, 64) == 0) {
    return std::to_string(value);
  }
  return Narrow(out);
}

// Between Options... and Close, after the separator: the items, then a separator of their own.
void WaveWindow::SetRecentFiles(const std::vector<std::string>& captions) {
  constexpr UINT kFirst = 3;  // Open..., Options..., the separator
  for (; recent_items_ > 0; --recent_items_) DeleteMenu(file_menu_, kFirst, MF_BYPOSITION);
  // A long path is shortened in its middle to the window's width in the menu's font: a menu as
  // wide as the screen hides everything behind it.
  const std::vector<std::string>* paths =
      player_ != nullptr && player_->Recent().Paths().size() == captions.size()
          ? &player_->Recent().Paths()
          : nullptr;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HDC dc = GetDC(hwnd_);
  HFONT menu_font = CreateFontIndirectW(&metrics.lfMenuFont);
  const HGDIOBJ old_font = SelectObject(dc, menu_font);
  UINT at = kFirst;
  for (std::size_t i = 0; i < captions.size() && i < kMnuRecentEnd - kMnuRecent; ++i) {
    const std::wstring caption =
        paths == nullptr
            ? Wide(captions[i])
            : Wide(RecentFileCaption(
                  i, Narrow(ShortenedInMiddle(dc, Wide((*paths)[i]), Px(kWaveClientWidthTwips)))));
    InsertMenuW(file_menu_, at++, MF_BYPOSITION | MF_STRING, kMnuRecent + static_cast<UINT_PTR>(i),
                caption.c_str());
  }
  SelectObject(dc, old_font);
  DeleteObject(menu_font);
  ReleaseDC(hwnd_, dc);
  if (at > kFirst) InsertMenuW(file_menu_, at++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  recent_items_ = at - kFirst;
  if (hwnd_ != nullptr) DrawMenuBar(hwnd_);
}

int WaveWindow::WaveColumns() const {
  const RECT lane = TrackbarWave::Lane(sl_length_);
  return std::max(0, static_cast<int>(lane.right - lane.left));
}

void WaveWindow::ShowWave(const WaveTrack& track) { slider_wave_.Show(sl_length_, track); }

void WaveWindow::CloseWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

}  // namespace pelmaro
