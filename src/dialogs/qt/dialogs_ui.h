#pragma once

#include <functional>

class QWidget;

namespace pelmaro {

struct ProgramState;

// OPTIONS, modal. When OK changes the language it sets state.German and calls apply_captions.
void RunOptionsDialog(QWidget* parent, ProgramState& state,
                      const std::function<void()>& apply_captions);

// AboutBox, modal.
void RunAboutBox(QWidget* parent, const ProgramState& state);

}  // namespace pelmaro
