#pragma once

#include <QIcon>

namespace pelmaro {

// The program's icon in every size it ships with, from the resources of pelmaro_dialogs_qt.
QIcon PelmaroIcon();

}  // namespace pelmaro
