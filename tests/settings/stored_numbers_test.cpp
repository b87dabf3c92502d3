#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/store_file.h"
#include "settings/stored_layout.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::ReadFile;
using test::SettingsHome;
using test::WriteFile;

using Numbers = std::vector<std::optional<std::int32_t>>;

constexpr char kHeader[] =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\n";

// The numbers the program starts the first sound with, read before the store is opened.
TEST(StoredNumbers, EachValueAsStoredFromOneReading) {
  const struct {
    const char* what;
    std::optional<std::string> content;  // none: no file at all
    Numbers expected;                    // Volume, Mute, LoopMode
  } cases[] = {
      {"no file", std::nullopt, {std::nullopt, std::nullopt, std::nullopt}},
      {"all three",
       std::string(kHeader) + "\"Volume\"=dword:00000028\n\"Mute\"=dword:00000001\n"
                              "\"LoopMode\"=dword:00000002\n",
       {40, 1, 2}},
      {"negative and out of order",
       std::string(kHeader) + "\"LoopMode\"=dword:ffffffff\n\"Volume\"=dword:00000064\n",
       {100, std::nullopt, -1}},
      {"not numbers",
       std::string(kHeader) +
           "\"Volume\"=\"40\"\n\"Mute\"=hex:01,00\n\"LoopMode\"=dword:00000001\n",
       {std::nullopt, std::nullopt, 1}},
      {"another key",
       "Windows Registry Editor Version 5.00\n\n"
       "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Recent]\n\"Volume\"=dword:00000028\n",
       {std::nullopt, std::nullopt, std::nullopt}},
      {"damaged",
       std::string(kHeader) + "\"Volume\"=dword:00000028\n[HKEY_CURRENT_USER\\Sof",
       {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsHome home;
    if (c.content) WriteFile(home.store_path(), *c.content);

    EXPECT_EQ(StoredInitializeNumbers({kVolumeValue, kMuteValue, kLoopModeValue}), c.expected);
    // One at a time gives the same.
    EXPECT_EQ(StoredInitializeNumber(kMuteValue), c.expected[1]);
    // Read only: even a damaged file stays where it is, as it was.
    if (c.content) {
      EXPECT_EQ(ReadFile(home.store_path()), *c.content);
    }
  }
}

}  // namespace
}  // namespace pelmaro
