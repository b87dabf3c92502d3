#pragma once

// The player's logic behind the main window: start-up after the single-instance check, opening a
// file and starting playback, the reactions to the transport and the slider, folder navigation.
// UI thread only.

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

class Player {
 public:
  // Wires itself to the device's notifications.
  Player(ProgramState& state, MMControl& device, WaveView& view);

  // Start-up from AppTitle on: the language, the captions, the device set-up, then the normalised
  // command-line argument opened, or the idle state when it is empty.
  void StartUp(const std::string& argument);
  void ApplyCaptions();  // the caption table for state.German, also after the options dialog

  void OpenFile(const std::string& path, const std::string& title);
  void StartPlayback();
  std::string CurrentFilePath() const;

  void MenuOpen();  // File > Open...
  void PrevClick();
  void NextClick();
  // The user moves the slider; then completes the change (the value is view.SliderValue()).
  void SliderScroll();
  void SliderChange();

  const FileList& Files() const { return files_; }  // FLST_WAV

 private:
  ProgramState& state_;
  MMControl& device_;
  WaveView& view_;
  FileList files_;
};

}  // namespace pelmaro
