#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/wave_track.h"
#include "player/wave_view.h"

namespace pelmaro::test {

// The main window as a record of what the player told it to show.
class RecordingView final : public WaveView {
 public:
  void SetCaption(const std::string& text) override { caption = text; }
  void ApplyCaptions(const Captions& table) override { captions = &table; }
  void SetEndTime(const std::string& text) override { end_time = text; }
  void SetSliderEnabled(bool enabled) override { slider_enabled = enabled; }
  void SetSliderRange(std::int32_t minimum, std::int32_t maximum) override {
    slider_minimum = minimum;
    slider_maximum = maximum;
  }
  void SetSliderValue(std::int32_t value) override {
    slider_value = value;
    ++slider_writes;
  }
  std::int32_t SliderValue() const override { return slider_value; }
  void SetNavigationEnabled(bool enabled) override { navigation_enabled = enabled; }
  void FocusTransport(TransportButton button) override { focused = button; }
  void SetPanelText(int panel, const std::string& text) override {
    panels[panel] = text;
    ++panel_writes[panel];
  }
  void SetInfoText(const std::string& text) override { info_text = text; }
  void SetLoopText(const std::string& text) override { loop_text = text; }
  void SetPositionText(const std::string& text) override {
    position_text = text;
    ++position_writes;
  }
  void SetVolume(const Volume& shown, const std::string& text) override {
    volume = shown;
    volume_text = text;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::optional<OpenChoice> ChooseFile(const OpenDialogSettings& settings) override {
    dialogs.push_back(settings);
    if (while_dialog_up) while_dialog_up();
    if (choices.empty()) throw std::logic_error("the test gave the dialog no answer");
    std::optional<OpenChoice> choice = choices.front();
    choices.pop_front();
    return choice;
  }
  // Groups as a German locale does, so that a test sees the window's grouping was used.
  std::string GroupThousands(std::int64_t value) const override {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') grouped += '.';
      grouped += digits[i];
    }
    return grouped;
  }
  void SetRecentFiles(const std::vector<std::string>& captions) override {
    recent_files = captions;
  }
  void CloseWindow() override { closed = true; }
  int WaveColumns() const override { return wave_columns; }
  void ShowWave(const WaveTrack& track) override { waves.push_back(track); }

  std::string caption;
  const Captions* captions = nullptr;
  std::string end_time;
  bool slider_enabled = false;
  std::int32_t slider_minimum = -1;
  std::int32_t slider_maximum = -1;
  std::int32_t slider_value = -1;
  int slider_writes = 0;
  bool navigation_enabled = false;
  std::optional<TransportButton> focused;  // the bar's button last given the focus
  std::map<int, std::string> panels;
  std::map<int, int> panel_writes;
  std::string info_text;
  std::string loop_text;
  std::string position_text;
  int position_writes = 0;
  Volume volume{-1, false};
  std::string volume_text;
  std::vector<std::string> messages;
  std::vector<std::string> recent_files;  // the File menu's list as last set
  bool closed = false;
  int wave_columns = 0;          // what the slider's track holds; 0 draws nothing
  std::vector<WaveTrack> waves;  // every track shown, in turn

  std::vector<OpenDialogSettings> dialogs;        // every dialog shown
  std::deque<std::optional<OpenChoice>> choices;  // the answers, in turn; nullopt cancels
  std::function<void()> while_dialog_up;          // runs while the dialog is shown
};

}  // namespace pelmaro::test
