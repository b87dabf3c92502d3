// Rewrites the settings store without end, for a test that kills it at random moments. Each write
// stores the next number in "Value" as a text whose length changes with it, starting after what
// the store holds; once SetValue has returned, the number goes to standard output.
#include <unistd.h>

#include <string>
#include <variant>

#include "settings/registry.h"

namespace {

constexpr std::string_view kKey = "Software\\Brindlex\\Pelmaro\\Initialize";

// The number, then a filler of a length of its own.
std::string ValueText(long n) {
  return std::to_string(n) + ":" + std::string(static_cast<std::size_t>(n % 7) * 9000, 'x');
}

}  // namespace

int main() {
  using namespace pelmaro;
  SettingsStore store(MakePlatformRegistry());
  if (store.CreateKey(kKey, HKEY_CURRENT_USER) != kErrorSuccess) return 1;
  const RegValue stored = store.QueryValue(kKey, "Value", HKEY_CURRENT_USER);
  const auto* text = std::get_if<std::string>(&stored);
  long n = text != nullptr ? std::stol(*text) : 0;
  for (;;) {
    ++n;
    if (store.SetValue(kKey, "Value", ValueText(n), HKEY_CURRENT_USER, REG_SZ) != kErrorSuccess)
      return 1;
    const std::string line = std::to_string(n) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return 1;
    }
  }
}
