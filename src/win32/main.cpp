// Pelmaro for Windows: start-up, the single-instance rule, and the message loop.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

#include "player/command_line.h"
#include "player/player.h"
#include "player/program_state.h"
#include "settings/registry.h"
#include "text/wide.h"
#include "win32/help_box.h"
#include "win32/wave_window.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

constexpr wchar_t kInstanceMutex[] = L"Brindlex.Pelmaro.Instance";

// The whole command line after the program's own name, taken as one path.
std::string ArgumentText() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return Narrow(line);
}

std::string WorkingDirectory() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return Narrow(folder);
}

BOOL CALLBACK FindByTitlePrefix(HWND window, LPARAM found) {
  wchar_t title[16] = L"";
  GetWindowTextW(window, title, 16);
  if (std::wstring_view(title).starts_with(L"Pelmaro") && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The window titled "Pelmaro", or failing that one whose title begins with it, to the front.
void BringRunningToFront() {
  HWND window = FindWindowW(nullptr, L"Pelmaro");
  if (window == nullptr) EnumWindows(FindByTitlePrefix, reinterpret_cast<LPARAM>(&window));
  if (window == nullptr) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

int Run() {
  SettingsStore settings(MakePlatformRegistry());
  const std::string text = ArgumentText();
  // Answered before the instance rule, so that asking never disturbs a running instance.
  if (const CommandLineRequest request = ClassifyCommandLine(text);
      request != CommandLineRequest::kPath) {
    const bool german = StoredGerman(settings);
    if (request == CommandLineRequest::kHelp) {
      RunHelpBox(nullptr, german);
    } else {
      MessageBoxW(nullptr, Wide(AnswerText(request, german)).c_str(), L"Pelmaro", MB_OK);
    }
    return 0;
  }
  const std::string argument = NormaliseArgument(text, WorkingDirectory());
  // Held until the process ends; the system drops it with a process that dies.
  CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    BringRunningToFront();
    return 0;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  Win32UiLoop loop;
  ProgramState state;
  WaveWindow wave(state, settings, loop);
  if (!wave.Create(argument, argument.empty() ? AskedPath(text) : std::string())) {
    return kExitFailure;
  }
  // A start-up that failed has closed the window, whose end already asked the loop to quit.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (wave.TranslateKeys(message)) continue;
    if (wave.hwnd() != nullptr && IsDialogMessageW(wave.hwnd(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return wave.ExitStatus();
}

}  // namespace
}  // namespace pelmaro

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return pelmaro::Run(); }
