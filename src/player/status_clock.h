#pragma once

// The status bar's date and time panels, the same in both windows, which only show the texts.

#include <chrono>
#include <ctime>
#include <string>

namespace pelmaro {

struct ClockTexts {
  std::string date;
  std::string time;
};

// The date and the time of day of `local` in the interface language's short forms: "24.12.2026"
// and "09:05" in German, "12/24/2026" and "9:05 AM" in English.
ClockTexts ClockTextsAt(const std::tm& local, bool german);

// `now` in the local time zone.
std::tm LocalTime(std::chrono::system_clock::time_point now);

// How long after `now` the shown time next changes: just past the next whole minute.
int MsUntilClockChange(std::chrono::system_clock::time_point now);

}  // namespace pelmaro
