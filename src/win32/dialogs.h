#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace pelmaro {

class SettingsStore;
struct ProgramState;

// A plain message box: the text, an OK button, no icon, captioned "Pelmaro"; owned by `owner` and
// shown over its middle.
void ShowPlainMessage(HWND owner, const std::string& text);

// OPTIONS, modally, on the settings of `store`; `apply_captions` runs when OK switched the
// language.
void RunOptionsDialog(HWND owner, ProgramState& state, SettingsStore& store,
                      const std::function<void()>& apply_captions);

// AboutBox, modally.
void RunAboutBox(HWND owner, const ProgramState& state);

}  // namespace pelmaro
