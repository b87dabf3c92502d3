/*
 * Turns a clock reading into the date and time texts: LocalTime's result is what ClockTextsAt
 * formats, and MsUntilClockChange gives the wait until the shown time is out of date.
 */
#include "player/status_clock.h"

#include <cstdio>

namespace pelmaro {
namespace {

// A wake this late after the minute finds the new minute on any clock that rounds.
constexpr int kPastTheMinuteMs = 5;

}  // namespace

ClockTexts ClockTextsAt(const std::tm& local, bool german) {
  char date[32];
  char time[32];
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;
  if (german) {
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", local.tm_mday, month, year);
    std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
  } else {
    std::snprintf(date, sizeof date, "%d/%d/%04d", month, local.tm_mday, year);
    // Hours 0 and 12 both show as 12: 0:05 gives "12:05 AM", 13:05 gives "1:05 PM".
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    std::snprintf(time, sizeof time, "%d:%02d %s", hour, local.tm_min,
                  local.tm_hour < 12 ? "AM" : "PM");
  }
  return {date, time};
}

std::tm LocalTime(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
#ifdef _WIN32
  // The two functions take their arguments in opposite order.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

int MsUntilClockChange(std::chrono::system_clock::time_point now) {
  using std::chrono::milliseconds;
  const auto since_epoch = std::chrono::duration_cast<milliseconds>(now.time_since_epoch());
  const auto into_minute = since_epoch % std::chrono::minutes(1);
  // At 59.990 s into the minute this leaves 10 ms, 15 with the margin; exactly on the minute it is
  // the full 60000, so the wait is never zero.
  const auto until = std::chrono::minutes(1) - into_minute;
  return static_cast<int>(until.count()) + kPastTheMinuteMs;
}

}  // namespace pelmaro
