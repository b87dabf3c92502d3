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
#include "version.h"

namespace pelmaro {

namespace {

constexpr int kClientWidthTwips = 4620;
constexpr int kClientHeightTwips = 3210;

QLabel* MakeLabel(const std::string& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Sized to its text, its middle where the middle of `around` is.
void CentreOn(QLabel* label, const QRect& around) {
  label->adjustSize();
  label->move(around.center().x() - label->width() / 2, around.top());
}

}  // namespace

AboutBox::AboutBox(QWidget* parent, const ProgramState& state)
    : QDialog(parent, kFixedDialogFlags) {
  setObjectName(QStringLiteral("AboutBox"));
  QFont font(QStringLiteral("System"));
  font.setPointSizeF(9.75);
  font.setBold(true);
  setFont(font);
  setWindowTitle(QString::fromStdString(AboutCaption(state)));
  const QRect client = TwipsRect(*this, 0, 0, kClientWidthTwips, kClientHeightTwips);
  setFixedSize(client.size());

  pic_icon_ = new QLabel(this);
  pic_icon_->setObjectName(QStringLiteral("PIC_Icon"));
  pic_icon_->setGeometry(TwipsRect(*this, 120, 240, 480, 495));
  pic_icon_->setPixmap(PelmaroIcon().pixmap(pic_icon_->size()));
  pic_icon_->setFocusPolicy(Qt::NoFocus);
  pic_icon_->setAttribute(Qt::WA_TransparentForMouseEvents);

  frame1_ = new QGroupBox(QString::fromUtf8(kAboutFrameCaption), this);
  frame1_->setObjectName(QStringLiteral("Frame1"));
  frame1_->setGeometry(TwipsRect(*this, 720, 240, 3735, 1095));
  label4_ = MakeLabel(kAboutLine1, "Label4", frame1_);
  label4_->setGeometry(TwipsRect(*this, 120, 360, 3375, 255));
  label5_ = MakeLabel(kAboutLine2, "Label5", frame1_);
  label5_->setGeometry(TwipsRect(*this, 120, 720, 3375, 255));

  label1_ = MakeLabel(kAboutLine3, "Label1", this);
  CentreOn(label1_, TwipsRect(*this, 120, 1560, 4365, 240));
  lbl_version_ = MakeLabel(VersionText(kVersionMajor, kVersionMinor), "LBL_VERSION", this);
  CentreOn(lbl_version_, TwipsRect(*this, 0, 1800, kClientWidthTwips, 240));

  btn_ok_ = new QPushButton(QStringLiteral("&OK"), this);
  btn_ok_->setObjectName(QStringLiteral("BTN_OK"));
  btn_ok_->setGeometry(TwipsRect(*this, 1680, 2640, 1095, 480));
  btn_ok_->setDefault(true);
  btn_ok_->setFocus();
  btn_ok_->installEventFilter(this);
  connect(btn_ok_, &QPushButton::clicked, this, &QDialog::accept);
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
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
