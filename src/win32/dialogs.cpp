#include "win32/dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>

#include "dialogs/about.h"
#include "dialogs/dialog_layout.h"
#include "dialogs/options.h"
#include "player/program_state.h"
#include "settings/registry.h"
#include "text/wide.h"
#include "version.h"
#include "win32/layout.h"
#include "win32/resource.h"

namespace pelmaro {
namespace {

// A control of a dialog and its box in the dialog's client area.
struct PlacedControl {
  int id;
  TwipsBox box;
};

// Every control is a child of the dialog itself, a frame's controls too.
constexpr PlacedControl kOptionsPlaces[] = {
    {IDC_FRM_LANGUAGE, kOptionsControls.FRM_LANGUAGE},
    {IDC_OPT_GERMAN, InFrame(kOptionsControls.FRM_LANGUAGE, kOptionsControls.OPT_GERMAN)},
    {IDC_OPT_ENGLISH, InFrame(kOptionsControls.FRM_LANGUAGE, kOptionsControls.OPT_ENGLISH)},
    {IDC_FRM_OPTIONS, kOptionsControls.FRM_OPTIONS},
    {IDC_CHK_DEFAULTWAV, InFrame(kOptionsControls.FRM_OPTIONS, kOptionsControls.CHK_DEFAULTWAV)},
    {IDOK, kOptionsControls.BTN_OK},
    {IDCANCEL, kOptionsControls.BTN_CANCEL},
};

// IDC_LABEL1 and IDC_LBL_VERSION are absent here because AboutProc centres them on their boxes by
// the width of their text.
constexpr PlacedControl kAboutPlaces[] = {
    {IDC_PIC_ICON, kAboutControls.PIC_Icon},
    {IDC_FRAME1, kAboutControls.Frame1},
    {IDC_LABEL4, InFrame(kAboutControls.Frame1, kAboutControls.Label4)},
    {IDC_LABEL5, InFrame(kAboutControls.Frame1, kAboutControls.Label5)},
    {IDOK, kAboutControls.BTN_OK},
};

// Works back from the wanted client area to the outer window size, using the dialog's own styles.
// The dialog stays where it is.
void SetClientSize(HWND dialog, int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  // The adjusted rectangle starts at negative coordinates, as the caption and borders lie outside
  // the client area, so the outer size is the difference of its edges and not right and bottom
  // alone.
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Dialog units follow the dialog's font, whose width differs between systems (and the System
// font's units are larger still), so the layout's twips are applied when the dialog opens.
void PlaceControls(HWND dialog, int width_twips, int height_twips,
                   std::span<const PlacedControl> layout) {
  SetClientSize(dialog, Px(width_twips), Px(height_twips));
  // Places are absolute within the client area, so the order of the entries does not matter, but
  // each id must exist in the dialog's template.
  for (const auto& [id, box] : layout) {
    PlaceTwips(GetDlgItem(dialog, id), box.left, box.top, box.width, box.height);
  }
}

// Borrowed pointers for one run of the options dialog. They live on the stack of RunOptionsDialog,
// which outlasts the dialog because DialogBoxParamW returns only after the dialog has ended.
struct OptionsContext {
  ProgramState* state;
  SettingsStore* store;
  const std::function<void()>* apply_captions;
};

// The program's own path: its folder and its file name with ".exe".
std::string ThisProgramPath() {
  std::wstring module(32768, L'\0');
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  std::string path = Narrow(module);
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return path;
  return ProgramPath(path.substr(0, slash == 2 ? 3 : slash), path.substr(slash + 1));
}

// A frame grows to keep the margin on the right that its controls have on the left.
RECT WidenFrame(HWND dialog, int frame_id, std::initializer_list<int> control_ids) {
  RECT frame = RectInParent(GetDlgItem(dialog, frame_id));
  for (const int id : control_ids) {
    const RECT control = RectInParent(GetDlgItem(dialog, id));
    // With a frame from 10 to 100 and a control from 20 to 110, the left margin is 10 and the
    // frame's right edge becomes 120. The maximum means a frame never shrinks. The controls must
    // have their final widths by now.
    frame.right = std::max(frame.right, control.right + (control.left - frame.left));
  }
  PutAt(GetDlgItem(dialog, frame_id), frame);
  return frame;
}

// Texts longer than the layout's boxes (the German check box in most fonts) grow their controls,
// then the frames, then the dialog, as the layout's gaps and margins stay.
void FitOptionsToText(HWND dialog) {
  // The room beside the text: the system's check mark and a gap of six pixels at 96 dots per inch.
  const int mark = GetSystemMetrics(SM_CXMENUCHECK) + Scaled(6);
  for (const int id : {IDC_OPT_GERMAN, IDC_OPT_ENGLISH, IDC_CHK_DEFAULTWAV}) {
    FitToText(GetDlgItem(dialog, id), mark);
  }
  const RECT language = WidenFrame(dialog, IDC_FRM_LANGUAGE, {IDC_OPT_GERMAN, IDC_OPT_ENGLISH});
  RECT options = WidenFrame(dialog, IDC_FRM_OPTIONS, {IDC_CHK_DEFAULTWAV});
  // How far the second frame must move right to keep its gap from the first. If the first ends at
  // 200, the gap is 10 and the second starts at 180, the shift is 30; a start at 220 gives a
  // negative value, which becomes 0.
  const int shift = std::max(0L, language.right + Px(kOptionsFrameGapTwips) - options.left);
  // The check box is a sibling of the frame, not its child, so moving the frame alone would leave
  // it behind.
  for (const int id : {IDC_FRM_OPTIONS, IDC_CHK_DEFAULTWAV}) {
    RECT box = RectInParent(GetDlgItem(dialog, id));
    OffsetRect(&box, shift, 0);
    PutAt(GetDlgItem(dialog, id), box);
  }
  // The rectangle was read before the move, so it is brought up to date for the width computed
  // below.
  options.right += shift;
  RECT client{};
  GetClientRect(dialog, &client);
  const int width = options.right + Px(kOptionsRightMarginTwips);
  // The dialog only ever grows: where the texts fit the layout, the size from PlaceControls
  // stands.
  if (width <= client.right) return;
  SetClientSize(dialog, width, client.bottom);
}

// Until OK the user's choice exists only in the controls, so Cancel has nothing to undo. OK reads
// the controls and passes them to AcceptOptions.
INT_PTR CALLBACK OptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // The lparam comes with this message only, so the pointer is stored for the WM_COMMAND that
    // handles OK.
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    const auto* context = reinterpret_cast<const OptionsContext*>(lparam);
    const OptionsTexts& texts = OptionsTextTable(context->state->German);
    SetWindowTextW(dialog, Wide(texts.caption).c_str());
    SetDlgItemTextW(dialog, IDC_FRM_LANGUAGE, Wide(texts.FRM_LANGUAGE).c_str());
    SetDlgItemTextW(dialog, IDC_OPT_GERMAN, Wide(texts.OPT_GERMAN).c_str());
    SetDlgItemTextW(dialog, IDC_OPT_ENGLISH, Wide(texts.OPT_ENGLISH).c_str());
    SetDlgItemTextW(dialog, IDC_FRM_OPTIONS, Wide(texts.FRM_OPTIONS).c_str());
    SetDlgItemTextW(dialog, IDC_CHK_DEFAULTWAV, Wide(texts.CHK_DEFAULTWAV).c_str());
    SetDlgItemTextW(dialog, IDOK, Wide(texts.BTN_OK).c_str());
    SetDlgItemTextW(dialog, IDCANCEL, Wide(texts.BTN_CANCEL).c_str());
    const OptionsChoice shown = OpenOptions(*context->state, *context->store);
    // Clears every button in the id range before checking one, so the two option ids must stay
    // consecutive.
    CheckRadioButton(dialog, IDC_OPT_GERMAN, IDC_OPT_ENGLISH,
                     shown.german ? IDC_OPT_GERMAN : IDC_OPT_ENGLISH);
    CheckDlgButton(dialog, IDC_CHK_DEFAULTWAV, shown.default_wav ? BST_CHECKED : BST_UNCHECKED);
    PlaceControls(dialog, kOptionsClientWidthTwips, kOptionsClientHeightTwips, kOptionsPlaces);
    // Comes after the texts and PlaceControls: it measures the captions and grows the boxes it
    // finds.
    FitOptionsToText(dialog);
    // The focus on the unselected option would switch the language at the first Space.
    SetFocus(GetDlgItem(dialog, shown.german ? IDC_OPT_GERMAN : IDC_OPT_ENGLISH));
    // FALSE tells the dialog manager that the focus is already set; TRUE would make it choose the
    // focus itself.
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  // Esc and the close box arrive as IDCANCEL too, not just the Cancel button.
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  const auto* context =
      reinterpret_cast<const OptionsContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Only the German option is asked: when it is not checked, the choice counts as English.
  const OptionsChoice choice{IsDlgButtonChecked(dialog, IDC_OPT_GERMAN) == BST_CHECKED,
                             IsDlgButtonChecked(dialog, IDC_CHK_DEFAULTWAV) == BST_CHECKED};
  const std::string failure = AcceptOptions(*context->state, *context->store, choice,
                                            ThisProgramPath(), *context->apply_captions);
  // A failure is shown while the dialog is still open and can own the message box. The dialog then
  // closes all the same.
  if (!failure.empty()) ShowPlainMessage(dialog, failure);
  EndDialog(dialog, IDOK);
  return TRUE;
}

// Any character typed on the About box's OK button closes the box, as Enter, Space and Esc do.
LRESULT CALLBACK AboutOkProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                             DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE:
      // Without this flag the dialog manager would keep typed characters for its own access-key
      // handling, and WM_CHAR would not reach the button.
      return DefSubclassProc(button, message, wparam, lparam) | DLGC_WANTCHARS;
    case WM_CHAR:
      EndDialog(GetParent(button), IDOK);
      return 0;
    case WM_NCDESTROY:
      // The subclass has to go before the window does; the message still runs on to the default
      // handling below.
      RemoveWindowSubclass(button, AboutOkProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(button, message, wparam, lparam);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* state = reinterpret_cast<const ProgramState*>(lparam);
    SetWindowTextW(dialog, Wide(AboutCaption(*state)).c_str());
    const AboutTexts texts = AboutTextTable(state->German);
    SetDlgItemTextW(dialog, IDC_FRAME1, Wide(texts.Frame1).c_str());
    SetDlgItemTextW(dialog, IDC_LABEL4, Wide(texts.Label4).c_str());
    SetDlgItemTextW(dialog, IDC_LABEL5, Wide(texts.Label5).c_str());
    SetDlgItemTextW(dialog, IDC_LABEL1, Wide(texts.Label1).c_str());
    SetDlgItemTextW(dialog, IDC_LBL_VERSION,
                    Wide(VersionText(kVersionMajor, kVersionMinor)).c_str());
    PlaceControls(dialog, kAboutClientWidthTwips, kAboutClientHeightTwips, kAboutPlaces);
    for (const auto& [id, box] : {PlacedControl{IDC_LABEL1, kAboutControls.Label1},
                                  PlacedControl{IDC_LBL_VERSION, kAboutControls.LBL_VERSION}}) {
      CentreOnBox(GetDlgItem(dialog, id), box.left, box.top, box.width, box.height);
    }
    SetWindowSubclass(GetDlgItem(dialog, IDOK), AboutOkProc, 0, 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

// The hook that centres the next message box of this thread over its owner, while it is set.
thread_local HHOOK centring_hook = nullptr;

// The system puts a message box in the middle of the screen, wherever its owner is: as it is first
// activated, it moves over the middle of its owner, kept within the owner's screen.
LRESULT CALLBACK CentreOnOwner(int code, WPARAM wparam, LPARAM lparam) {
  wchar_t kind[8] = L"";
  if (code == HCBT_ACTIVATE && GetClassNameW(reinterpret_cast<HWND>(wparam), kind, 8) > 0 &&
      lstrcmpW(kind, L"#32770") == 0) {
    const auto box = reinterpret_cast<HWND>(wparam);
    const HWND owner = GetWindow(box, GW_OWNER);
    RECT over{};
    RECT shown{};
    MONITORINFO screen{sizeof screen, {}, {}, 0};
    if (owner != nullptr && GetWindowRect(owner, &over) && GetWindowRect(box, &shown) &&
        GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &screen)) {
      const LONG width = shown.right - shown.left;
      const LONG height = shown.bottom - shown.top;
      const RECT& work = screen.rcWork;
      const LONG left = std::clamp((over.left + over.right - width) / 2, work.left,
                                   std::max(work.left, work.right - width));
      const LONG top = std::clamp((over.top + over.bottom - height) / 2, work.top,
                                  std::max(work.top, work.bottom - height));
      SetWindowPos(box, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    UnhookWindowsHookEx(std::exchange(centring_hook, nullptr));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

void ShowPlainMessage(HWND owner, const std::string& text) {
  if (owner != nullptr && centring_hook == nullptr) {
    centring_hook = SetWindowsHookExW(WH_CBT, CentreOnOwner, nullptr, GetCurrentThreadId());
  }
  MessageBoxW(owner, Wide(text).c_str(), L"Pelmaro", MB_OK);
  if (centring_hook != nullptr) UnhookWindowsHookEx(std::exchange(centring_hook, nullptr));
}

void RunOptionsDialog(HWND owner, ProgramState& state, SettingsStore& store,
                      const std::function<void()>& apply_captions) {
  OptionsContext context{&state, &store, &apply_captions};
  // The result is not looked at: accepted changes have already gone through AcceptOptions when
  // this returns.
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), owner, OptionsProc,
                  reinterpret_cast<LPARAM>(&context));
}

void RunAboutBox(HWND owner, const ProgramState& state) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc,
                  reinterpret_cast<LPARAM>(&state));
}

}  // namespace pelmaro
