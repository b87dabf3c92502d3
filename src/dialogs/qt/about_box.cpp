#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

#include "dialogs/qt/dialogs_ui.h"
#include "player/program_state.h"
#include "version.h"

namespace pelmaro {

void RunAboutBox(QWidget* parent, const ProgramState& state) {
  QDialog box(parent);
  box.setObjectName(QStringLiteral("AboutBox"));
  box.setWindowTitle(QString::fromUtf8((state.German ? "Über " : "About ") + state.AppTitle));
  auto* layout = new QVBoxLayout(&box);
  auto* version = new QLabel(
      QStringLiteral("Version %1.%2").arg(kVersionMajor).arg(kVersionMinor, 2, 10, QChar(u'0')),
      &box);
  version->setObjectName(QStringLiteral("LBL_VERSION"));
  layout->addWidget(version);
  auto* ok = new QPushButton(QStringLiteral("&OK"), &box);
  ok->setObjectName(QStringLiteral("BTN_OK"));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  layout->addWidget(ok);
  box.exec();
}

}  // namespace pelmaro
