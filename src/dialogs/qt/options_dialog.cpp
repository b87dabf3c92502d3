#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QVBoxLayout>

#include "dialogs/qt/dialogs_ui.h"
#include "player/program_state.h"

namespace pelmaro {

void RunOptionsDialog(QWidget* parent, ProgramState& state,
                      const std::function<void()>& apply_captions) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("OPTIONS"));
  dialog.setWindowTitle(state.German ? QStringLiteral("Optionen") : QStringLiteral("Options"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* german = new QRadioButton(
      state.German ? QStringLiteral("&Deutsch") : QStringLiteral("&German"), &dialog);
  german->setObjectName(QStringLiteral("OPT_GERMAN"));
  auto* english = new QRadioButton(
      state.German ? QStringLiteral("&Englisch") : QStringLiteral("&English"), &dialog);
  english->setObjectName(QStringLiteral("OPT_ENGLISH"));
  (state.German ? german : english)->setChecked(true);
  layout->addWidget(german);
  layout->addWidget(english);
  auto* ok = new QPushButton(QStringLiteral("&OK"), &dialog);
  ok->setObjectName(QStringLiteral("BTN_OK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(
      state.German ? QStringLiteral("&Abbrechen") : QStringLiteral("&Cancel"), &dialog);
  cancel->setObjectName(QStringLiteral("BTN_CANCEL"));
  layout->addWidget(ok);
  layout->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  if (dialog.exec() == QDialog::Accepted && german->isChecked() != state.German) {
    state.German = german->isChecked();
    apply_captions();
  }
}

}  // namespace pelmaro
