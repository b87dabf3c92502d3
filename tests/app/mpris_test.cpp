#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/wave.h"
#include "device/damaged_wavs.h"
#include "device/mm_control.h"
#include "device/qt/qt_ui_loop.h"
#include "player/file_notices.h"
#include "player/player.h"
#include "settings/stored_layout.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/session_bus.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

// For the start or end of a client process and for the answer to a bus call.
constexpr int kProcessWaitMs = 15'000;
// Generous bounds for a device that plays in real time on a loaded machine.
constexpr int kSlackMs = 10'000;

// `playerctl metadata` as key and value.
std::map<QString, QString> Metadata() {
  // A line holds the player's name, the key and the value, parted by blanks: "pelmaro xesam:title
  // ding.wav" gives the key xesam:title and the value ding.wav. The value may hold blanks itself;
  // lines of another shape are skipped.
  std::map<QString, QString> entries;
  static const QRegularExpression line(QStringLiteral(R"(^\S+\s+(\S+)\s+(.*)$)"));
  for (const QString& text : test::Playerctl({QStringLiteral("metadata")}).split('\n')) {
    const QRegularExpressionMatch match = line.match(text);
    if (match.hasMatch()) entries[match.captured(1)] = match.captured(2).trimmed();
  }
  return entries;
}

// The window driven over its own session bus, as a desktop's sound menu or media keys drive it.
class MprisTest : public test::WindowTest {
 protected:
  // The window belongs to the base class and would outlive bus_ and messages_, which are destroyed
  // first; so it is closed here, while its bus still stands.
  ~MprisTest() override { wave_.reset(); }

  // A window playing the first of `names`, each a WAV of `length_ms` in one folder, once some of
  // it has been heard.
  Wave& Play(const std::vector<std::string>& names, std::int32_t length_ms = 60'000) {
    for (const std::string& name : names) test::WriteWav(folder_ / name, length_ms);
    Wave& wave = Start(folder_ / names.front());
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wave.Device().Position() > 0; }, kSlackMs))
        << "nothing of " << names.front() << " is heard";
    return wave;
  }

  // A property of the player interface, read through the bus by a client of the test's own.
  QVariant PlayerProperty(const char* name) {
    // A named connection apart from the window's, so the request really crosses the bus. It is
    // given up by the same name below, which lets the next call open it afresh.
    QDBusConnection client = QDBusConnection::connectToBus(bus_.address(), "mpris-test-client");
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.pelmaro"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(name);
    // A blocking call would hold up the very thread on which the window has to answer. The call is
    // sent without waiting, and qWaitFor runs the event loop until the reply is in.
    QDBusPendingCall call = client.asyncCall(get);
    const bool answered = QTest::qWaitFor([&] { return call.isFinished(); }, kProcessWaitMs);
    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
    // A timeout or an error reply fails the test and gives an invalid QVariant, which equals
    // neither true nor false.
    if (!answered || call.isError()) {
      ADD_FAILURE() << "reading " << name << ": " << call.error().message().toStdString();
      return {};
    }
    // Get wraps the property in a D-Bus variant, so the value has to be taken out of it once more.
    return call.reply().arguments().value(0).value<QDBusVariant>().variant();
  }

  QString PanelText(int number) const {
    return Child<QLabel>(qPrintable(QStringLiteral("Panel%1").arg(number)))->text();
  }

  // OpenUri called by a client in a process of its own.
  static test::ClientRun OpenUri(const QString& address) {
    return test::RunClient(QStringLiteral("dbus-send"),
                           {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=org.mpris.MediaPlayer2.pelmaro"),
                            QStringLiteral("/org/mpris/MediaPlayer2"),
                            QStringLiteral("org.mpris.MediaPlayer2.Player.OpenUri"),
                            QStringLiteral("string:") + address});
  }

  // Set up before a test's body runs, so the bus is there when the window starts.
  test::SessionBus bus_;
  test::MessageCatcher messages_;
};

TEST_F(MprisTest, ReportsThePlayingFileItsLengthAndItsStatus) {
  Play({"ding.wav"}, 20'000);

  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Playing");
  const std::map<QString, QString> metadata = Metadata();
  EXPECT_EQ(metadata.at(QStringLiteral("xesam:title")), "ding.wav");
  EXPECT_EQ(metadata.at(QStringLiteral("xesam:url")),
            QUrl::fromLocalFile(QString::fromStdString(folder_ / "ding.wav")).toString());
  // MPRIS counts in microseconds: 20,000 ms are 20,000,000.
  EXPECT_EQ(metadata.at(QStringLiteral("mpris:length")), "20000000");
  // The track id is a D-Bus object path, which playerctl prints in quotes; hence the quote before
  // the slash.
  EXPECT_TRUE(metadata.at(QStringLiteral("mpris:trackid")).startsWith("'/"));
  EXPECT_TRUE(messages_.texts().empty());
}

// The file's own title, artist and comment, cleaned, where it has them; its name is the title of a
// file without them.
TEST_F(MprisTest, TheMetadataCarriesTheFilesOwnTitleArtistAndComment) {
  const std::string bytes = test::Riff(
      test::Chunk("fmt ", test::PcmFormat()) +
      test::Chunk("LIST", "INFO" + test::Chunk("INAM", std::string("Morning\tBells\0", 14)) +
                              test::Chunk("IART", "Zo\xEB Caf\xE9", -1, false) +
                              test::Chunk("ICMT", "at \x1B[31mdawn")) +
      test::Chunk("data", std::string(10 * 8000 * 4, '\0')));
  test::WriteAll(folder_ / "a.wav", {bytes.begin(), bytes.end()});
  test::WriteWav(folder_ / "b.wav", 20'000);
  Start(folder_ / "a.wav");
  std::map<QString, QString> metadata = Metadata();
  EXPECT_EQ(metadata[QStringLiteral("xesam:title")], "Morning Bells");
  EXPECT_EQ(metadata[QStringLiteral("xesam:artist")], QString::fromUtf8("Zo\u00eb Caf\u00e9"));
  EXPECT_EQ(metadata[QStringLiteral("xesam:comment")], "at dawn");
  EXPECT_EQ(wave_->windowTitle(), QStringLiteral("Pelmaro - a.wav"));

  test::Playerctl({QStringLiteral("next")});
  metadata = Metadata();
  EXPECT_EQ(metadata[QStringLiteral("xesam:title")], "b.wav");
  EXPECT_FALSE(metadata.contains(QStringLiteral("xesam:artist")));
  EXPECT_FALSE(metadata.contains(QStringLiteral("xesam:comment")));
  EXPECT_TRUE(messages_.texts().empty());
}

// A command takes the way of its button: the device and the bar end as a click leaves them, and a
// command whose button is disabled does nothing, without a message.
struct TransportCase {
  const char* name;
  // Sent in this order to a window that is already playing.
  std::vector<const char*> commands;
  int mode;
  const char* status;
};
// googletest finds this by argument lookup and prints the case's name in messages in place of its
// raw bytes.
void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

class MprisTransportTest : public MprisTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(MprisTransportTest, EndsAsTheButtonsWould) {
  Wave& wave = Play({"ding.wav"});
  for (const char* command : GetParam().commands) test::Playerctl({QString::fromLatin1(command)});

  EXPECT_EQ(wave.Device().Mode(), GetParam().mode);
  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), GetParam().status);
  // Paused and stopped are one case for the checks below: no position updates, play enabled, pause
  // disabled.
  const bool playing = GetParam().mode == kModePlaying;
  // Tracking follows the play and pause requests, as after a click.
  EXPECT_EQ(wave.Device().UpdateInterval(), playing ? 500 : 0);
  EXPECT_EQ(Child<QPushButton>("BTN_PLAY")->isEnabled(), !playing);
  EXPECT_EQ(Child<QPushButton>("BTN_PAUSE")->isEnabled(), playing);
  // The text after << is evaluated on failure only, when the list holds at least one message;
  // front() is not reached on an empty list.
  EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MprisTransportTest,
    ::testing::Values(
        TransportCase{"PlayPausePauses", {"play-pause"}, kModePaused, "Paused"},
        TransportCase{
            "PlayPauseTwiceResumes", {"play-pause", "play-pause"}, kModePlaying, "Playing"},
        TransportCase{"PauseThenPlay", {"pause", "play"}, kModePlaying, "Playing"},
        // Stop keeps the place Play goes on from, which MPRIS calls Paused.
        TransportCase{"Stop", {"stop"}, kModeStopped, "Paused"},
        TransportCase{"PlayWhilePlaying", {"play"}, kModePlaying, "Playing"},
        TransportCase{"PauseWhileStopped", {"stop", "pause"}, kModeStopped, "Paused"},
        TransportCase{"PlayPauseWhenStopped", {"stop", "play-pause"}, kModePlaying, "Playing"}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return info.param.name; });

TEST_F(MprisTest, NextAndPreviousStepThroughTheFolderAsTheButtonsDo) {
  Wave& wave = Play({"a.wav", "b.wav", "c.wav"});
  const QString first_track = Metadata().at(QStringLiteral("mpris:trackid"));

  test::Playerctl({QStringLiteral("next")});
  EXPECT_EQ(wave.Device().FileName(), folder_ / "b.wav");
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_EQ(PanelText(1), " 2/3 ");
  std::map<QString, QString> metadata = Metadata();
  EXPECT_EQ(metadata.at(QStringLiteral("xesam:title")), "b.wav");
  EXPECT_NE(metadata.at(QStringLiteral("mpris:trackid")), first_track);

  test::Playerctl({QStringLiteral("previous")});
  EXPECT_EQ(wave.Device().FileName(), folder_ / "a.wav");
  EXPECT_EQ(PanelText(1), " 1/3 ");
  EXPECT_EQ(Metadata().at(QStringLiteral("xesam:title")), "a.wav");
  EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

// CanGoPrevious and CanGoNext are what the Playback menu offers: a step only where it opens
// another file. The buttons stay enabled at the folder's ends. A client that follows hears of
// each change.
TEST_F(MprisTest, EachEndOfTheFolderOffersOnlyTheStepAwayFromIt) {
  Wave& wave = Play({"a.wav", "b.wav", "c.wav"});
  QProcess monitor;
  monitor.start(QStringLiteral("gdbus"),
                {QStringLiteral("monitor"), QStringLiteral("--address"), bus_.address(),
                 QStringLiteral("--dest"), QStringLiteral("org.mpris.MediaPlayer2.pelmaro")});
  ASSERT_TRUE(monitor.waitForStarted(kProcessWaitMs));
  QString heard;
  // gdbus tells first that it watches the name, once its owner is known.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        heard += QString::fromUtf8(monitor.readAllStandardOutput());
        return heard.contains(QStringLiteral("owned by"));
      },
      kProcessWaitMs))
      << heard.toStdString();
  auto menu_offers = [&](const char* english) {
    auto* menu = Child<QMenu>("MNU_PLAYBACK");
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(QString::fromUtf8(english))) return action->isEnabled();
    }
    ADD_FAILURE() << "no item " << english;
    return false;
  };
  const struct {
    const char* file;
    bool previous;
    bool next;
    const char* step;  // to the next case's file
  } places[] = {
      {"a.wav", false, true, "next"},
      {"b.wav", true, true, "next"},
      {"c.wav", true, false, nullptr},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.file);
    ASSERT_EQ(wave.Device().FileName(), folder_ / place.file);
    EXPECT_EQ(PlayerProperty("CanGoPrevious"), QVariant(place.previous));
    EXPECT_EQ(PlayerProperty("CanGoNext"), QVariant(place.next));
    EXPECT_EQ(menu_offers("P&revious file"), place.previous);
    EXPECT_EQ(menu_offers("&Next file"), place.next);
    EXPECT_TRUE(Child<QPushButton>("BTN_PREV")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("BTN_NEXT")->isEnabled());
    if (place.step != nullptr) test::Playerctl({QString::fromLatin1(place.step)});
  }
  // The client reads CanGoNext at the last file and refuses, as the greyed item does.
  const test::ClientRun refused =
      test::RunClient(QStringLiteral("playerctl"),
                      {QStringLiteral("-p"), QStringLiteral("pelmaro"), QStringLiteral("next")});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_EQ(wave.Device().FileName(), folder_ / "c.wav");

  for (const char* change : {"'CanGoPrevious': <true>", "'CanGoNext': <false>"}) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          heard += QString::fromUtf8(monitor.readAllStandardOutput());
          return heard.contains(QString::fromLatin1(change));
        },
        kSlackMs))
        << "no PropertiesChanged with " << change << " in:\n"
        << heard.toStdString();
  }
  monitor.kill();
  monitor.waitForFinished(kProcessWaitMs);
  EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

TEST_F(MprisTest, AloneInItsFolderAFileOffersNoNeighbours) {
  Wave& wave = Play({"only.wav"});
  EXPECT_EQ(PlayerProperty("CanGoNext"), QVariant(false));
  EXPECT_EQ(PlayerProperty("CanGoPrevious"), QVariant(false));
  // The client reads CanGoNext and refuses.
  const test::ClientRun next =
      test::RunClient(QStringLiteral("playerctl"),
                      {QStringLiteral("-p"), QStringLiteral("pelmaro"), QStringLiteral("next")});
  // The refusal shows in the client's exit code, so the run's result is read here instead of its
  // output alone.
  EXPECT_NE(next.exit_code, 0);
  EXPECT_EQ(wave.Device().FileName(), folder_ / "only.wav");
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
}

// A seek is the slider's: the thumb goes there and playback goes on from there, also from a pause.
struct SeekCase {
  const char* name;
  bool paused_first;
};
void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.name; }

class MprisSeekTest : public MprisTest, public ::testing::WithParamInterface<SeekCase> {};

// Playback runs on while the clients are started and read, so the position cannot be compared
// exactly. It must lie between the target, less 10 ms, and the target plus the time passed since
// before the seek, plus 100 ms.
TEST_P(MprisSeekTest, PositionSeeksAsTheSliderDoes) {
  Wave& wave = Play({"ding.wav"});
  if (GetParam().paused_first) test::Playerctl({QStringLiteral("pause")});
  // Started before the command is sent, so it measures at least as long as the file can have
  // played since the seek.
  QElapsedTimer since_seek;
  since_seek.start();
  test::Playerctl({QStringLiteral("position"), QStringLiteral("2")});
  const double reported = test::Playerctl({QStringLiteral("position")}).toDouble();
  const std::int32_t heard = wave.Device().Position();
  // Taken after both readings, so it bounds both. If 300 ms have passed, the client may report up
  // to 2.4 seconds and the device up to 2400 ms.
  const qint64 elapsed = since_seek.elapsed();

  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_GE(reported, 1.99);
  EXPECT_LE(reported, 2.0 + elapsed / 1000.0 + 0.1);
  EXPECT_GE(heard, 1990);
  EXPECT_LE(heard, 2000 + elapsed + 100);
  EXPECT_GE(Child<QSlider>("SL_LENGTH")->value(), 1990);
  // Read after elapsed was fixed, so the time in between is not counted in it; the bound leaves
  // 600 ms instead of 100.
  EXPECT_LE(Child<QSlider>("SL_LENGTH")->value(), 2000 + elapsed + 600);
  // Position updates run again after a seek out of a pause, as the seek resumes playback.
  EXPECT_EQ(wave.Device().UpdateInterval(), 500);

  // Relative, back from where it stands.
  test::Playerctl({QStringLiteral("position"), QStringLiteral("1-")});
  // The timer still counts from the first seek. After t ms playback stands at about 2000 + t at
  // most, and one second back from there is 1000 + t; the lower bound is 2000 less 1000, with 10
  // ms to spare.
  EXPECT_GE(wave.Device().Position(), 990);
  EXPECT_LE(wave.Device().Position(), 1000 + since_seek.elapsed() + 100);
  EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

INSTANTIATE_TEST_SUITE_P(From, MprisSeekTest,
                         ::testing::Values(SeekCase{"Playing", false}, SeekCase{"Paused", true}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                           return info.param.name;
                         });

// While nothing plays, the position a client shows is where Play goes on from: the place Stop
// kept, or the start once the file has played to its end.
TEST_F(MprisTest, WhileNothingPlaysThePositionIsWherePlayGoesOn) {
  Wave& wave = Play({"long.wav", "short.wav"});
  test::Playerctl({QStringLiteral("position"), QStringLiteral("2")});
  test::Playerctl({QStringLiteral("stop")});
  ASSERT_EQ(wave.Device().Mode(), kModeStopped);
  const std::int32_t kept = wave.Device().Position();
  ASSERT_GE(kept, 1990);
  EXPECT_NEAR(test::Playerctl({QStringLiteral("position")}).toDouble(), kept / 1000.0, 0.001);
  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Paused");
  test::Playerctl({QStringLiteral("play")});
  ASSERT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_GE(wave.Device().Position(), kept);

  test::WriteWav(folder_ / "short.wav", 300);
  test::Playerctl({QStringLiteral("next")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return wave.Device().Mode() == kModeStopped; }, kSlackMs))
      << "the short file does not end";
  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Stopped");
  EXPECT_EQ(PlayerProperty("Position"), QVariant(qlonglong{0}));
  test::Playerctl({QStringLiteral("play")});
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_LT(wave.Device().Position(), 300);
  EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

// The file lasts 5 seconds and the place asked for is 6.
TEST_F(MprisTest, APlaceOutsideTheFileIsNoSeek) {
  Wave& wave = Play({"ding.wav"}, 5'000);
  test::Playerctl({QStringLiteral("pause")});
  // Paused, the position does not move by itself, so it can be compared exactly afterwards.
  const std::int32_t paused_at = wave.Device().Position();
  // playerctl sends these as SetPosition for the playing track.
  test::ClientRun beyond = test::RunClient(QStringLiteral("playerctl"),
                                           {QStringLiteral("-p"), QStringLiteral("pelmaro"),
                                            QStringLiteral("position"), QStringLiteral("6")});
  // The exit code is left open, since the client may take the ignored request for a success; what
  // counts is that it ends and that the player stays as it was.
  EXPECT_TRUE(beyond.finished);
  EXPECT_EQ(wave.Device().Mode(), kModePaused);
  EXPECT_EQ(wave.Device().Position(), paused_at);
}

// What a desktop's sound menu follows: a change made in the window itself, and the end of the
// file, reach a client that listens.
TEST_F(MprisTest, AClientThatFollowsHearsOfEveryChangeOfStatusAndFile) {
  // Short enough to wait for the end of b.wav, where the last status comes from.
  Wave& wave = Play({"a.wav", "b.wav"}, 1'500);
  QProcess follow;
  follow.start(QStringLiteral("playerctl"),
               {QStringLiteral("-p"), QStringLiteral("pelmaro"), QStringLiteral("--follow"),
                QStringLiteral("metadata"), QStringLiteral("--format"),
                QStringLiteral("{{status}} {{xesam:title}}")});
  ASSERT_TRUE(follow.waitForStarted(kProcessWaitMs));
  QString heard;
  // Adds the new output to what was heard before and looks for the whole line in all of it. A line
  // counts even if it came before the call, so the lines waited for must differ from one another.
  // The wait runs the event loop, through which the window tells the follower of its changes.
  auto hears = [&](const QString& line) {
    const bool found = QTest::qWaitFor(
        [&] {
          heard += QString::fromUtf8(follow.readAllStandardOutput());
          return heard.split('\n').contains(line);
        },
        kSlackMs);
    EXPECT_TRUE(found) << "the follower never printed \"" << line.toStdString()
                       << "\"; it printed:\n"
                       << heard.toStdString();
  };
  hears(QStringLiteral("Playing a.wav"));
  QTest::mouseClick(Child<QPushButton>("BTN_PAUSE"), Qt::LeftButton);
  hears(QStringLiteral("Paused a.wav"));
  QTest::mouseClick(Child<QPushButton>("BTN_NEXT"), Qt::LeftButton);
  hears(QStringLiteral("Playing b.wav"));
  // Playback runs to the end of the short file.
  hears(QStringLiteral("Stopped b.wav"));
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  // A following client does not end by itself; it is killed and then waited for, so that no
  // running process is left to the QProcess destructor.
  follow.kill();
  follow.waitForFinished(kProcessWaitMs);
}

// LoopStatus is the player's loop mode both ways: set over the bus, or with L in the window, which
// a follower hears of.
TEST_F(MprisTest, LoopStatusReadsAndSetsTheLoopModeAndTellsOfItsChanges) {
  // First the bus sets the mode and the player is asked, then the window's key sets it and the bus
  // is listened to.
  Wave& wave = Play({"a.wav", "b.wav"});
  EXPECT_EQ(test::Playerctl({QStringLiteral("loop")}), "None");
  const struct {
    const char* status;
    LoopMode mode;
  } cases[] = {
      {"Track", LoopMode::kTrack}, {"Playlist", LoopMode::kPlaylist}, {"None", LoopMode::kNone}};
  for (const auto& c : cases) {
    test::Playerctl({QStringLiteral("loop"), QString::fromLatin1(c.status)});
    EXPECT_EQ(wave.player().Loop(), c.mode) << c.status;
    EXPECT_EQ(test::Playerctl({QStringLiteral("loop")}), c.status);
  }
  // The last case put the mode back to None, so the device must not repeat either, and the key
  // below starts from there.
  EXPECT_FALSE(wave.Device().Loop());

  QProcess follow;
  follow.start(QStringLiteral("playerctl"), {QStringLiteral("-p"), QStringLiteral("pelmaro"),
                                             QStringLiteral("--follow"), QStringLiteral("loop")});
  ASSERT_TRUE(follow.waitForStarted(kProcessWaitMs));
  QString heard;
  const auto hears = [&](const QString& line) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          heard += QString::fromUtf8(follow.readAllStandardOutput());
          return heard.split('\n').contains(line);
        },
        kSlackMs))
        << "the follower printed:\n"
        << heard.toStdString();
  };
  // The first line shows that the follower is connected. Without this wait, the key could change
  // the mode before anyone listens.
  hears(QStringLiteral("None"));
  wave.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wave)) << "the window never became active";
  QTest::keyClick(&wave, Qt::Key_L);
  EXPECT_EQ(wave.player().Loop(), LoopMode::kTrack);
  // Repeating one file is done by the device itself, so its own flag must follow the mode.
  EXPECT_TRUE(wave.Device().Loop());
  hears(QStringLiteral("Track"));
  follow.kill();
  follow.waitForFinished(kProcessWaitMs);
}

// Volume reads and sets the window's volume, which the control and the store show; what is heard
// while muted is nothing, and a volume set over the bus is heard. Every change is told.
TEST_F(MprisTest, VolumeReadsAndSetsThePlayersVolumeAndTellsOfItsChanges) {
  Wave& wave = Play({"a.wav"});
  EXPECT_EQ(test::Playerctl({QStringLiteral("volume")}).toDouble(), 1.0);
  QProcess follow;
  follow.start(QStringLiteral("playerctl"), {QStringLiteral("-p"), QStringLiteral("pelmaro"),
                                             QStringLiteral("--follow"), QStringLiteral("volume")});
  ASSERT_TRUE(follow.waitForStarted(kProcessWaitMs));
  QString heard;
  const auto hears = [&](double volume) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          heard += QString::fromUtf8(follow.readAllStandardOutput());
          for (const QString& line : heard.split('\n')) {
            if (!line.isEmpty() && std::abs(line.toDouble() - volume) < 1e-6) return true;
          }
          return false;
        },
        kSlackMs))
        << "the follower printed:\n"
        << heard.toStdString();
  };
  // The bus counts from 0 to 1, the player in whole percent: 0.35 becomes 35. 1.5 is held at 100
  // percent and reads back as 1.0.
  const struct {
    const char* set;
    double reads;
    Volume volume;
  } cases[] = {{"0.2", 0.2, {20, false}}, {"1.5", 1.0, {100, false}}, {"0.35", 0.35, {35, false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    test::Playerctl({QStringLiteral("volume"), QString::fromLatin1(c.set)});
    EXPECT_NEAR(test::Playerctl({QStringLiteral("volume")}).toDouble(), c.reads, 1e-6);
    EXPECT_EQ(wave.Device().CurrentVolume(), c.volume);
    EXPECT_EQ(Child<QSlider>("SL_VOLUME")->value(), c.volume.percent);
    hears(c.reads);
  }
  wave.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wave)) << "the window never became active";
  QTest::keyClick(&wave, Qt::Key_M);
  // Muting keeps the 35 percent set last, but the bus reads what is heard, which is 0.
  EXPECT_EQ(PlayerProperty("Volume").toDouble(), 0.0);
  hears(0.0);
  test::Playerctl({QStringLiteral("volume"), QStringLiteral("0.5")});
  // Setting a volume over the bus lifts the mute: from 35 percent muted to 50 percent heard.
  EXPECT_EQ(wave.Device().CurrentVolume(), (Volume{50, false}));
  follow.kill();
  follow.waitForFinished(kProcessWaitMs);
  // Kept for the next start.
  Play({"a.wav"});
  EXPECT_NEAR(test::Playerctl({QStringLiteral("volume")}).toDouble(), 0.5, 1e-6);
}

// A URI handed over the bus opens as a dropped file does: a local WAV plays, a damaged one is told
// and the window stays, and anything else is refused with an error while playback goes on.
TEST_F(MprisTest, OpenUriOpensALocalWavAsADropDoes) {
  Wave& wave = Play({"ding.wav", "other.wav"});
  test::WriteBytes(folder_ / "damaged.wav", 3000);
  test::WriteBytes(folder_ / "notes.txt", 100);
  const auto uri = [this](const std::string& name) {
    return QUrl::fromLocalFile(QString::fromStdString(folder_ / name)).toString();
  };
  const auto open = [this](const QString& address) { return OpenUri(address); };
  for (const QString& refused :
       {uri("notes.txt"), QStringLiteral("https://example.org/x.wav"), QStringLiteral("x.wav")}) {
    SCOPED_TRACE(refused.toStdString());
    const test::ClientRun run = open(refused);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("NotSupported"))) << run.err.toStdString();
    EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Playing");
    EXPECT_EQ(wave.Device().FileName(), folder_ / "ding.wav");
  }

  EXPECT_EQ(open(uri("other.wav")).exit_code, 0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return wave.Device().FileName() == folder_ / "other.wav"; }, kSlackMs));
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_EQ(wave.windowTitle(), "Pelmaro - other.wav");

  // The call is answered before the box comes up.
  EXPECT_EQ(open(uri("damaged.wav")).exit_code, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.texts().empty(); }, kSlackMs));
  EXPECT_EQ(messages_.texts(),
            std::vector<std::string>{
                UnplayableText(folder_ / "damaged.wav", DeviceErrorText(kErrInvalidFile), false)});
  EXPECT_TRUE(wave.isVisible());
  EXPECT_EQ(PanelText(3), "Not playable: damaged.wav");
  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Stopped");
  messages_.clear();
}

// The refusal's words are in the interface's language, as the window's are.
TEST_F(MprisTest, ARefusedUriIsToldInTheInterfacesLanguage) {
  const struct {
    bool german;
    const char* told;
  } cases[] = {
      {false, "NotSupported: Pelmaro opens local WAV files"},
      {true, "NotSupported: Pelmaro \u00f6ffnet lokale WAV-Dateien"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    ASSERT_EQ(home_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    home_.store().SetValue(kInitializeKey, kLanguageValue, std::int32_t{c.german ? -1 : 0},
                           HKEY_CURRENT_USER, REG_DWORD);
    Start();
    ASSERT_EQ(state_.German, c.german);
    const test::ClientRun run = OpenUri(QStringLiteral("https://example.org/x.wav"));
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.told))) << run.err.toStdString();
  }
}

// Next over the bus onto a file that does not play: the same box as the button's, naming it.
TEST_F(MprisTest, NextOntoADamagedFileNamesItAndTheWindowStays) {
  Wave& wave = Play({"a.wav", "c.wav"});
  test::WriteBytes(folder_ / "b.wav", 3000);
  wave.player().OpenFile(folder_ / "a.wav", "a.wav");  // lists b.wav too
  test::Playerctl({QStringLiteral("next")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.texts().empty(); }, kSlackMs));
  EXPECT_EQ(messages_.texts(), std::vector<std::string>{UnplayableText(
                                   folder_ / "b.wav", DeviceErrorText(kErrInvalidFile), false)});
  EXPECT_TRUE(wave.isVisible());
  EXPECT_EQ(PanelText(3), "Not playable: b.wav");
  messages_.clear();
  test::Playerctl({QStringLiteral("next")});
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return wave.Device().FileName() == folder_ / "c.wav"; }, kSlackMs));
  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Playing");
}

// A call whose step ends in a box is answered before it: the client returns at once, while the box
// stays up for the user, naming the file. The box is answered only once the client has ended.
TEST_F(MprisTest, ACallWhoseStepEndsInABoxIsAnsweredFirst) {
  const std::string lock = home_.store_path() + ".lock";
  const struct {
    const char* name;
    const char* start;  // beside a.wav or c.wav, with the damaged b.wav between them
    QStringList command;
    std::string box;
  } cases[] = {
      {"next onto a damaged file",
       "a.wav",
       {QStringLiteral("next")},
       UnplayableText(folder_ / "b.wav", DeviceErrorText(kErrInvalidFile), false)},
      {"previous onto a damaged file",
       "c.wav",
       {QStringLiteral("previous")},
       UnplayableText(folder_ / "b.wav", DeviceErrorText(kErrInvalidFile), false)},
      {"a seek past the end, onto a damaged file",
       "a.wav",
       {QStringLiteral("position"), QStringLiteral("100+")},
       UnplayableText(folder_ / "b.wav", DeviceErrorText(kErrInvalidFile), false)},
      // A folder where the store's lock belongs.
      {"a volume that cannot be kept",
       "a.wav",
       {QStringLiteral("volume"), QStringLiteral("0.5")},
       "Error: 1016\nPelmaro could not save its settings (" + lock +
           ": Is a directory). The change is not kept."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string other = std::string(c.start) == "a.wav" ? "c.wav" : "a.wav";
    Wave& wave = Play({c.start, other});
    test::WriteBytes(folder_ / "b.wav", 3000);
    wave.player().OpenFile(folder_ / c.start, c.start);  // lists b.wav too
    const bool settings_fail = c.box.find(lock) != std::string::npos;
    if (settings_fail) {
      std::filesystem::remove(lock);
      std::filesystem::create_directory(lock);
    }

    QProcess client;
    messages_.HoldWhile([&client] { return client.state() != QProcess::NotRunning; });
    client.start(QStringLiteral("playerctl"),
                 QStringList{QStringLiteral("-p"), QStringLiteral("pelmaro")} + c.command);
    ASSERT_TRUE(client.waitForStarted(kProcessWaitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, kProcessWaitMs))
        << "playerctl " << c.command.join(' ').toStdString() << " did not return";
    messages_.HoldWhile({});
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.texts().empty(); }, kSlackMs));
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{c.box});
    EXPECT_TRUE(wave.isVisible());
    messages_.clear();
    if (settings_fail) std::filesystem::remove(lock);
  }
}

TEST_F(MprisTest, QuitClosesTheWindow) {
  Wave& wave = Play({"ding.wav"});
  const test::ClientRun run = test::RunClient(
      QStringLiteral("dbus-send"),
      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
       QStringLiteral("--dest=org.mpris.MediaPlayer2.pelmaro"),
       QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("org.mpris.MediaPlayer2.Quit")});
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
  // The reply to Quit may arrive before the window has closed, so the closing is waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !wave.isVisible(); }, kSlackMs));
}

// Without a bus, with one that cannot be reached, or with one that refuses the name, the window
// plays as before and says nothing.
TEST(MprisOffTest, WithoutABusOrItsNameTheWindowPlaysAsBefore) {
  // A plain test without the fixture, whose own bus would stand in the way of the first two cases.
  test::TestApplication();
  test::SettingsHome home;
  test::TempDir folder;
  QtUiLoop loop;
  test::MessageCatcher messages;
  test::WriteWav(folder / "ding.wav", 20'000);
  // Each call makes a window with a state of its own and destroys it at the end. A position above
  // 0 shows that playback really advances, not just that the mode says so.
  auto play = [&](const char* bus) {
    ProgramState state;
    Wave wave(state, home.store(), loop);
    wave.StartUp(folder / "ding.wav");
    wave.show();
    EXPECT_EQ(wave.Device().Mode(), kModePlaying) << bus;
    EXPECT_TRUE(QTest::qWaitFor([&] { return wave.Device().Position() > 0; }, kSlackMs)) << bus;
  };

  // The three cases in turn: no address at all, an address whose socket does not exist, and a
  // working bus on which another window already has the name.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  play("none");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray::fromStdString(folder / "none"));
  play("unreachable");
  {
    // Declared before the holder, so the bus outlives the window that is connected to it.
    test::SessionBus bus;
    ProgramState holder_state;
    Wave holder(holder_state, home.store(), loop);  // idle, holding the name
    holder.StartUp("");
    play("name taken");
    // The client reaches the idle holder, so the name stayed with it while the second window
    // played.
    EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Stopped");
  }
  EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
}

// Next as fast as the event loop takes it, by each way a user has: the access key of the button,
// a click on it, and the command over the bus. Every file of the walk names itself and its frame in
// every sample (left the file, right the frame), and SDL's disk output writes what was played.
enum class NextBy { kAccessKey, kClick, kBus };
struct WalkCase {
  const char* name;
  NextBy by;
};
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class FastWalkTest : public MprisTest, public ::testing::WithParamInterface<WalkCase> {
 protected:
  static constexpr int kRate = 48'000;
  // Half a second, 24,000 frames. The highest frame number written, 24,000, still fits in a short,
  // whose limit is 32,767.
  static constexpr int kFrames = kRate / 2;

  FastWalkTest() {
    // The members are initialized before this body runs, so heard_path_ is ready; the window
    // starts later, in the test's body, and finds both variables set.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", heard_path_.c_str(), 1);
  }
  // The next case finds the silent output of the tests' main.
  ~FastWalkTest() override {
    // The window goes first, while the directory with its output file still exists and before the
    // driver is switched back.
    wave_.reset();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
  }

  // Counting from 100 keeps the numbers at three digits, so that order by name is order by number.
  // Counted from 0, walk10 would come before walk2.
  static std::string Name(int file) { return "walk" + std::to_string(100 + file) + ".wav"; }

  void WriteFiles(int count) {
    for (int file = 0; file < count; ++file) {
      std::vector<short> samples(2 * kFrames);
      for (int f = 0; f < kFrames; ++f) {
        // Both channels count from 1, so no written frame is 0 on both sides and silence can be
        // told from sound.
        samples[2 * f] = static_cast<short>(1 + file);
        samples[2 * f + 1] = static_cast<short>(1 + f);
      }
      test::WritePcm16(folder_ / Name(file), kRate, 2, samples);
    }
  }

  // `steps` times Next, each sent before the window has handled the last.
  void NextTimes(int steps) {
    switch (GetParam().by) {
      case NextBy::kAccessKey:
        wave_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wave_.get())) << "the window never became active";
        for (int i = 0; i < steps; ++i) QTest::keyClick(wave_.get(), Qt::Key_N, Qt::AltModifier);
        break;
      case NextBy::kClick:
        for (int i = 0; i < steps; ++i) {
          QTest::mouseClick(Child<QPushButton>("BTN_NEXT"), Qt::LeftButton);
        }
        break;
      case NextBy::kBus: {
        const QString client_name = QStringLiteral("walk-client");
        QDBusConnection client = QDBusConnection::connectToBus(bus_.address(), client_name);
        std::vector<QDBusPendingCall> calls;
        calls.reserve(static_cast<std::size_t>(steps));
        for (int i = 0; i < steps; ++i) {
          calls.push_back(client.asyncCall(QDBusMessage::createMethodCall(
              QStringLiteral("org.mpris.MediaPlayer2.pelmaro"),
              QStringLiteral("/org/mpris/MediaPlayer2"),
              QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Next"))));
        }
        const bool answered = QTest::qWaitFor(
            [&] {
              return std::ranges::all_of(calls, [](const auto& c) { return c.isFinished(); });
            },
            kProcessWaitMs);
        EXPECT_TRUE(answered) << "not every Next was answered";
        for (const QDBusPendingCall& call : calls) {
          EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
        }
        // Each step was queued before its answer went out, and the bus's thread may tell of the
        // last answer before the window has taken the steps: they are taken now.
        QCoreApplication::sendPostedEvents();
        QDBusConnection::disconnectFromBus(client_name);
        break;
      }
    }
  }

  test::TempDir heard_dir_;
  std::string heard_path_ = heard_dir_ / "heard.raw";
};

// 32 files and 30 steps: the walk ends on walk130.wav, entry 31 of 32. One more file follows, so a
// step too many would show in the title and the panel instead of being swallowed at the folder's
// end.
TEST_P(FastWalkTest, EndsOnTheLastFileAndPlaysNothingOfTheOthersAfterIt) {
  constexpr int kSteps = 30;
  WriteFiles(kSteps + 2);
  Wave& wave = Start(folder_ / Name(0));
  ASSERT_EQ(wave.Device().Mode(), kModePlaying);
  NextTimes(kSteps);

  EXPECT_EQ(wave.windowTitle(), QStringLiteral("Pelmaro - %1").arg(Name(kSteps).c_str()));
  EXPECT_EQ(PanelText(1), QStringLiteral(" %1/%2 ").arg(kSteps + 1).arg(kSteps + 2));
  EXPECT_EQ(wave.Device().FileName(), folder_ / Name(kSteps));
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  // Lets the last file play for 200 ms, which the check of the recorded frames counts on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wave.Device().Position() >= 200; }, kSlackMs))
      << "the last file does not play on: " << wave.Device().Position() << " ms";
  // Closing ends the output's file.
  wave.Device().SetCommand("Close");

  const std::vector<std::uint8_t> bytes = test::ReadAll(heard_path_);
  // A frame is 4 bytes, two for the left and two for the right channel; an incomplete frame at the
  // end is dropped.
  std::vector<std::pair<short, short>> frames(bytes.size() / 4);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::memcpy(&frames[i].first, &bytes[4 * i], 2);
    std::memcpy(&frames[i].second, &bytes[4 * i + 2], 2);
  }
  // The left sample is the file's number plus 1, so the last file, number 30, is the one that
  // carries 31.
  const auto first =
      std::ranges::find_if(frames, [](const auto& frame) { return frame.first == 1 + kSteps; });
  ASSERT_NE(first, frames.end()) << "nothing of the last file was played";
  // From the last file's first frame on: that file alone, from its start, frame after frame.
  short expected = 1;
  for (auto frame = first; frame != frames.end(); ++frame) {
    // Silence that the output put in is passed over without counting, so a gap is allowed but a
    // lost, repeated or foreign frame is not.
    if (frame->first == 0 && frame->second == 0) continue;
    ASSERT_EQ(frame->first, 1 + kSteps)
        << "a frame of file " << frame->first - 1 << " played after the last file began, "
        << (frame - first) << " frames in";
    ASSERT_EQ(frame->second, expected) << (frame - first) << " frames in";
    ++expected;
  }
  // The count starts at 1, so 9601 means 9600 frames, which are 200 ms at 48,000 a second.
  EXPECT_GE(expected, 1 + kRate / 5) << "less than the 200 ms played was written";
  EXPECT_TRUE(messages_.texts().empty()) << messages_.texts().front();
}

INSTANTIATE_TEST_SUITE_P(Ways, FastWalkTest,
                         ::testing::Values(WalkCase{"AccessKey", NextBy::kAccessKey},
                                           WalkCase{"Click", NextBy::kClick},
                                           WalkCase{"Bus", NextBy::kBus}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace pelmaro
