// The members of MMControl that do not depend on what plays the sound.
#include <algorithm>
#include <string>
#include <utility>

#include "device/mm_control.h"
#include "device/mm_control_state.h"
#include "text/ascii.h"

namespace pelmaro {
namespace {

std::string ErrorMessage(int number) {
  if (const char* text = DeviceOwnErrorText(number)) return text;
  return "Media device error " + std::to_string(number) + ".";
}

}  // namespace

// ErrorMessage runs before number_ is set, so it works from the parameter alone.
DeviceError::DeviceError(int number) : std::runtime_error(ErrorMessage(number)), number_(number) {}

void MMControl::SetDeviceType(std::string device_type) {
  State().device_type = std::move(device_type);
}
const std::string& MMControl::DeviceType() const { return State().device_type; }
void MMControl::SetWait(bool wait) { State().wait = wait; }
bool MMControl::Wait() const { return State().wait; }
void MMControl::SetFileName(std::string path) { State().file_name = std::move(path); }
const std::string& MMControl::FileName() const { return State().file_name; }

// Turns the word into a virtual call, which the class derived from MMControlState carries out
// before this returns. A word that matches none of the five throws.
void MMControl::SetCommand(std::string_view command) {
  MMControlState& state = State();
  if (SameIgnoringAsciiCase(command, "Open")) {
    state.Open();
  } else if (SameIgnoringAsciiCase(command, "Close")) {
    state.Close();
  } else if (SameIgnoringAsciiCase(command, "Play")) {
    state.Play();
  } else if (SameIgnoringAsciiCase(command, "Pause")) {
    state.Pause();
  } else if (SameIgnoringAsciiCase(command, "Stop")) {
    state.Stop();
  } else {
    throw DeviceError(kErrUnsupportedFunction);
  }
}

void MMControl::SetTimeFormat(int time_format) {
  // Tested before the store, so a refused format leaves the previous one in place.
  if (time_format != 0) throw DeviceError(kErrUnsupportedFunction);
  State().time_format = time_format;
}
int MMControl::TimeFormat() const { return State().time_format; }

// from_ms is an optional, so 0 counts as a start that was set, unlike the empty state it begins
// in.
void MMControl::SetFrom(std::int32_t from_ms) { State().from_ms = from_ms; }

void MMControl::SetUpdateInterval(int interval_ms) {
  MMControlState& state = State();
  const int interval = std::max(interval_ms, 0);
  // An unchanged interval does not restart a running timer. status_timer begins as null, so the
  // implementation has to create it before the first change gets past this line.
  if (interval == state.update_interval_ms) return;
  state.update_interval_ms = interval;
  if (interval > 0) {
    state.status_timer->Start(interval);
  } else {
    state.status_timer->Stop();
  }
}
int MMControl::UpdateInterval() const { return State().update_interval_ms; }

// The handler has returned before Play is looked up, so both run in order on the calling thread. A
// DeviceError from Play reaches the caller of ClickPlay.
void MMControl::ClickPlay() {
  if (PlayClick) PlayClick();
  SetCommand("Play");
}

void MMControl::ClickPause() {
  if (PauseClick) PauseClick();
  SetCommand("Pause");
}

// Without a handler the command still runs; an exception from the handler skips it.
void MMControl::ClickStop() {
  if (StopClick) StopClick();
  SetCommand("Stop");
}

}  // namespace pelmaro
