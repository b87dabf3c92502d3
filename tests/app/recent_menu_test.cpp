// File's list of the files played last on the real window: where it stands in the menu, what its
// items open, and the word for one whose file has gone.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "app/wave.h"
#include "device/mm_control.h"
#include "player/file_notices.h"
#include "player/player.h"
#include "player/recent_files.h"
#include "support/fixtures.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

using test::MessageCatcher;
using test::WindowTest;

class RecentMenuTest : public WindowTest {
 protected:
  // The File menu's items by object name, separators as "-".
  QStringList FileMenu() const {
    QStringList names;
    for (const QAction* action : Child<QMenu>("MNU_FILE")->actions()) {
      names << (action->isSeparator() && !action->objectName().startsWith(QLatin1String("MNU_R"))
                    ? QStringLiteral("-")
                    : action->objectName());
    }
    return names;
  }
};

TEST_F(RecentMenuTest, TheFilesPlayedStandInFileAndOpenFromThere) {
  const std::string first = folder_ / "first.wav";
  const std::string second = folder_ / "Rock & Roll.wav";
  test::WriteWav(first, 20'000);
  test::WriteWav(second, 20'000);
  Start();
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_EXIT"}));

  wave_->player().OpenFile(first, "first.wav");
  wave_->player().OpenFile(second, "Rock & Roll.wav");
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_RECENT1", "MNU_RECENT2",
                                     "MNU_RECENT_SEP", "MNU_EXIT"}));
  auto* newest = Child<QAction>("MNU_RECENT1");
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->text(), QString::fromStdString("&1 " + folder_ / "Rock && Roll.wav"));

  Child<QAction>("MNU_RECENT2")->trigger();
  EXPECT_EQ(wave_->Device().FileName(), first);
  EXPECT_EQ(wave_->Device().Mode(), kModePlaying);
  EXPECT_EQ(Child<QAction>("MNU_RECENT1")->text(), QString::fromStdString("&1 " + first));
}

TEST_F(RecentMenuTest, AnItemWhoseFileHasGoneLeavesWithAWord) {
  const std::string kept = folder_ / "kept.wav";
  const std::string gone = folder_ / "gone.wav";
  test::WriteWav(kept, 20'000);
  test::WriteWav(gone, 20'000);
  Start(gone);
  wave_->player().OpenFile(kept, "kept.wav");
  std::filesystem::remove(gone);
  MessageCatcher messages;
  Child<QAction>("MNU_RECENT2")->trigger();
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts().front(), RecentFileGoneText(gone, false));
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_RECENT1",
                                     "MNU_RECENT_SEP", "MNU_EXIT"}));
  EXPECT_EQ(wave_->Device().FileName(), kept);
  EXPECT_EQ(wave_->Device().Mode(), kModePlaying);
}

// A file that is still there but no longer plays stays in the list; the window says so and stays.
TEST_F(RecentMenuTest, AnItemWhoseFileIsDamagedIsToldAndTheWindowStays) {
  const std::string playing = folder_ / "playing.wav";
  const std::string spoilt = folder_ / "spoilt.wav";
  test::WriteWav(playing, 20'000);
  test::WriteWav(spoilt, 20'000);
  Start(spoilt);
  wave_->player().OpenFile(playing, "playing.wav");
  test::WriteBytes(spoilt, 3000);
  MessageCatcher messages;
  Child<QAction>("MNU_RECENT2")->trigger();
  EXPECT_EQ(messages.texts(), std::vector<std::string>{
                                  UnplayableText(spoilt, DeviceErrorText(kErrInvalidFile), false)});
  EXPECT_TRUE(wave_->isVisible());
  EXPECT_FALSE(wave_->ClosedByFailure());
  EXPECT_EQ(wave_->windowTitle(), "Pelmaro - spoilt.wav");
  EXPECT_EQ(Child<QLabel>("Panel3")->text(), "Not playable: spoilt.wav");
  EXPECT_EQ(wave_->Device().Mode(), kModeNotReady);
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_RECENT1", "MNU_RECENT2",
                                     "MNU_RECENT_SEP", "MNU_EXIT"}));
}

}  // namespace
}  // namespace pelmaro
