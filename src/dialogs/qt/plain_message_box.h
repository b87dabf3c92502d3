#pragma once

#include <string_view>

class QWidget;

namespace pelmaro {

// One text, an OK button, no icon, captioned "Pelmaro"; modal.
void ShowPlainMessage(QWidget* parent, std::string_view text);

}  // namespace pelmaro
