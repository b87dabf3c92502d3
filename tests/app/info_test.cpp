// The file's details on the real window: tooltip and accessible description of the length label
// and the size panel, in the window's language.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QTest>

#include "app/wave.h"
#include "device/damaged_wavs.h"
#include "device/mm_control.h"
#include "player/player.h"
#include "support/device_fixtures.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

using test::WindowTest;

TEST_F(WindowTest, TheLengthLabelAndTheSizePanelCarryTheFilesDetailsInItsLanguage) {
  const std::string path = folder_ / "marked.wav";
  test::WriteCountingWithChunks(path, 48000, 24000, {true, {1200, 6000}, {{4800, 9600}}, true});
  Start(path);
  auto* length = Child<QLabel>("LBL_ENDTIME");
  auto* size = Child<QLabel>("Panel2");
  ASSERT_TRUE(length != nullptr && size != nullptr);
  const QString english = QString::fromUtf8(
      "48,000 Hz, 32-bit IEEE float, 1 channel\n"
      "Duration: 0:00.500 (24,000 frames)\n"
      "Description: Kick, dry\n"
      "Originator: Pelmaro tests\n"
      "Date: 2024-05-17 09:30:00\n"
      "Cue points: 2\n"
      "Sampler loop: 0:00.100 \u2013 0:00.200\n"
      "Peak level: -2.4 dBFS");
  for (QLabel* label : {length, size}) {
    EXPECT_EQ(label->toolTip(), english) << label->objectName().toStdString();
    EXPECT_EQ(label->accessibleDescription(), english);
  }

  // What the options dialog does when the language changes.
  state_.German = true;
  wave_->player().ApplyCaptions();
  for (QLabel* label : {length, size}) {
    EXPECT_TRUE(label->toolTip().startsWith(QString::fromUtf8("48.000 Hz, 32 Bit IEEE float")));
    EXPECT_TRUE(label->toolTip().contains(QString::fromUtf8("Cue-Punkte: 2")));
    EXPECT_EQ(label->accessibleDescription(), label->toolTip());
  }
}

// The file's own title and artist head the details; the caption stays the file's name.
TEST_F(WindowTest, TheDetailsShowTheFilesOwnTextsCleanWhileTheCaptionKeepsItsName) {
  const std::string path = folder_ / "bells.wav";
  const std::string bytes =
      test::Riff(test::Chunk("fmt ", test::PcmFormat()) +
                 test::Chunk("LIST", "INFO" + test::Chunk("IART", "Zo\xEB Caf\xE9", -1, false) +
                                         test::Chunk("INAM", std::string("Morning\tBells\0", 14)) +
                                         test::Chunk("ICMT", "\x1B[31mdawn\x1B[0m")) +
                 test::Chunk("data", test::DamagedSound()));
  test::WriteAll(path, {bytes.begin(), bytes.end()});
  Start(path);
  const QString expected = QString::fromUtf8(
      "Title: Morning Bells\n"
      "Artist: Zo\u00eb Caf\u00e9\n"
      "8,000 Hz, 16-bit PCM, 2 channels\n"
      "Duration: 0:00.100 (800 frames)\n"
      "Comment: dawn");
  for (const char* name : {"LBL_ENDTIME", "Panel2"}) {
    auto* label = Child<QLabel>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolTip(), expected) << name;
    EXPECT_EQ(label->accessibleDescription(), expected) << name;
  }
  EXPECT_EQ(wave_->windowTitle(), QStringLiteral("Pelmaro - bells.wav"));
}

// Ctrl+Right and Ctrl+Left on the window step through the cue points; L cycles the loop mode,
// which the status bar's third panel shows, and no tooltip a hover would overwrite.
TEST_F(WindowTest, TheWindowsKeysStepThroughCuePointsAndCycleTheLoop) {
  const std::string path = folder_ / "cues.wav";
  test::WriteCountingWithChunks(path, 8000, 80000, {false, {16000, 40000}, std::nullopt, false});
  Start(path);
  auto* slider = Child<QSlider>("SL_LENGTH");
  ASSERT_NE(slider, nullptr);
  // The window's shortcuts work in its active window.
  wave_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wave_.get())) << "the window never became active";
  QTest::keyClick(wave_.get(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(slider->value(), 2000);
  QTest::keyClick(wave_.get(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(slider->value(), 5000);
  QTest::keyClick(wave_.get(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(slider->value(), 2000);
  EXPECT_EQ(wave_->Device().Mode(), kModePlaying);

  auto* mode = Child<QLabel>("Panel3");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->text(), QString());
  QTest::keyClick(wave_.get(), Qt::Key_L);
  EXPECT_EQ(mode->text(), QStringLiteral("Loop: this file"));
  EXPECT_EQ(slider->toolTip(), QString());
}

}  // namespace
}  // namespace pelmaro
