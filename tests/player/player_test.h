#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/command_line.h"
#include "player/wave_view.h"
#include "support/fixtures.h"
#include "support/player_fixture.h"

namespace pelmaro::test {

// The player's fixture, with WAV files of a length the case picks.
class PlayerTest : public PlayerFixture {
 protected:
  // Names become WAV files of `length_ms` in `folder` (made if missing); returns their paths.
  std::vector<std::string> MakeWavs(const std::vector<std::string>& names,
                                    std::int32_t length_ms = 2'000,
                                    const std::string& folder = "") {
    const std::string dir = folder.empty() ? music_.path() : folder;
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(dir + "/" + name);
      WriteWav(paths.back(), length_ms);
    }
    return paths;
  }

  void StartWith(const std::string& path) { player_->StartUp(NormaliseArgument(path, "/")); }

  void Choose(const std::string& path) {
    view_.choices.push_back(OpenChoice{path, std::filesystem::path(path).filename().string()});
  }

  // Waits until the device has played past `ms`.
  void PlayPast(std::int32_t ms) {
    ASSERT_TRUE(loop_.RunUntil([&] { return device_.Position() > ms; })) << device_.Position();
  }

  void ExpectOpenAndPlaying(const std::string& path) {
    EXPECT_EQ(device_.FileName(), path);
    EXPECT_EQ(device_.Mode(), kModePlaying);
    EXPECT_EQ(device_.UpdateInterval(), 500);
    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_FALSE(view_.closed);
  }
};

}  // namespace pelmaro::test
