// Rewrites the store without end, for a test that kills it at a random moment: the counter under
// Initialize goes up by one with each write, and "Filler" alternates between two lengths. Writes
// one byte to its output once the first round is stored.
#include <unistd.h>

#include <string>

#include "settings/registry.h"

int main() {
  using namespace pelmaro;
  constexpr std::string_view kKey = "Software\\Brindlex\\Pelmaro\\Initialize";
  SettingsStore store(MakePlatformRegistry());
  if (store.CreateKey(kKey, HKEY_CURRENT_USER) != kErrorSuccess) return 1;
  for (std::int32_t i = 0;; ++i) {
    store.SetValue(kKey, "Filler", std::string(i % 2 == 0 ? 40000 : 90000, 'x'), HKEY_CURRENT_USER,
                   REG_SZ);
    store.SetValue(kKey, "Counter", i, HKEY_CURRENT_USER, REG_DWORD);
    // Tells the test that writing is under way.
    if (i == 0 && write(STDOUT_FILENO, "w", 1) != 1) return 1;
  }
}
