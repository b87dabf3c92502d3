#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/transport_button.h"
#include "device/volume.h"
#include "player/captions.h"

namespace pelmaro {

class WaveTrack;

// What File > Open... asks of the platform's file-open dialog.
struct OpenDialogSettings {
  std::string filter = "Audio (*.wav)|*.wav";
  int filter_index = 1;
  bool read_only_ticked = true;  // the dialog's read-only check box starts ticked
  bool file_must_exist = true;   // only an existing file can be chosen
  std::string file_name;
};

// What the dialog reports for the chosen file.
struct OpenChoice {
  std::string path;   // full path
  std::string title;  // the file's name without folder
};

// The main window as the player's logic sees it. The Qt and the Win32 window implement it (and a
// test can).
// All calls on the UI thread. The slider writes here are the program's own and never seek.
class WaveView {
 public:
  virtual ~WaveView() = default;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void ApplyCaptions(const Captions& captions) = 0;  // menus and buttons
  virtual void SetEndTime(const std::string& text) = 0;      // LBL_ENDTIME
  virtual void SetSliderEnabled(bool enabled) = 0;
  virtual void SetSliderRange(std::int32_t minimum, std::int32_t maximum) = 0;
  virtual void SetSliderValue(std::int32_t value) = 0;
  virtual std::int32_t SliderValue() const = 0;
  virtual void SetNavigationEnabled(bool enabled) = 0;  // BTN_PREV and BTN_NEXT together
  // The keyboard focus to this button of the device's bar, once the bar follows the device.
  virtual void FocusTransport(TransportButton button) = 0;
  // Panels of STATBAR, counted from 1, each showing `text` as it is given.
  virtual void SetPanelText(int panel, const std::string& text) = 0;
  // The tooltip and accessible description of LBL_ENDTIME and the size panel: the file's
  // details, empty when none is open.
  virtual void SetInfoText(const std::string& text) = 0;
  // The loop mode, in the status bar's third panel; empty for none.
  virtual void SetLoopText(const std::string& text) = 0;
  // The elapsed time, as Label1 shows it under the slider's start.
  virtual void SetPositionText(const std::string& text) = 0;
  // The volume control at `volume`, and `text` beside it.
  virtual void SetVolume(const Volume& volume, const std::string& text) = 0;
  // A plain message box; returns when the user has dismissed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // Shows the file-open dialog modally; nothing when it is cancelled or fails.
  virtual std::optional<OpenChoice> ChooseFile(const OpenDialogSettings& settings) = 0;
  // `value` in decimal with the user's locale's thousands separators.
  virtual std::string GroupThousands(std::int64_t value) const = 0;
  // The File menu's list of the files played last; `captions` are the items' texts, in order.
  virtual void SetRecentFiles(const std::vector<std::string>& captions) = 0;
  // Closes the main window, which ends the program.
  virtual void CloseWindow() = 0;
  // The pixel columns of the slider's track that the picture of the sound spans, one for each
  // place of the thumb's centre; 0 where the window draws none.
  virtual int WaveColumns() const { return 0; }
  // What the slider's track shows of the open file: the picture as far as read and the markers;
  // a track of no columns when no file is open. `track` lives until the next call.
  virtual void ShowWave(const WaveTrack& /*track*/) {}
};

}  // namespace pelmaro
