/*
 * Shows one text modally and returns once it is closed; the length is passed along because a
 * string_view need not end in a null.
 */
#include "dialogs/qt/plain_message_box.h"

#include <QMessageBox>
#include <QString>

namespace pelmaro {

void ShowPlainMessage(QWidget* parent, std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pelmaro"),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("PlainMessageBox"));
  box.exec();
}

}  // namespace pelmaro
