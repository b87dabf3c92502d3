#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace pelmaro {

class SettingsStore;
struct ProgramState;

// OPTIONS: shows the choice that the logic in dialogs/options.h reads and applies. Cancel, Esc
// and the close box change nothing.
class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // `program_path` is what the play verb runs once the association is taken over; `store` holds
  // the settings the dialog shows and changes.
  OptionsDialog(QWidget* parent, ProgramState& state, SettingsStore& store,
                std::function<void()> apply_captions, std::string program_path);

 private:
  // A control keeps its place and grows when the desktop's font needs more room than the layout
  // gives; its frame and the dialog grow with it.
  void FitToText();
  void OkClick();

  ProgramState& state_;
  SettingsStore& store_;
  std::function<void()> apply_captions_;
  std::string program_path_;
  QGroupBox* frm_language_;
  QRadioButton* opt_german_;
  QRadioButton* opt_english_;
  QGroupBox* frm_options_;
  QCheckBox* chk_defaultwav_;
  QPushButton* btn_ok_;
  QPushButton* btn_cancel_;
};

// The running program's own file: the real path of the executable, symbolic links resolved.
std::string RunningProgramPath();

}  // namespace pelmaro
