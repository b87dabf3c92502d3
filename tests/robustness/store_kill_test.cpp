// A settings writer killed with SIGKILL at random moments: the store always parses and holds the
// value from before the write that was cut off, or the one after it; and a damaged store is kept
// aside for the user rather than lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "settings/reg_text.h"
#include "settings/registry.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using test::SettingsHome;

constexpr std::string_view kInitialize = "Software\\Brindlex\\Pelmaro\\Initialize";

// The number a stored text holds, when the text is whole: "N:" and N % 7 * 9000 letters x.
std::optional<long> NumberIn(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const long n = std::stol(text.substr(0, colon));
  const std::string filler = text.substr(colon + 1);
  if (filler != std::string(static_cast<std::size_t>(n % 7) * 9000, 'x')) return std::nullopt;
  return n;
}

std::string StoredText(const RegParseResult& parsed) {
  const RegTreeKey* key = parsed.tree->Find("HKEY_CURRENT_USER\\" + std::string(kInitialize));
  if (key == nullptr) return {};
  const RegData* data = key->FindValue("Value");
  if (data == nullptr || data->bytes.empty()) return {};
  return std::string(data->bytes.begin(), data->bytes.end() - 1);
}

TEST(StoreKill, TwoHundredKilledWritersLeaveTheOldValueOrTheNew) {
  SettingsHome home;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  long committed = 0;  // the last number a writer said it stored
  int cut_after_rename = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(PELMARO_STORE_COMMITTER), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Killed once it is writing, at a moment anywhere within its next writes.
    std::string said;
    char buffer[4096];
    while (said.find('\n') == std::string::npos) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0) << "the writer ended before its first write";
      said.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    said.pop_back();  // the last line's end
    const std::size_t last_line = said.rfind('\n');
    const long last = std::stol(last_line == std::string::npos ? said : said.substr(last_line + 1));
    ASSERT_GT(last, committed);
    committed = last;

    const RegParseResult parsed = ParseRegText(test::ReadFile(home.store_path()));
    ASSERT_TRUE(parsed.tree.has_value()) << RegProblemText(parsed.problem, parsed.line, false);
    const std::optional<long> stored = NumberIn(StoredText(parsed));
    ASSERT_TRUE(stored.has_value()) << "a value that is not whole";
    // The write that was under way when the kill came is there completely or not at all.
    ASSERT_TRUE(*stored == committed || *stored == committed + 1)
        << *stored << " after " << committed;
    cut_after_rename += *stored != committed;
    committed = *stored;
  }
  std::printf("%ld writes; %d kills came after the store was replaced, before it was reported\n",
              committed, cut_after_rename);
  EXPECT_TRUE(test::FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-").empty());
  EXPECT_TRUE(home.messages().empty());
}

// A store that no longer parses is moved aside under a name of its own, with every byte, and the
// user is told where; the settings go on fresh.
TEST(StoreKill, ADamagedStoreIsKeptAsideWithItsBytes) {
  SettingsHome home;
  SettingsStore& store = home.store();
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro"
      "\\Initialize]\n\"Language\"=dword:ffff";  // cut off in the middle of the line above
  test::WriteFile(home.store_path(), damaged + "\n\"Value\"=\"x");
  EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER), RegValue());
  const auto kept = test::FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test::ReadFile(home / ("config/pelmaro/" + kept[0])), damaged + "\n\"Value\"=\"x");
  ASSERT_EQ(home.messages().size(), 1u);
  EXPECT_NE(home.messages()[0].find(kept[0]), std::string::npos) << home.messages()[0];
  // A new value is written to a fresh store; the kept one stays as it was.
  ASSERT_EQ(store.CreateKey(kInitialize, HKEY_CURRENT_USER), kErrorSuccess);
  ASSERT_EQ(store.SetValue(kInitialize, "Language", std::int32_t{-1}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  EXPECT_EQ(store.QueryValue(kInitialize, "Language", HKEY_CURRENT_USER),
            RegValue(std::int32_t{-1}));
  EXPECT_EQ(test::FilesStartingWith(home / "config/pelmaro", "registry.reg.damaged-").size(), 1u);
}

}  // namespace
}  // namespace pelmaro
