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

// Items are compared by object name, so a test checks which entries stand in the menu and in what
// order without depending on their shown text.
class RecentMenuTest : public WindowTest {
 protected:
  // The File menu's items by object name, separators as "-".
  QStringList FileMenu() const {
    QStringList names;
    for (const QAction* action : Child<QMenu>("MNU_FILE")->actions()) {
      // A separator whose name begins with "MNU_R" keeps that name. So the one closing the recent
      // files reads "MNU_RECENT_SEP", while the one that is there without them reads "-".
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
  // With nothing played yet, neither a recent item nor the separator that belongs to them is in
  // the menu.
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_EXIT"}));

  wave_->player().OpenFile(first, "first.wav");
  wave_->player().OpenFile(second, "Rock & Roll.wav");
  // The numbered items stand between the two separators, the file opened last first: MNU_RECENT1
  // is second and MNU_RECENT2 is first.
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_RECENT1", "MNU_RECENT2",
                                     "MNU_RECENT_SEP", "MNU_EXIT"}));
  auto* newest = Child<QAction>("MNU_RECENT1");
  ASSERT_NE(newest, nullptr);
  // Qt reads a single "&" in an action's text as marking the access key and "&&" as a plain
  // ampersand. So "&1" makes 1 the key, and "Rock & Roll.wav" must come back with its ampersand
  // doubled.
  EXPECT_EQ(newest->text(), QString::fromStdString("&1 " + folder_ / "Rock && Roll.wav"));

  Child<QAction>("MNU_RECENT2")->trigger();
  EXPECT_EQ(wave_->Device().FileName(), first);
  EXPECT_EQ(wave_->Device().Mode(), kModePlaying);
  // Opening an item moves its file to the top, and the number goes with the place: the path that
  // was under "&2" is now under "&1".
  EXPECT_EQ(Child<QAction>("MNU_RECENT1")->text(), QString::fromStdString("&1 " + first));
}

// A long path is shortened in its middle, the file's name kept, so that the menu stays about as
// wide as the window; the tooltip shows it whole. A short one shows whole.
TEST_F(RecentMenuTest, ALongPathIsShortenedInItsMiddleAndShownWholeInTheTooltip) {
  std::filesystem::path deep = folder_.path();
  // Six nested folders of 36 characters each add over 200 characters to the path, enough to force
  // shortening, and each brings an ampersand that must still be doubled afterwards.
  for (int i = 0; i < 6; ++i) deep /= "a folder of R&B recordings, number " + std::to_string(i);
  std::filesystem::create_directories(deep);
  const std::string path = deep / "the last take.wav";
  const std::string near = folder_ / "near.wav";
  test::WriteWav(path, 20'000);
  test::WriteWav(near, 20'000);
  Start(path);
  // Opening a second file pushes the long path down to MNU_RECENT2 and leaves the short one at
  // MNU_RECENT1, so one menu shows both cases.
  wave_->player().OpenFile(near, "near.wav");
  wave_->show();
  auto* menu = Child<QMenu>("MNU_FILE");
  EXPECT_TRUE(menu->toolTipsVisible());
  auto* shortened = Child<QAction>("MNU_RECENT2");
  ASSERT_NE(shortened, nullptr);
  const QString text = shortened->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("&2 /"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("/the last take.wav"))) << text.toStdString();
  // U+2026 is the ellipsis that stands for the part left out.
  EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
  // Doubled ampersands are removed first, then mid(1) drops the one before the number: "&2 /R&&B"
  // becomes "&2 /RB", then "2 /RB". One still left would come from a pair cut in half or never
  // doubled.
  EXPECT_FALSE(QString(text).replace(QStringLiteral("&&"), QString()).mid(1).contains('&'))
      << "an ampersand of the path would be an access key: " << text.toStdString();
  // The tooltip is compared with the raw path, its ampersands single, unlike the item's text.
  EXPECT_EQ(shortened->toolTip(), QString::fromStdString(path));
  EXPECT_LE(menu->sizeHint().width(), wave_->width() * 3 / 2);
  // The lower bound catches a path shortened far more than the width requires.
  EXPECT_GE(menu->sizeHint().width(), wave_->width() / 2);

  auto* whole = Child<QAction>("MNU_RECENT1");
  EXPECT_EQ(whole->text(), QString::fromStdString("&1 " + near));
  EXPECT_EQ(whole->toolTip(), QString::fromStdString(near));
}

TEST_F(RecentMenuTest, AnItemWhoseFileHasGoneLeavesWithAWord) {
  const std::string kept = folder_ / "kept.wav";
  const std::string gone = folder_ / "gone.wav";
  test::WriteWav(kept, 20'000);
  test::WriteWav(gone, 20'000);
  Start(gone);
  wave_->player().OpenFile(kept, "kept.wav");
  // The file is removed only after both are in the list, so its item is still there to be
  // triggered.
  std::filesystem::remove(gone);
  MessageCatcher messages;
  Child<QAction>("MNU_RECENT2")->trigger();
  // This has to be an ASSERT, since front() on an empty vector is undefined.
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts().front(), RecentFileGoneText(gone, false));
  // The remaining file keeps its place, and the separator stays as long as one item is left.
  EXPECT_EQ(FileMenu(), (QStringList{"MNU_OPEN", "MNU_OPTIONS", "-", "MNU_RECENT1",
                                     "MNU_RECENT_SEP", "MNU_EXIT"}));
  // The failed choice must not disturb playback: the file opened before it is still loaded and
  // playing.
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
