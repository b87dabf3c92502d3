#pragma once

#include <windows.h>

namespace pelmaro {

// The help as a dialog of its own, in the interface's language: its sections one under another
// in the dialog's font, each table's second column one gap after its widest first one as the
// font measures them, and an OK button.
void RunHelpBox(HWND owner, bool german);

}  // namespace pelmaro
