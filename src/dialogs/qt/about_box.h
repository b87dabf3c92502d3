#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

namespace pelmaro {

struct ProgramState;

// AboutBox: the program's icon, name and version. OK, Enter, or any character key typed while
// OK has the focus closes it.
class AboutBox : public QDialog {
  Q_OBJECT

 public:
  AboutBox(QWidget* parent, const ProgramState& state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* pic_icon_;
  QGroupBox* frame1_;
  QLabel* label4_;
  QLabel* label5_;
  QLabel* label1_;
  QLabel* lbl_version_;
  QPushButton* btn_ok_;
};

}  // namespace pelmaro
