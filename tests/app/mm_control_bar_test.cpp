/*
 * Drives the bar of play, pause and stop buttons over a real device and checks its layout, which
 * buttons are enabled and what a click sets off. A mouse click reaches the fixture's Clicked
 * handler, which runs the matching command on the device; the new mode then shows in the buttons'
 * enabled state. The bar learns of modes through the device's ModeChange, so it follows commands
 * given without a click too.
 */
#include "device/qt/mm_control_bar.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/mm_control.h"
#include "device/qt/qt_ui_loop.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"

namespace pelmaro {
namespace {

// The bar on a real device, with the Qt event loop delivering the device's notifications.
class MMControlBarTest : public ::testing::Test {
 protected:
  // SDL reads this when its audio starts, so it has to be set before a device opens; the dummy
  // driver needs no sound card.
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // QApplication keeps references to argc and argv, so both have to outlive it; hence static.
    static int argc = 1;
    static char name[] = "test_device_bar";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's test input devices do not survive a QApplication torn down at exit.
    static auto* application = new QApplication(argc, argv);
    (void)application;
  }

  // A click runs its command on the device, as the window has the player do.
  MMControlBarTest() {
    // 219 is 3 times 73, so the thirds come out whole.
    bar_->resize(219, 33);
    bar_->show();
    QObject::connect(bar_.get(), &MMControlBar::Clicked, [this](TransportButton button) {
      clicked_.push_back(button);
      // Indexed by the button's enum value, so the entries must stand in the order of
      // TransportButton: play, pause, stop.
      void (MMControl::*const commands[])() = {&MMControl::ClickPlay, &MMControl::ClickPause,
                                               &MMControl::ClickStop};
      (device_.*commands[static_cast<int>(button)])();
    });
  }

  QPushButton* Button(const char* name) { return bar_->findChild<QPushButton*>(name); }

  struct Enabled {
    bool play, pause, stop;
    bool operator==(const Enabled&) const = default;
  };
  Enabled Shown() {
    return {Button("BTN_PLAY")->isEnabled(), Button("BTN_PAUSE")->isEnabled(),
            Button("BTN_STOP")->isEnabled()};
  }

  // Written at 8000 Hz, so 800 frames last 100 ms and 8000 last a second.
  void Open(std::int64_t frames) {
    const std::string path = dir_ / "a.wav";
    test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, frames);
    device_.SetFileName(path);
    device_.SetCommand("Open");
  }

  // The order of the members matters: the device takes the loop and the bar takes the device, and
  // destruction runs backwards, bar first.
  test::TempDir dir_;
  QtUiLoop loop_;
  MMControl device_{loop_};
  std::unique_ptr<MMControlBar> bar_ = std::make_unique<MMControlBar>(device_);
  std::vector<TransportButton> clicked_;
};

TEST_F(MMControlBarTest, ThreeMediaButtonsSideBySideEachAThird) {
  const char* names[] = {"BTN_PLAY", "BTN_PAUSE", "BTN_STOP"};
  const QString texts[] = {"Play", "Pause", "Stop"};
  int left = 0;
  for (int i = 0; i < 3; ++i) {
    QPushButton* button = Button(names[i]);
    ASSERT_NE(button, nullptr) << names[i];
    EXPECT_EQ(button->accessibleName(), texts[i]);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->x(), left);
    EXPECT_EQ(button->y(), 0);
    EXPECT_EQ(button->height(), 33);
    EXPECT_EQ(button->width(), 73);
    left += button->width();
  }
  // 100 does not divide by three, so the widths may differ, but they must still add up to 100
  // without a gap at the right edge.
  bar_->resize(100, 20);
  EXPECT_EQ(
      Button("BTN_PLAY")->width() + Button("BTN_PAUSE")->width() + Button("BTN_STOP")->width(),
      100);
  EXPECT_EQ(Button("BTN_STOP")->geometry().right(), 99);
}

TEST_F(MMControlBarTest, AButtonIsEnabledWhenItsCommandCanRun) {
  EXPECT_EQ(Shown(), (Enabled{false, false, false}));
  Open(800);
  EXPECT_EQ(Shown(), (Enabled{true, false, false}));

  // Notes the mode at the moment the request is raised, which tells whether it came before or
  // after the change.
  std::vector<int> requests;
  device_.PlayClick = [&] { requests.push_back(device_.Mode()); };
  QTest::mouseClick(Button("BTN_PLAY"), Qt::LeftButton);
  EXPECT_EQ(requests, std::vector<int>{kModeStopped});  // raised before the play
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_EQ(Shown(), (Enabled{false, true, true}));
  QTest::mouseClick(Button("BTN_PAUSE"), Qt::LeftButton);
  EXPECT_EQ(device_.Mode(), kModePaused);
  EXPECT_EQ(Shown(), (Enabled{true, false, true}));
  QTest::mouseClick(Button("BTN_STOP"), Qt::LeftButton);
  EXPECT_EQ(device_.Mode(), kModeStopped);
  EXPECT_EQ(Shown(), (Enabled{true, false, false}));

  // The end of playback, which the device posts, and commands from elsewhere.
  QTest::mouseClick(Button("BTN_PLAY"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(device_.Mode(), kModeStopped, 30'000);
  EXPECT_EQ(Shown(), (Enabled{true, false, false}));
  device_.SetFrom(0);
  device_.SetCommand("Play");
  EXPECT_EQ(Shown(), (Enabled{false, true, true}));
  device_.SetCommand("Close");
  EXPECT_EQ(Shown(), (Enabled{false, false, false}));
  // Four clicks, four entries: the Play given through SetCommand reports no click.
  EXPECT_EQ(clicked_,
            (std::vector<TransportButton>{TransportButton::kPlay, TransportButton::kPause,
                                          TransportButton::kStop, TransportButton::kPlay}));
}

TEST_F(MMControlBarTest, ADisabledButtonDoesNothingAndTheBarGivesModeChangeBack) {
  Open(8000);
  int requests = 0;
  device_.PauseClick = [&] { ++requests; };
  QTest::mouseClick(Button("BTN_PAUSE"), Qt::LeftButton);
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(clicked_.empty());
  EXPECT_EQ(device_.Mode(), kModeStopped);
  bar_.reset();
  EXPECT_FALSE(device_.ModeChange);
  device_.SetCommand("Play");  // nothing reaches the bar that is gone
}

}  // namespace
}  // namespace pelmaro
