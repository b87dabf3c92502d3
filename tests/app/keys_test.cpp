// The Qt window's Playback menu, its keys, its volume control and its elapsed time, on the real
// widgets over the real device.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QTest>

#include "app/wave.h"
#include "device/mm_control.h"
#include "player/key_map.h"
#include "player/player.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

class KeysTest : public test::WindowTest {
 protected:
  Wave& Playing(std::int32_t length_ms = 90'000) {
    const std::string path = folder_ / "a.wav";
    test::WriteWav(path, length_ms);
    Wave& wave = Start(path);
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    // The window's shortcuts work in its active window.
    wave.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&wave)) << "the window never became active";
    return wave;
  }
  QAction* Item(const char* english) {
    auto* menu = Child<QMenu>("MNU_PLAYBACK");
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(QString::fromUtf8(english))) return action;
    }
    ADD_FAILURE() << "no item " << english;
    return nullptr;
  }
  QString VolumeText() { return Child<QLabel>("LBL_VOLUMEVALUE")->text(); }
};

// Each item shows its key as the menus write shortcuts, and does what the key does; the loop
// modes are one choice of three, checked as the mode stands when the menu opens.
TEST_F(KeysTest, ThePlaybackMenuShowsEachKeyAndTheModeInForce) {
  Wave& wave = Playing();
  auto* menu = Child<QMenu>("MNU_PLAYBACK");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), QStringLiteral("P&layback"));
  const struct {
    const char* item;
    const char* key;
  } shown[] = {
      {"&Play/Pause", "Space"},
      {"&Stop", "S"},
      {"&Back 5 seconds", "Shift+Left"},
      {"&Forward 5 seconds", "Shift+Right"},
      {"Back 1 m&inute", "Shift+Down"},
      {"For&ward 1 minute", "Shift+Up"},
      {"Previous &cue point", "Ctrl+Left"},
      {"Next cue poin&t", "Ctrl+Right"},
      {"Next loop &mode", "L"},
      {"Lou&der", "Ctrl+Up"},
      {"M&ute", "M"},
  };
  for (const auto& s : shown) {
    QAction* action = Item(s.item);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8(s.item) + '\t' + QString::fromUtf8(s.key));
  }
  EXPECT_EQ(Item("&Loop this file")->text(), QStringLiteral("&Loop this file"));

  Item("Next loop &mode")->trigger();
  emit menu->aboutToShow();
  EXPECT_FALSE(Item("&End with the file")->isChecked());
  EXPECT_TRUE(Item("&Loop this file")->isChecked());
  EXPECT_FALSE(Item("M&ute")->isChecked());
  EXPECT_FALSE(Item("Previous &cue point")->isEnabled()) << "the file has no cue points";

  Item("C&ontinue with the next file")->trigger();
  EXPECT_EQ(wave.player().Loop(), LoopMode::kPlaylist);
  EXPECT_EQ(Child<QLabel>("Panel3")->text(), QStringLiteral("Continue: next file"));
  Item("&Stop")->trigger();
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);

  state_.German = true;
  wave.player().ApplyCaptions();
  EXPECT_EQ(menu->title(), QStringLiteral("&Wiedergabe"));
  EXPECT_EQ(Child<QLabel>("Panel3")->text(), QString::fromUtf8("Weiter: n\u00e4chste Datei"));
  EXPECT_EQ(Child<QLabel>("LBL_VOLUME")->text(), QString::fromUtf8("Lau&tst\u00e4rke:"));
}

// The window's keys work in its active window, whichever control has the focus.
TEST_F(KeysTest, TheVolumeKeysSetTheVolume) {
  Wave& wave = Playing();
  auto* slider = Child<QSlider>("SL_VOLUME");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->value(), 100);
  EXPECT_EQ(VolumeText(), QStringLiteral("100%"));
  QTest::keyClick(&wave, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(&wave, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(slider->value(), 90);
  EXPECT_EQ(VolumeText(), QStringLiteral("90%"));
  EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{90, false}));
  QTest::keyClick(&wave, Qt::Key_M);
  EXPECT_EQ(VolumeText(), QStringLiteral("Muted"));
  EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{90, true}));
}

// The seek keys are the window's whichever control has the focus, the sliders' included, whose own
// arrow keys still step: the position's by 1 ms and a page by 5 s, the volume's by its steps.
TEST_F(KeysTest, TheSeekKeysSeekWhicheverControlHasTheFocus) {
  Wave& wave = Playing(600'000);
  auto* position = Child<QSlider>("SL_LENGTH");
  auto* volume = Child<QSlider>("SL_VOLUME");
  QWidget* play = Child<QWidget>("MMControl1")->findChildren<QPushButton*>().value(0);
  ASSERT_NE(play, nullptr);
  const struct {
    QWidget* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::int32_t step_ms;
  } cases[] = {
      {position, Qt::Key_Right, Qt::ShiftModifier, 5000},
      {position, Qt::Key_Left, Qt::ShiftModifier, -5000},
      {position, Qt::Key_Up, Qt::ShiftModifier, 60'000},
      {position, Qt::Key_Down, Qt::ShiftModifier, -60'000},
      {volume, Qt::Key_Up, Qt::ShiftModifier, 60'000},
      {volume, Qt::Key_Left, Qt::ShiftModifier, -5000},
      {play, Qt::Key_Right, Qt::ShiftModifier, 5000},
      {position, Qt::Key_Right, Qt::NoModifier, 1},
      {position, Qt::Key_PageUp, Qt::NoModifier, 5000},
      {position, Qt::Key_PageDown, Qt::NoModifier, -5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.focus->objectName().toStdString() << " key " << c.key
                                    << " step " << c.step_ms);
    wave.player().SeekTo(300'000);
    wave.player().TransportClick(TransportButton::kPause);
    ASSERT_EQ(wave.Device().Mode(), kModePaused);
    const std::int32_t from = wave.Device().Position();
    c.focus->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.focus->hasFocus(); }));
    QTest::keyClick(c.focus, c.key, c.modifiers);
    EXPECT_EQ(position->value(), from + c.step_ms);
    EXPECT_EQ(wave.Device().Position(), from + c.step_ms);
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    EXPECT_EQ(volume->value(), 100) << "the volume moved";
  }
  // From the menu, as from the key.
  wave.player().SeekTo(300'000);
  wave.player().TransportClick(TransportButton::kPause);
  const std::int32_t from = wave.Device().Position();
  Item("For&ward 1 minute")->trigger();
  EXPECT_EQ(position->value(), from + 60'000);
}

// A key on the control is a step, heard at once; a drag is heard at its release; the next start
// plays at what was set.
TEST_F(KeysTest, TheVolumeControlStepsAtOnceAndDragsOnRelease) {
  Wave& wave = Playing();
  auto* slider = Child<QSlider>("SL_VOLUME");
  ASSERT_NE(slider, nullptr);
  wave.player().SetVolume({90, true});
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{85, false}));
  slider->setSliderDown(true);
  slider->setSliderPosition(30);
  EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{85, false}));
  slider->setSliderDown(false);
  EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{30, false}));
  EXPECT_EQ(VolumeText(), QStringLiteral("30%"));

  // The next start plays at it.
  Start(folder_ / "a.wav");
  EXPECT_EQ(Child<QSlider>("SL_VOLUME")->value(), 30);
  EXPECT_EQ(wave_->Device().CurrentVolume(), (Volume{30, false}));
}

// Space that no control takes plays or pauses once per press: a held key's repeats change nothing.
TEST_F(KeysTest, SpaceHeldDownTogglesOnce) {
  Wave& wave = Playing();
  QWidget* slider = Child<QSlider>("SL_LENGTH");
  slider->setFocus();
  for (const bool repeat : {false, true, true}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
    QApplication::sendEvent(slider, &press);
  }
  EXPECT_EQ(wave.Device().Mode(), kModePaused);
}

TEST_F(KeysTest, TheElapsedTimeShowsUnderTheSlidersStart) {
  Wave& wave = Playing();
  auto* elapsed = Child<QLabel>("Label1");
  EXPECT_EQ(elapsed->text(), QStringLiteral("0:00"));
  wave.player().SeekTo(65'000);
  EXPECT_EQ(elapsed->text(), QStringLiteral("1:05"));
  EXPECT_EQ(Child<QLabel>("LBL_ENDTIME")->text(), QStringLiteral("1:30"));
}

}  // namespace
}  // namespace pelmaro
