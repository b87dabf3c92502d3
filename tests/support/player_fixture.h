#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "device/mm_control.h"
#include "player/player.h"
#include "player/program_state.h"
#include "support/fixtures.h"
#include "support/recording_view.h"
#include "support/settings_home.h"
#include "support/test_ui_loop.h"

namespace pelmaro::test {

// The player with the real device on SDL's dummy output, a recording window, a folder for the
// case's WAV files and settings in a temporary home.
class PlayerFixture : public ::testing::Test {
 protected:
  ~PlayerFixture() override { player_.reset(); }

  // A new player on the same device and settings, as the next start of the program would be.
  void Restart() {
    player_.reset();
    view_ = {};
    state_ = {};
    player_ = std::make_unique<Player>(state_, device_, view_, settings_.store());
    player_->StartUp("");
  }

  SettingsHome settings_;
  TempDir music_;
  TestUiLoop loop_;
  MMControl device_{loop_};
  RecordingView view_;
  ProgramState state_;
  std::unique_ptr<Player> player_ =
      std::make_unique<Player>(state_, device_, view_, settings_.store());
};

}  // namespace pelmaro::test
