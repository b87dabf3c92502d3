#pragma once

#include <functional>

class QWidget;

namespace pelmaro {

class SettingsStore;
struct ProgramState;

// OPTIONS, modal, on the settings of `store`. When OK changes the language it sets state.German
// and calls apply_captions.
void RunOptionsDialog(QWidget* parent, ProgramState& state, SettingsStore& store,
                      const std::function<void()>& apply_captions);

// AboutBox, modal.
void RunAboutBox(QWidget* parent, const ProgramState& state);

}  // namespace pelmaro
