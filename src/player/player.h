#pragma once

// The player's logic behind the main window: start-up after the single-instance check, opening a
// file and starting playback, the reactions to the transport and the slider, folder navigation.
// UI thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "device/mm_control.h"
#include "player/file_list.h"
#include "player/program_state.h"
#include "player/wave_view.h"

namespace pelmaro {

// The text for a device error number: the five numbers the window names, the device's own
// numbers with their texts, "Unknown error ( N)." for any other.
std::string DeviceErrorText(int number);

// The folder of an opened file: `path` without a separator and `title` at its end, or up to its
// last separator when it does not end so. A file in the root lies in the lone separator, a bare
// file name in ".".
std::string FolderOf(const std::string& path, const std::string& title);

class Player {
 public:
  // Wires itself to the device's notifications.
  Player(ProgramState& state, MMControl& device, WaveView& view);
  ~Player();  // unwires the device's notifications
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Start-up from AppTitle on: the language, the captions, the device set-up, then the normalised
  // command-line argument opened, or the idle state when it is empty.
  void StartUp(const std::string& argument);
  void ApplyCaptions();  // the caption table for state.German, also after the options dialog

  // A device error on the way goes to the failure path: the error's text in a message box, then
  // the window closes.
  void OpenFile(const std::string& path, const std::string& title);
  void StartPlayback();
  // The folder of FLST_WAV and its selected entry; the opened file's own name while the listing
  // does not hold it (a hidden file).
  std::string CurrentFilePath() const;

  // File > Open...: a cancelled dialog or a name without ".wav" opens nothing and leaves tracking
  // as it was.
  void MenuOpen();
  // A neighbour that the device refuses is reported in a message box, and the file that played
  // before is opened again where it stood, playing if it played.
  void PrevClick();
  void NextClick();
  // The user moves the slider; then completes the change (the value is view.SliderValue()).
  void SliderScroll();
  void SliderChange();

  const FileList& Files() const { return files_; }  // FLST_WAV

 private:
  void EnterIdle();
  void OpenSequence(const std::string& path, const std::string& title,
                    bool skip_failures_before_open);
  void ListFolder(const std::string& path, const std::string& title);
  void StepTo(int index);
  void Reopen(const std::string& path, std::int32_t position_ms, bool playing, int interval_ms);
  void Fail(int error_number);
  std::string PlayingName() const;
  void OnPlayClick();
  void OnPauseOrStopClick();
  void OnStatusUpdate();

  ProgramState& state_;
  MMControl& device_;
  WaveView& view_;
  FileList files_;
  std::string opened_name_;  // the file name of the last path opened
};

}  // namespace pelmaro
