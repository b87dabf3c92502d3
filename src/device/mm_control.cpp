// The members of MMControl that do not depend on what plays the sound.
#include "device/mm_control.h"

#include <algorithm>
#include <string>
#include <utility>

#include "device/device_engine.h"
#include "text/ascii.h"

namespace pelmaro {
namespace {

// Takes the English text whatever the interface's language; a number without a text of its own
// still gives a message that carries it, as "Media device error 30257." would.
std::string ErrorMessage(int number) {
  if (const char* text = DeviceOwnErrorText(number)) return text;
  return "Media device error " + std::to_string(number) + ".";
}

// Works out the timer's state from both the interval and the hold, so it must run after either
// field changes. An interval of 100 set while held is only stored; the release then starts the
// timer with 100.
void ApplyStatusTimer(DeviceEngine& engine) {
  if (engine.update_interval_ms > 0 && !engine.status_held) {
    engine.status_timer->Start(engine.update_interval_ms);
  } else {
    engine.status_timer->Stop();
  }
}

}  // namespace

// The lost output is answered here, ahead of the engine's texts; every other number, and the null
// for an unknown one, is left to EngineOwnErrorText.
const char* DeviceOwnErrorText(int number) {
  if (number == kErrOutputLost) {
    return "The sound server went away, or the sound device was removed, while the file "
           "played.";
  }
  return EngineOwnErrorText(number);
}

const char* DeviceOwnErrorText(int number, bool german) {
  if (german) {
    switch (number) {
      case kErrFileNotFound:
        return "Die Datei ist nicht zu finden. Pr\u00fcfen Sie, ob Pfad und Dateiname stimmen.";
      case kErrInvalidFile:
        return "Die Datei ist keine WAV-Datei, oder sie ist besch\u00e4digt.";
      case kErrUnsupportedFormat:
        return "Die Audiokodierung der Datei kann nicht abgespielt werden.";
      case kErrFileUnreadable:
        return "Die Datei kann nicht gelesen werden. Vielleicht ist sie ein Ordner, oder Sie "
               "d\u00fcrfen sie nicht lesen.";
      case kErrPathTooLong:
        return "Der Pfad ist zu lang f\u00fcr das Windows-Audioger\u00e4t, und das Dateisystem "
               "gibt ihm keinen kurzen Namen. Verschieben Sie die Datei in einen Ordner mit "
               "k\u00fcrzerem Pfad.";
      case kErrOutputLost:
        return "Der Soundserver ist verschwunden oder das Audioger\u00e4t wurde entfernt, "
               "w\u00e4hrend die Datei spielte.";
      default:
        break;
    }
  }
  // Reached for English and for numbers without a German text, so the result can still be null.
  return DeviceOwnErrorText(number);
}

// what() is therefore English; a caller that wants German passes number() to DeviceOwnErrorText.
DeviceError::DeviceError(int number) : std::runtime_error(ErrorMessage(number)), number_(number) {}

void MMControl::SetDeviceType(std::string device_type) {
  Engine().device_type = std::move(device_type);
}
const std::string& MMControl::DeviceType() const { return Engine().device_type; }
void MMControl::SetWait(bool wait) { Engine().wait = wait; }
bool MMControl::Wait() const { return Engine().wait; }
void MMControl::SetFileName(std::string path) { Engine().file_name = std::move(path); }
const std::string& MMControl::FileName() const { return Engine().file_name; }
void MMControl::SetNextFileName(std::string path) {
  // Setting the same path again does not reach the engine a second time.
  if (Engine().next_file_name == path) return;
  Engine().next_file_name = std::move(path);
  // ApplyNext takes no argument, so the new path has to be stored first.
  Engine().ApplyNext();
}
const std::string& MMControl::NextFileName() const { return Engine().next_file_name; }

// Open and Close empty the next file's name directly, without ApplyNext, and before the engine
// runs, so it stays empty even if the command throws. Play, Pause and Stop keep it.
void MMControl::SetCommand(std::string_view command) {
  DeviceEngine& engine = Engine();
  if (SameIgnoringAsciiCase(command, "Open")) {
    engine.next_file_name.clear();
    engine.Open();
  } else if (SameIgnoringAsciiCase(command, "Close")) {
    engine.next_file_name.clear();
    engine.Close();
  } else if (SameIgnoringAsciiCase(command, "Play")) {
    engine.Play();
  } else if (SameIgnoringAsciiCase(command, "Pause")) {
    engine.Pause();
  } else if (SameIgnoringAsciiCase(command, "Stop")) {
    engine.Stop();
  } else {
    // An unknown or empty command ends here with the engine's state unchanged.
    throw DeviceError(kErrUnsupportedFunction);
  }
}

void MMControl::SetTimeFormat(int time_format) {
  // Throws before the store, so a refused format leaves the old one in place.
  if (time_format != 0) throw DeviceError(kErrUnsupportedFunction);
  Engine().time_format = time_format;
}
int MMControl::TimeFormat() const { return Engine().time_format; }
const FileInfo& MMControl::Info() const { return Engine().info; }
void MMControl::SetLoop(bool loop) {
  // Only a real change reaches ApplyLoop, which finds the new value already stored.
  if (Engine().looping == loop) return;
  Engine().looping = loop;
  Engine().ApplyLoop();
}
bool MMControl::Loop() const { return Engine().looping; }

void MMControl::SetVolume(const Volume& volume) {
  if (Engine().volume == volume) return;
  Engine().volume = volume;
  Engine().ApplyVolume();
}
const Volume& MMControl::CurrentVolume() const { return Engine().volume; }
UiLoop& MMControl::Events() const { return Engine().loop; }

// Only stores the start; a play already running is not moved by this call.
void MMControl::SetFrom(std::int32_t from_ms) { Engine().from_ms = from_ms; }

void MMControl::SetUpdateInterval(int interval_ms) {
  DeviceEngine& engine = Engine();
  // Clamped before the comparison: -5 becomes 0, and if updates are already off the timer is left
  // alone.
  const int interval = std::max(interval_ms, 0);
  if (interval == engine.update_interval_ms) return;
  engine.update_interval_ms = interval;
  ApplyStatusTimer(engine);
}
int MMControl::UpdateInterval() const { return Engine().update_interval_ms; }

void MMControl::HoldStatusUpdates(bool hold) {
  DeviceEngine& engine = Engine();
  // A repeated hold or release returns here, so a running timer is not started again.
  if (hold == engine.status_held) return;
  engine.status_held = hold;
  ApplyStatusTimer(engine);
}

// The request runs first, so a SetFrom made in it is stored before Play. An unset callback is
// skipped, since calling an empty std::function throws. A DeviceError from the command passes on
// to the caller.
void MMControl::ClickPlay() {
  if (PlayClick) PlayClick();
  SetCommand("Play");
}

// Same order as ClickPlay: an exception from the callback keeps the command from running.
void MMControl::ClickPause() {
  if (PauseClick) PauseClick();
  SetCommand("Pause");
}

void MMControl::ClickStop() {
  if (StopClick) StopClick();
  SetCommand("Stop");
}

}  // namespace pelmaro
