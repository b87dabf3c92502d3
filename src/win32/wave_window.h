#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "device/mm_control.h"
#include "player/player.h"
#include "player/wave_layout.h"
#include "player/wave_view.h"
#include "settings/registry.h"
#include "win32/drop_target.h"
#include "win32/slider_wave.h"

namespace pelmaro {

// The open dialog's flags for `settings`.
DWORD OpenFileFlags(const OpenDialogSettings& settings);

// The main window in Win32: the layout's controls, menus, our Play, Pause and Stop bar, the
// trackbar and the five-part status bar of the common controls. It owns the device and the
// player's logic; the program ends when it closes. The settings it reads and keeps are those of
// `settings`, which outlives it.
class WaveWindow final : public WaveView {
 public:
  WaveWindow(ProgramState& state, SettingsStore& settings, UiLoop& loop);
  ~WaveWindow() override;
  WaveWindow(const WaveWindow&) = delete;
  WaveWindow& operator=(const WaveWindow&) = delete;

  // Creates the window, false when it cannot be made; start-up then runs the player, and the
  // window shows unless start-up failed and closed it again. `asked` is what the command line
  // named when `argument` found nothing to open.
  bool Create(const std::string& argument, const std::string& asked = {});
  HWND hwnd() const { return hwnd_; }
  // The window's keys, ahead of the dialog manager: Ctrl+O, and Space wherever a focused button
  // does not take it as its own press. True when `message` was handled.
  bool TranslateKeys(MSG& message);
  int ExitStatus() const { return player_ != nullptr ? player_->ExitStatus() : kExitFailure; }
  const MMControl& Device() const { return *device_; }
  const Player& player() const { return *player_; }
  Player& player() { return *player_; }
  // What the system asks about a drag over the window; null when OLE cannot take drops here.
  IDropTarget* FileDropTarget() const { return drop_target_.get(); }

  void SetCaption(const std::string& text) override;
  void ApplyCaptions(const Captions& captions) override;
  void SetEndTime(const std::string& text) override;
  void SetSliderEnabled(bool enabled) override;
  void SetSliderRange(std::int32_t minimum, std::int32_t maximum) override;
  void SetSliderValue(std::int32_t value) override;
  std::int32_t SliderValue() const override;
  void SetNavigationEnabled(bool enabled) override;
  void FocusTransport(TransportButton button) override;
  void SetPanelText(int panel, const std::string& text) override;
  void SetInfoText(const std::string& text) override;
  void SetLoopText(const std::string& text) override;
  void SetPositionText(const std::string& text) override;
  void SetVolume(const Volume& volume, const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<OpenChoice> ChooseFile(const OpenDialogSettings& settings) override;
  std::string GroupThousands(std::int64_t value) const override;
  void SetRecentFiles(const std::vector<std::string>& captions) override;
  void CloseWindow() override;
  int WaveColumns() const override;
  void ShowWave(const WaveTrack& track) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void BuildControls();
  bool EnsureTooltip();  // true when it was made just now
  // The window's own keys, whichever of its controls has the focus.
  bool IsOwnKey(WPARAM key) const;
  bool OnKey(WPARAM key, LPARAM flags);
  static LRESULT CALLBACK KeyProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT_PTR id, DWORD_PTR self);
  void OnCommand(int id);
  void OnSlider(int code);
  bool OnAppCommand(int command);
  void AcceptDrops();
  static LRESULT CALLBACK SliderProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR id, DWORD_PTR self);
  void BuildSliderTip();
  TTTOOLINFOW SliderTool() const;
  void TrackSliderTip(UINT message, WPARAM wparam, LPARAM lparam);
  std::int32_t SliderValueAt(int x) const;
  void ShowSliderTip(std::int32_t value, POINT at);
  void HideSliderTip();
  void UpdateBar();
  void FocusControl();
  std::wstring FormatLocale() const;
  void FitBar();
  void LayoutPanels();
  HWND OpenDialogHost();
  void BuildVolumeControl();
  void OnVolumeSlider(int code);
  HMENU BuildPlaybackMenu();
  void ApplyPlaybackCaptions();
  void UpdatePlaybackMenu();

  ProgramState& state_;
  SettingsStore& settings_;
  std::unique_ptr<MMControl> device_;
  std::unique_ptr<Player> player_;
  HWND hwnd_ = nullptr;
  HMENU menu_ = nullptr;
  HMENU file_menu_ = nullptr;
  std::size_t recent_items_ = 0;  // the File menu's items for the files played last
  HMENU help_menu_ = nullptr;
  HWND label3_ = nullptr;
  HWND sl_length_ = nullptr;
  HWND label1_ = nullptr;
  HWND lbl_endtime_ = nullptr;
  HWND btn_prev_ = nullptr;
  HWND btn_play_ = nullptr;
  HWND btn_pause_ = nullptr;
  HWND btn_stop_ = nullptr;
  HWND btn_next_ = nullptr;
  HWND statbar_ = nullptr;
  HWND lbl_volume_ = nullptr;
  HWND sl_volume_ = nullptr;
  HWND lbl_volumevalue_ = nullptr;
  HMENU playback_menu_ = nullptr;
  HWND opendlg_ = nullptr;  // OPENDLG: hosts the open dialog, never shown, made on first use
  HWND focused_ = nullptr;  // the control with the focus when the window was last left
  HFONT font_ = nullptr;
  HACCEL accelerators_ = nullptr;
  std::wstring panels_[kPanelCount];
  HWND tooltip_ = nullptr;  // the file's details over LBL_ENDTIME and the size panel
  std::wstring info_text_;
  HWND slider_tip_ = nullptr;  // the time at the pointer while the slider is hovered or dragged
  bool slider_tip_shown_ = false;
  bool slider_drag_ = false;  // the thumb is held: the tooltip shows the thumb's time
  bool ole_ = false;          // OleInitialize succeeded, and OleUninitialize is owed
  DropTargetPtr drop_target_;
  TrackbarWave slider_wave_;  // the picture of the sound in the slider's track
};

}  // namespace pelmaro
