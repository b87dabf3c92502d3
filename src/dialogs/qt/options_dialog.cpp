/*
 * Shows the language and the WAV association as controls and, on OK, hands what they hold to
 * AcceptOptions. RunOptionsDialog finds the program's path, builds the dialog and runs it modally.
 * The constructor fills the controls from OpenOptions and places them by the layout, then
 * FitToText widens what the texts need. The dialog itself writes nothing before OkClick. It keeps
 * references to the state and the store, so both must outlive it.
 */
#include "dialogs/qt/options_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "dialogs/options.h"
#include "dialogs/qt/dialog_layout.h"
#include "dialogs/qt/dialogs_ui.h"
#include "dialogs/qt/plain_message_box.h"
#include "player/program_state.h"

namespace pelmaro {

OptionsDialog::OptionsDialog(QWidget* parent, ProgramState& state, SettingsStore& store,
                             std::function<void()> apply_captions, std::string program_path)
    : QDialog(parent, kFixedDialogFlags),
      state_(state),
      store_(store),
      apply_captions_(std::move(apply_captions)),
      program_path_(std::move(program_path)) {
  setObjectName(QStringLiteral("OPTIONS"));
  const OptionsChoice shown = OpenOptions(state_, store_);
  const OptionsTexts& texts = OptionsTextTable(state_.German);
  setWindowTitle(QString::fromUtf8(texts.caption));
  setFixedSize(
      TwipsRect(*this, {0, 0, kOptionsClientWidthTwips, kOptionsClientHeightTwips}).size());

  const OptionsControls& at = kOptionsControls;
  frm_language_ = Place(new QGroupBox(QString::fromUtf8(texts.FRM_LANGUAGE), this), "FRM_LANGUAGE",
                        at.FRM_LANGUAGE);
  // Both radio buttons have the frame as their parent, and Qt lets just one of such siblings be
  // checked. OkClick therefore needs to ask only the German one.
  opt_german_ = Place(new QRadioButton(QString::fromUtf8(texts.OPT_GERMAN), frm_language_),
                      "OPT_GERMAN", at.OPT_GERMAN);
  opt_english_ = Place(new QRadioButton(QString::fromUtf8(texts.OPT_ENGLISH), frm_language_),
                       "OPT_ENGLISH", at.OPT_ENGLISH);
  QRadioButton* selected = shown.german ? opt_german_ : opt_english_;
  selected->setChecked(true);
  frm_options_ = Place(new QGroupBox(QString::fromUtf8(texts.FRM_OPTIONS), this), "FRM_OPTIONS",
                       at.FRM_OPTIONS);
  chk_defaultwav_ = Place(new QCheckBox(QString::fromUtf8(texts.CHK_DEFAULTWAV), frm_options_),
                          "CHK_DEFAULTWAV", at.CHK_DEFAULTWAV);
  chk_defaultwav_->setChecked(shown.default_wav);
  btn_ok_ = Place(new QPushButton(QString::fromUtf8(texts.BTN_OK), this), "BTN_OK", at.BTN_OK);
  btn_ok_->setDefault(true);
  btn_cancel_ = Place(new QPushButton(QString::fromUtf8(texts.BTN_CANCEL), this), "BTN_CANCEL",
                      at.BTN_CANCEL);

  // Comes after the texts and boxes are set, because it measures the texts and starts from the
  // placed geometry.
  FitToText();
  // The focus on the unselected option would switch the language at the first Space.
  selected->setFocus();

  connect(btn_ok_, &QPushButton::clicked, this, &OptionsDialog::OkClick);
  connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Works from the inside out: controls, then frames, then the second frame's place, then the
// dialog. Each step reads the geometry the step before it left, so the order matters. The layout's
// sizes are minimums, as std::max lets nothing shrink or move left.
void OptionsDialog::FitToText() {
  for (QWidget* control :
       std::initializer_list<QWidget*>{opt_german_, opt_english_, chk_defaultwav_}) {
    control->resize(std::max(control->width(), control->sizeHint().width()), control->height());
  }
  // A frame keeps the margin on the right that its controls have on the left.
  for (QGroupBox* frame : {frm_language_, frm_options_}) {
    int needed = frame->width();
    for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // The second x() is the right margin. A control at 10 that is 150 wide needs a frame of 170,
      // so a frame of 160 grows by 10.
      needed = std::max(needed, control->x() + control->width() + control->x());
    }
    frame->resize(needed, frame->height());
  }
  // QRect::right() is the last pixel inside, hence the + 1. A language frame at 8 that is 170 wide
  // ends at 177, so with a gap of 12 the options frame starts at 190 or further right.
  frm_options_->move(
      std::max(frm_options_->x(), frm_language_->geometry().right() + 1 +
                                      TwipsRect(*this, {0, 0, kOptionsFrameGapTwips, 0}).width()),
      frm_options_->y());
  const int margin = TwipsRect(*this, {0, 0, kOptionsRightMarginTwips, 0}).width();
  // Replaces the fixed size set in the constructor; without it a widened frame would be cut off at
  // the dialog's edge.
  setFixedSize(std::max(width(), frm_options_->geometry().right() + 1 + margin), height());
}

void OptionsDialog::OkClick() {
  // A failure is told while the dialog is still open, as the message's parent. The dialog closes
  // afterwards in either case.
  const std::string failure =
      AcceptOptions(state_, store_, {opt_german_->isChecked(), chk_defaultwav_->isChecked()},
                    program_path_, apply_captions_);
  if (!failure.empty()) ShowPlainMessage(this, failure);
  accept();
}

std::string RunningProgramPath() {
  std::error_code error;
  // The overload with an error code does not throw, so a system without this path also reaches the
  // fallback below.
  std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  // A program file replaced or deleted since the start no longer resolves; Qt remembers its name.
  if (error) program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  // For "/usr/bin/pelmaro" the two parts are "/usr/bin" and "pelmaro".
  return ProgramPath(program.parent_path().string(), program.filename().string());
}

void RunOptionsDialog(QWidget* parent, ProgramState& state, SettingsStore& store,
                      const std::function<void()>& apply_captions) {
  OptionsDialog dialog(parent, state, store, apply_captions, RunningProgramPath());
  dialog.exec();
}

}  // namespace pelmaro
