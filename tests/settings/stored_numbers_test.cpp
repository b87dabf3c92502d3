#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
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

// Before the store is opened, the program reads only a regular file: whatever else stands in its
// place gives nothing at once and stays as it is, for the store to keep aside and tell of. A
// read that waited or grew without end would fail the case in its own process, whose memory is
// bounded.
TEST(StoredNumbers, NothingButARegularFileIsReadAndNothingIsMoved) {
  test::RunInChild([] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bound = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256 << 20);
    const rlimit limit{bound, bound};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    using test::OddPlace;
    for (const OddPlace kind : {OddPlace::kNamedPipe, OddPlace::kLinkToDevZero,
                                OddPlace::kLinkToItself, OddPlace::kFolder, OddPlace::kSocket}) {
      SCOPED_TRACE(static_cast<int>(kind));
      SettingsHome home;
      test::MakeOddPlace(kind, home.store_path());
      EXPECT_EQ(StoredInitializeNumbers({kVolumeValue, kMuteValue, kLoopModeValue}),
                (Numbers{std::nullopt, std::nullopt, std::nullopt}));
      EXPECT_FALSE(StoredLanguageIsGerman());
      EXPECT_TRUE(test::HoldsOddPlace(kind, home.store_path(), home.store_path()));
    }
  });
}

}  // namespace
}  // namespace pelmaro
