#pragma once

// The media device the player drives: text commands, a few properties, and notifications on the UI
// thread. Plays WAV files through the desktop's audio output.
//
// Threads: every member is called on the UI thread, and every notification is raised on it.
// Decoding and output run on threads of the device's own, which touch only the frame ring and a
// few atomics; what they have to tell the UI thread they post through the UiLoop.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "device/file_info.h"
#include "device/ui_loop.h"
#include "device/volume.h"

namespace pelmaro {

// Mode numbers of the wave-audio device.
inline constexpr int kModeNotReady = 524;  // nothing open
inline constexpr int kModeStopped = 525;
inline constexpr int kModePlaying = 526;
inline constexpr int kModePaused = 529;
inline constexpr int kModeOpen = 530;

// Error numbers raised by failing commands.
inline constexpr int kErrInvalidDeviceId = 30257;
inline constexpr int kErrDeviceNotOpen = 30263;        // nothing open
inline constexpr int kErrCannotLoadDriver = 30266;     // no audio output could be opened
inline constexpr int kErrUnsupportedFunction = 30274;  // not possible in the device's state
inline constexpr int kErrInvalidFilename = 30304;      // no file name set
// The device's own numbers, for files it cannot play.
inline constexpr int kErrFileNotFound = 30275;
inline constexpr int kErrInvalidFile = 30296;        // not a WAV file, or damaged
inline constexpr int kErrUnsupportedFormat = 30326;  // a WAV in an encoding that cannot be played
inline constexpr int kErrFileUnreadable = 30348;     // no permission, a folder, a read error
// A path the platform's device cannot be given (Windows: MAX_PATH and beyond, without a short
// name); outside the numbers MCI itself gives.
inline constexpr int kErrPathTooLong = 30600;
// The sound server went away, or the sound device was removed, while a file played (a device
// that cannot be opened at all is kErrCannotLoadDriver); outside MCI's numbers too.
inline constexpr int kErrOutputLost = 30601;

// The clear English text of one of the device's own numbers; nullptr for any other number.
const char* DeviceOwnErrorText(int number);
// The same in the interface's language: the German of the device's own numbers, which mean the
// same on every engine; for a number that has none, the engine's words (MCI's are the system's).
const char* DeviceOwnErrorText(int number, bool german);

// What a failing command raises.
class DeviceError : public std::runtime_error {
 public:
  explicit DeviceError(int number);
  int number() const { return number_; }

 private:
  int number_;
};

struct DeviceEngine;
class OutputPark;
class Preroll;

class MMControl {
 public:
  // `started`, where the platform has one, is the command line's file already sounding
  // (device/sndfile/preroll.h): the first Open of that same file takes it over. `park`, where
  // the platform's outputs keep their device between files (device/output/output_park.h), is
  // the program's, which the preroll's output used too; without one each output closes its
  // device as it ends. Both outlive the device.
  explicit MMControl(UiLoop& loop, Preroll* started = nullptr, OutputPark* park = nullptr);
  ~MMControl();  // stops and frees everything, also while playing
  MMControl(const MMControl&) = delete;
  MMControl& operator=(const MMControl&) = delete;

  void SetDeviceType(std::string device_type);
  const std::string& DeviceType() const;
  void SetWait(bool wait);
  bool Wait() const;
  // The file the next "Open" opens.
  void SetFileName(std::string path);
  const std::string& FileName() const;
  // The file that follows the open one when that plays to its end by itself: where the engine
  // can and the two share a format, it is queued behind the open file's last frame and sounds
  // without a gap (NextFileStarted tells when); otherwise the open file ends as it would without
  // one. Empty for none, as after each Open and Close.
  void SetNextFileName(std::string path);
  const std::string& NextFileName() const;
  // "Open", "Close", "Play", "Pause", "Stop", in any letter case; carried out at once. Throws
  // DeviceError when it fails.
  void SetCommand(std::string_view command);
  int Mode() const;                     // a file just opened is stopped (525)
  void SetTimeFormat(int time_format);  // 0: milliseconds, the only format; others throw 30274
  int TimeFormat() const;
  std::int32_t Length() const;    // of the open file, in ms; clamped to the type
  std::int32_t Position() const;  // what has been heard, in ms
  // What the open file tells of itself (rate, encoding, markers, ...); empty when none is open.
  const FileInfo& Info() const;
  // Whether playing loops the file: over its sampler loop when it has one (the part before it
  // played once), else the whole file, without a gap where the engine can. Off at first; kept
  // across files.
  void SetLoop(bool loop);
  bool Loop() const;
  // Start of the next "Play" only, in ms.
  void SetFrom(std::int32_t from_ms);
  // Status updates every so many ms; 0 sends none.
  void SetUpdateInterval(int interval_ms);
  int UpdateInterval() const;
  // The UI loop the device posts its notifications to, for work of the window's own beside it.
  UiLoop& Events() const;
  // Holds the status updates back while nothing would show them; the interval stays as it is and
  // applies again on release.
  void HoldStatusUpdates(bool hold);
  // How loud it plays, kept across files; full and not muted at first.
  void SetVolume(const Volume& volume);
  const Volume& CurrentVolume() const;

  // Notifications. The play request comes before the play starts, so a From set in it applies.
  std::function<void()> PlayClick;
  std::function<void()> PauseClick;
  std::function<void()> StopClick;
  std::function<void()> StatusUpdate;
  // Any change of Mode (also the end of playback), for the button bar.
  std::function<void()> ModeChange;
  // Playback reached the end of the file by itself (never while looping), after its ModeChange.
  std::function<void()> EndReached;
  // The sound went on from the open file into the next one (SetNextFileName) by itself: FileName,
  // Info, Length and Position are the next file's from now on, as after its Open and Play, and
  // NextFileName is empty again. Neither a ModeChange nor EndReached comes for the file before.
  std::function<void()> NextFileStarted;
  // The desktop's mixer set the playing file's volume; CurrentVolume() holds it.
  std::function<void()> VolumeChange;
  // Playback, or a pause, stopped by itself because the sound output went away (its server
  // ended, its device was removed), after its ModeChange; `error_number` is what a Play without
  // an output raises. The file stays open where it was heard, and the next Play opens an output
  // anew.
  std::function<void(int error_number)> OutputLost;

  // The button bar's buttons: raise the request, then carry out the command.
  void ClickPlay();
  void ClickPause();
  void ClickStop();
  // A button is enabled when its command can run.
  bool CanPlay() const;
  bool CanPause() const;
  bool CanStop() const;

 private:
  struct Impl;
  DeviceEngine& Engine() const;  // the platform's engine, for the shared members
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelmaro
