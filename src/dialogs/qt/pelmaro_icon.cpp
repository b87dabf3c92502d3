/*
 * Fills one icon with a PNG per size, so that Qt can pick the closest for each use.
 */
#include "dialogs/qt/pelmaro_icon.h"

#include <QString>

#include "version.h"

namespace pelmaro {

QIcon PelmaroIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
  }
  return icon;
}

}  // namespace pelmaro
