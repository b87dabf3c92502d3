// The date and time panels: their texts in each language, when they wake, and the player keeping
// them in the window.
#include "player/status_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "player/player_test.h"
#include "player/wave_layout.h"

namespace pelmaro {
namespace {

using test::PlayerTest;

std::tm At(int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  return local;
}

TEST(StatusClockTest, TheDateAndTimeInEachLanguagesShortForm) {
  const struct {
    std::tm local;
    bool german;
    const char* date;
    const char* time;
  } cases[] = {
      {At(2026, 12, 24, 9, 5), true, "24.12.2026", "09:05"},
      {At(2026, 12, 24, 9, 5), false, "12/24/2026", "9:05 AM"},
      {At(2027, 1, 4, 0, 0), true, "04.01.2027", "00:00"},
      {At(2027, 1, 4, 0, 0), false, "1/4/2027", "12:00 AM"},
      {At(2027, 1, 4, 12, 30), false, "1/4/2027", "12:30 PM"},
      {At(2027, 1, 4, 23, 59), false, "1/4/2027", "11:59 PM"},
  };
  for (const auto& c : cases) {
    const ClockTexts texts = ClockTextsAt(c.local, c.german);
    EXPECT_EQ(texts.date, c.date);
    EXPECT_EQ(texts.time, c.time);
  }
}

// The panels show minutes: the clock wakes just past the next one, not every second.
TEST(StatusClockTest, TheClockWakesJustPastTheNextMinute) {
  using std::chrono::milliseconds;
  const std::chrono::system_clock::time_point minute{std::chrono::minutes(29'000'000)};
  EXPECT_EQ(MsUntilClockChange(minute), 60'005);
  EXPECT_EQ(MsUntilClockChange(minute + milliseconds(59'990)), 15);
  EXPECT_EQ(MsUntilClockChange(minute + milliseconds(30'000)), 30'005);
}

// From start-up on, in the interface's language, and at once after a change of it.
TEST_F(PlayerTest, ThePlayerKeepsTheDateAndTimePanelsInTheLanguage) {
  const auto expect_now = [this](bool german) {
    const ClockTexts before = ClockTextsAt(LocalTime(std::chrono::system_clock::now()), german);
    const std::string date = view_.panels[kDatePanel];
    const std::string time = view_.panels[kTimePanel];
    const ClockTexts after = ClockTextsAt(LocalTime(std::chrono::system_clock::now()), german);
    EXPECT_TRUE(date == before.date || date == after.date) << date;
    EXPECT_TRUE(time == before.time || time == after.time) << time;
  };
  player_->StartUp("");
  expect_now(false);
  state_.German = true;
  player_->ApplyCaptions();
  expect_now(true);
}

}  // namespace
}  // namespace pelmaro
