#pragma once

#include <QMainWindow>
#include <memory>
#include <utility>
#include <vector>

#include "player/player.h"
#include "player/wave_view.h"
#include "settings/registry.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTranslator;

namespace pelmaro {

class MMControlBar;
class Mpris;
class OutputPark;
class PanelStatusBar;
class Preroll;
class UiLoop;
class WindowSight;

// The main window. It owns the media device and the player's logic; the program ends when it
// closes. Its controls carry the names of the layout as their Qt object names.
class Wave final : public QMainWindow, public WaveView {
  Q_OBJECT

 public:
  // `started`: the command line's file already sounding, for the device to take over; `park`:
  // the program's, where the device's outputs keep their device (MMControl). The settings it
  // reads and keeps are those of `settings`, which outlives it.
  Wave(ProgramState& state, SettingsStore& settings, UiLoop& loop, Preroll* started = nullptr,
       OutputPark* park = nullptr, QWidget* parent = nullptr);
  ~Wave() override;

  // The player's start-up; a failure on the way closes the window before it was ever shown.
  void StartUp(const std::string& argument, const std::string& asked = {});
  // True once the player's failure path has closed the window.
  bool ClosedByFailure() const { return player_->ClosedByFailure(); }
  // Another start asked for the window: show, raise and activate it.
  void BringToFront(const QByteArray& activation_token);

  MMControl& Device() { return *device_; }
  Player& player() { return *player_; }
  // Whether the interface speaks German now.
  bool German() const { return state_.German; }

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

 protected:
  // Space that no control took plays or pauses.
  void keyPressEvent(QKeyEvent* event) override;
  // One dropped file that the player opens; anything else is refused at the drag.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildControls(qreal dpi);
  void BuildMenus();
  void BuildKeys();
  void BuildVolumeControl(qreal dpi);
  void BuildPlaybackMenu();
  void ApplyPlaybackCaptions();
  void UpdatePlaybackMenu();
  void OnSliderAction(int action);
  void FollowLanguage();

  ProgramState& state_;
  SettingsStore& settings_;
  std::unique_ptr<MMControl> device_;

  QLabel* label3_ = nullptr;
  QSlider* sl_length_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* lbl_endtime_ = nullptr;
  QPushButton* btn_prev_ = nullptr;
  MMControlBar* mmcontrol1_ = nullptr;
  QPushButton* btn_next_ = nullptr;
  PanelStatusBar* statbar_ = nullptr;
  QMenu* mnu_file_ = nullptr;
  QAction* mnu_open_ = nullptr;
  QAction* mnu_options_ = nullptr;
  QAction* mnu_exit_ = nullptr;
  std::vector<QAction*> mnu_recent_;  // the files played last, then a separator
  QMenu* mnu_help_ = nullptr;
  QAction* mnu_about_ = nullptr;
  QLabel* lbl_volume_ = nullptr;
  QSlider* sl_volume_ = nullptr;
  QLabel* lbl_volumevalue_ = nullptr;
  QMenu* mnu_playback_ = nullptr;
  std::vector<std::pair<Command, QAction*>> playback_actions_;

  std::unique_ptr<QTranslator> qt_texts_;  // Qt's own texts in German, while German is chosen
  std::unique_ptr<Player> player_;         // it wires itself to the device and the controls
  std::unique_ptr<Mpris> mpris_;           // listens to the player
  std::unique_ptr<WindowSight> sight_;     // tells the player whether the window can be seen
};

}  // namespace pelmaro
