#include "win32/dialogs.h"

#include "dialogs/about.h"
#include "dialogs/options.h"
#include "player/program_state.h"
#include "version.h"
#include "win32/resource.h"
#include "win32/wave_window.h"

namespace pelmaro {
namespace {

struct OptionsContext {
  ProgramState* state;
  const std::function<void()>* apply_captions;
};

// The program's own path: its folder and its file name with ".exe".
std::string ThisProgramPath() {
  std::wstring module(32768, L'\0');
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  const std::string path = Utf8(module);
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return path;
  return ProgramPath(path.substr(0, slash == 2 ? 3 : slash), path.substr(slash + 1));
}

INT_PTR CALLBACK OptionsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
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
    const OptionsChoice shown = OpenOptions(*context->state);
    CheckRadioButton(dialog, IDC_OPT_GERMAN, IDC_OPT_ENGLISH,
                     shown.german ? IDC_OPT_GERMAN : IDC_OPT_ENGLISH);
    CheckDlgButton(dialog, IDC_CHK_DEFAULTWAV, shown.default_wav ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  if (id != IDOK) return FALSE;
  const auto* context = reinterpret_cast<const OptionsContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  const OptionsChoice choice{IsDlgButtonChecked(dialog, IDC_OPT_GERMAN) == BST_CHECKED,
                             IsDlgButtonChecked(dialog, IDC_CHK_DEFAULTWAV) == BST_CHECKED};
  const std::string failure =
      AcceptOptions(*context->state, choice, ThisProgramPath(), *context->apply_captions);
  if (!failure.empty()) ShowPlainMessage(dialog, failure);
  EndDialog(dialog, IDOK);
  return TRUE;
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* state = reinterpret_cast<const ProgramState*>(lparam);
    SetWindowTextW(dialog, Wide(AboutCaption(*state)).c_str());
    SetDlgItemTextW(dialog, IDC_FRAME1, Wide(kAboutFrameCaption).c_str());
    SetDlgItemTextW(dialog, IDC_LABEL4, Wide(kAboutLine1).c_str());
    SetDlgItemTextW(dialog, IDC_LABEL5, Wide(kAboutLine2).c_str());
    SetDlgItemTextW(dialog, IDC_LABEL1, Wide(kAboutLine3).c_str());
    SetDlgItemTextW(dialog, IDC_LBL_VERSION,
                    Wide(VersionText(kVersionMajor, kVersionMinor)).c_str());
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void ShowPlainMessage(HWND owner, const std::string& text) {
  MessageBoxW(owner, Wide(text).c_str(), L"Pelmaro", MB_OK);
}

void RunOptionsDialog(HWND owner, ProgramState& state,
                      const std::function<void()>& apply_captions) {
  OptionsContext context{&state, &apply_captions};
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), owner, OptionsProc,
                  reinterpret_cast<LPARAM>(&context));
}

void RunAboutBox(HWND owner, const ProgramState& state) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc,
                  reinterpret_cast<LPARAM>(&state));
}

}  // namespace pelmaro
