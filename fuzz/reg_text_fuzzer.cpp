// Arbitrary bytes read as the settings store's .reg text. What parses must write back to text
// that parses to the same keys and values, or a setting would change across a save.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/reg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmaro;
  const RegParseResult parsed =
      ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.tree) {
    if (parsed.problem == RegProblem::kNone) std::abort();
    return 0;
  }
  const std::string written = WriteRegText(*parsed.tree);
  const RegParseResult again = ParseRegText(written);
  if (!again.tree || !(*again.tree == *parsed.tree)) std::abort();
  if (WriteRegText(*again.tree) != written) std::abort();
  return 0;
}
