/*
 * Builds a fixed-size dialog from the twips layout and the texts of dialogs/about.h and runs it
 * modally. The constructor sets the font before it measures or places anything, creates the
 * controls as children of the dialog or of the frame, and sends the OK button's events through
 * eventFilter first.
 */
#include "dialogs/qt/about_box.h"

#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "dialogs/about.h"
#include "dialogs/qt/dialog_layout.h"
#include "dialogs/qt/dialogs_ui.h"
#include "dialogs/qt/pelmaro_icon.h"
#include "player/program_state.h"
#include "version.h"

namespace pelmaro {

namespace {

QLabel* MakeLabel(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  // A label's default format guesses, and would render text that looks like markup as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Sized to its text, its middle where the middle of `box` is.
void CentreOn(QLabel* label, const char* name, const TwipsBox& box) {
  label->setObjectName(QLatin1String(name));
  const QRect around = TwipsRect(*label, box);
  label->adjustSize();
  // The width is final only after adjustSize. At 96 dpi a box 4620 twips wide from 0 is 308 pixels
  // with its centre at 153, so a label 100 pixels wide starts at 103.
  label->move(around.center().x() - label->width() / 2, around.top());
}

}  // namespace

AboutBox::AboutBox(QWidget* parent, const ProgramState& state)
    : QDialog(parent, kFixedDialogFlags) {
  setObjectName(QStringLiteral("AboutBox"));
  QFont font(QStringLiteral("System"));
  font.setPointSizeF(9.75);
  font.setBold(true);
  // Child widgets inherit this font, and CentreOn measures with it, so it has to be set before
  // they are made.
  setFont(font);
  setWindowTitle(QString::fromStdString(AboutCaption(state)));
  setFixedSize(TwipsRect(*this, {0, 0, kAboutClientWidthTwips, kAboutClientHeightTwips}).size());

  const AboutControls& at = kAboutControls;
  pic_icon_ = Place(new QLabel(this), "PIC_Icon", at.PIC_Icon);
  // The label has its size from Place by now, and the pixmap is requested to match.
  pic_icon_->setPixmap(PelmaroIcon().pixmap(pic_icon_->size()));
  pic_icon_->setFocusPolicy(Qt::NoFocus);
  pic_icon_->setAttribute(Qt::WA_TransparentForMouseEvents);

  const AboutTexts texts = AboutTextTable(state.German);
  frame1_ = Place(new QGroupBox(QString::fromStdString(texts.Frame1), this), "Frame1", at.Frame1);
  label4_ = Place(MakeLabel(texts.Label4, frame1_), "Label4", at.Label4);
  label5_ = Place(MakeLabel(texts.Label5, frame1_), "Label5", at.Label5);

  label1_ = MakeLabel(texts.Label1, this);
  CentreOn(label1_, "Label1", at.Label1);
  lbl_version_ = MakeLabel(VersionText(kVersionMajor, kVersionMinor), this);
  CentreOn(lbl_version_, "LBL_VERSION", at.LBL_VERSION);

  btn_ok_ = Place(new QPushButton(QStringLiteral("&OK"), this), "BTN_OK", at.BTN_OK);
  btn_ok_->setDefault(true);
  btn_ok_->setFocus();
  btn_ok_->installEventFilter(this);
  connect(btn_ok_, &QPushButton::clicked, this, &QDialog::accept);
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Shift or an arrow key carries no text, so emptiness is tested before at(0). Enter's text is a
  // control character and goes on to the normal handling.
  if (watched == btn_ok_ && event->type() == QEvent::KeyPress &&
      !static_cast<QKeyEvent*>(event)->text().isEmpty() &&
      static_cast<QKeyEvent*>(event)->text().at(0).isPrint()) {
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void RunAboutBox(QWidget* parent, const ProgramState& state) {
  AboutBox box(parent, state);
  box.exec();
}

}  // namespace pelmaro
