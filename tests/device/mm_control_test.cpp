/*
 * Drives an MMControl by its text commands and button clicks against small WAV files and checks
 * the modes, error numbers, positions and callbacks that come back. Sound runs in real time on
 * SDL's own side, while the file's end and the status updates reach the device only when a test
 * pumps the loop. A typical case writes a file, sets its name, sends Open and Play, pumps until a
 * condition holds and then reads the device. The order matters: the file name comes before Open,
 * and From comes before the Play it is meant for.
 */
#include "device/mm_control.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

// The device on SDL's silent real-time output, driven by a hand-pumped loop.
class MMControlTest : public ::testing::Test {
 protected:
  // The members, the device among them, are built before this body runs. That is early enough
  // because the driver is looked up at Open. The 1 overwrites whatever value an earlier test left
  // behind.
  MMControlTest() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  // Mono 16-bit, so a file lasts frames * 1000 / rate milliseconds: 80'000 frames at the default
  // 8000 Hz are 10 seconds.
  std::string Wav(const std::string& name, int frames, int rate = 8000) {
    std::string path = dir_ / name;
    test::WriteSignal(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, frames);
    return path;
  }

  void Open(const std::string& path) {
    device_.SetFileName(path);
    device_.SetCommand("Open");
  }

  // Turns the exception into its number so that tables can compare it; 0 means the command raised
  // nothing. An exception of another type is not caught and fails the test.
  int CommandError(const std::string& command) {
    try {
      device_.SetCommand(command);
    } catch (const DeviceError& error) {
      return error.number();
    }
    return 0;
  }

  // Waits only for the mode to leave Playing, so a paused or closed device satisfies it too;
  // callers that care which mode follows check it themselves. False means the loop gave up
  // waiting.
  bool RunToEnd() {
    return loop_.RunUntil([&] { return device_.Mode() != kModePlaying; });
  }

  // The order of these members is needed: the device holds on to the loop and may have a file of
  // the folder open, so it is declared last and destroyed first.
  test::TempDir dir_;
  test::TestUiLoop loop_;
  MMControl device_{loop_};
};

TEST_F(MMControlTest, CommandsMoveThroughTheModesInAnyLetterCase) {
  // Ten seconds of sound, far longer than the steps below take, so the file's end cannot add a
  // mode change of its own.
  Open(Wav("a.wav", 80'000));
  std::vector<int> changes;
  // Set after Open, so the change to Stopped is not recorded. The handler reads Mode itself, which
  // therefore has to hold the new mode already when the callback is raised.
  device_.ModeChange = [&] { changes.push_back(device_.Mode()); };
  EXPECT_EQ(device_.Mode(), kModeStopped);
  EXPECT_EQ(device_.Length(), 10'000);
  EXPECT_EQ(device_.Position(), 0);

  // Some steps ask for the mode the device is already in. They must raise no error and no
  // ModeChange, which is why ten steps leave only six changes.
  const struct {
    const char* command;
    int mode;
  } steps[] = {{"play", kModePlaying},  {"PAUSE", kModePaused}, {"Pause", kModePaused},
               {"Play", kModePlaying},  {"STOP", kModeStopped}, {"stop", kModeStopped},
               {"pLaY", kModePlaying},  {"Play", kModePlaying}, {"Close", kModeNotReady},
               {"close", kModeNotReady}};
  for (const auto& step : steps) {
    device_.SetCommand(step.command);
    EXPECT_EQ(device_.Mode(), step.mode) << step.command;
  }
  EXPECT_EQ(changes, (std::vector<int>{kModePlaying, kModePaused, kModePlaying, kModeStopped,
                                       kModePlaying, kModeNotReady}));
  EXPECT_EQ(device_.Length(), 0);
  EXPECT_EQ(device_.Position(), 0);
}

TEST_F(MMControlTest, CommandsTheStateDoesNotAllowRaiseTheirNumbers) {
  const std::string path = Wav("a.wav", 8'000);
  for (const char* command : {"Play", "Pause", "Stop"}) {
    EXPECT_EQ(CommandError(command), kErrDeviceNotOpen) << command;
  }
  // Unlike the three commands above, Close is allowed with nothing open. Open fails here because
  // no file name has been set yet.
  EXPECT_EQ(CommandError("Close"), 0);
  EXPECT_EQ(CommandError("Open"), kErrInvalidFilename);

  // Setting an unsuitable type raises nothing by itself; the error comes at Open, and setting the
  // right type afterwards is enough to recover.
  device_.SetDeviceType("CDAudio");
  device_.SetFileName(path);
  EXPECT_EQ(CommandError("Open"), kErrInvalidDeviceId);
  device_.SetDeviceType("waveaudio");
  Open(path);
  EXPECT_EQ(CommandError("Open"), kErrUnsupportedFunction);
  EXPECT_EQ(CommandError("Pause"), kErrUnsupportedFunction);  // nothing plays
  EXPECT_EQ(CommandError("Rewind"), kErrUnsupportedFunction);
  // Letter case is ignored but blanks are not: the trailing space makes this an unknown command.
  EXPECT_EQ(CommandError("Play "), kErrUnsupportedFunction);
  EXPECT_THROW(device_.SetTimeFormat(2), DeviceError);
  // The refused calls above must leave the open file as it was, with its mode and name unchanged.
  EXPECT_EQ(device_.Mode(), kModeStopped);
  EXPECT_EQ(device_.FileName(), path);
}

TEST_F(MMControlTest, FilesItCannotPlayFailWithTheirOwnNumbersAndLeaveNothingOpen) {
  const std::string text = dir_ / "text.wav";
  test::WriteBytes(text, 5000);
  const std::string aiff = dir_ / "aiff.wav";
  test::WriteSignal(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, 800);
  const std::string flac = dir_ / "flac.wav";
  test::WriteSignal(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 800);
  const std::string many = dir_ / "nine.wav";
  // Nine channels make a well-formed WAV, so the refusal is about the format and not about an
  // invalid file.
  test::WriteSignal(many, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 8000, 9, 800);
  const std::string empty = dir_ / "empty.wav";
  test::WriteBytes(empty, 0);
  const std::string header_only = dir_ / "cut.wav";
  auto bytes = test::ReadAll(Wav("whole.wav", 800));
  // 30 bytes end inside the format chunk, whose fields run up to byte 36, so the header itself is
  // incomplete and not just the sound data.
  bytes.resize(30);
  test::WriteAll(header_only, bytes);
  const std::string folder = dir_ / "folder.wav";
  std::filesystem::create_directory(folder);
  // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer,
  // and the test would hang instead of failing.
  const std::string fifo = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A good file with one field of its header spoilt.
  const std::vector<std::uint8_t> good = test::ReadAll(Wav("whole.wav", 800));
  // Overwrites the given number of bytes at the offset, lowest byte first as WAV stores them: 300
  // in two bytes becomes 2C 01. Each call starts from a fresh copy, so a file has just one spoilt
  // field.
  auto patched = [&](const char* name, std::size_t offset, std::uint32_t value, int bytes) {
    std::vector<std::uint8_t> copy = good;
    for (int i = 0; i < bytes; ++i) copy[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    test::WriteAll(dir_ / name, copy);
    return dir_ / name;
  };
  const std::string locked = Wav("locked.wav", 800);
  chmod(locked.c_str(), 0);

  // The path below x.wav leads through a plain file instead of a folder. The system reports that
  // differently from a missing name, yet the device must give the same number for both.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir_ / "gone.wav", kErrFileNotFound},
      {dir_ / "gone/a.wav", kErrFileNotFound},
      {Wav("x.wav", 10) + "/a.wav", kErrFileNotFound},
      {text, kErrInvalidFile},
      {aiff, kErrInvalidFile},
      {flac, kErrInvalidFile},
      {empty, kErrInvalidFile},
      {header_only, kErrInvalidFile},
      {many, kErrUnsupportedFormat},
      // libsndfile reports a codec it does not know as a malformed header.
      {patched("tag.wav", 20, 0x2000, 2), kErrInvalidFile},
      {patched("mono0.wav", 22, 0, 2), kErrInvalidFile},
      {patched("channels.wav", 22, 300, 2), kErrUnsupportedFormat},
      {patched("rate0.wav", 24, 0, 4), kErrInvalidFile},
      {patched("bits.wav", 34, 0, 2), kErrInvalidFile},
      {patched("riff.wav", 0, 0x46464952 + 1, 4), kErrInvalidFile},
      {folder, kErrFileUnreadable},
      {fifo, kErrInvalidFile},  // holds no WAV file, whatever its name says
      {locked, geteuid() == 0 ? 0 : kErrFileUnreadable},  // root reads everything
  };
  for (const auto& c : cases) {
    device_.SetFileName(c.path);
    EXPECT_EQ(CommandError("Open"), c.error) << c.path;
    // Only the locked file under root gets here. It has to be closed, because Open on an open
    // device is refused and would spoil any case after it.
    if (c.error == 0) {
      device_.SetCommand("Close");
      continue;
    }
    EXPECT_EQ(device_.Mode(), kModeNotReady) << c.path;
    EXPECT_EQ(device_.Length(), 0);
    ASSERT_NE(DeviceOwnErrorText(c.error), nullptr);
    try {
      // Opened a second time to read the exception's text. The same error is due again, since a
      // failed Open leaves nothing open that could change the answer.
      device_.SetCommand("Open");
    } catch (const DeviceError& error) {
      EXPECT_STREQ(error.what(), DeviceOwnErrorText(c.error));
    }
  }
  // The device is none the worse for it.
  Open(Wav("good.wav", 800));
  EXPECT_EQ(device_.Mode(), kModeStopped);
}

TEST_F(MMControlTest, WithoutAnAudioOutputOpenFailsAndNothingIsOpen) {
  // A device of the driver before, kept for the next file, is not what the next Open gets.
  Open(Wav("a.wav", 800));
  device_.SetCommand("Close");
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(CommandError("Open"), kErrCannotLoadDriver);
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_EQ(CommandError("Play"), kErrDeviceNotOpen);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The file name set before the failure is still in place, so restoring the driver is all that a
  // new Open needs.
  EXPECT_EQ(CommandError("Open"), 0);
}

TEST_F(MMControlTest, LengthAndPositionCountMillisecondsOfFramesAndClampToTheType) {
  // Lengths are cut to whole milliseconds, not rounded up: 12'345 frames at 8000 Hz are 1543.125
  // ms and give 1543, and one frame at 22'050 Hz gives 0.
  const struct {
    int rate;
    int frames;
    std::int32_t length_ms;
  } cases[] = {{8000, 12'345, 1543}, {44'100, 44'101, 1000}, {22'050, 1, 0}, {96'000, 0, 0}};
  for (const auto& c : cases) {
    Open(Wav("a.wav", c.frames, c.rate));
    EXPECT_EQ(device_.Length(), c.length_ms) << c.rate << " " << c.frames;
    device_.SetCommand("Close");
  }

  // 2^31 ms and more: 25 days of sound in a sparse file.
  const std::string huge = dir_ / "huge.wav";
  // At 1000 Hz a frame is a millisecond, so this is 2'200'000'000 ms against a largest value of
  // 2'147'483'647. The frame count itself does not fit 32 bits either.
  const std::int64_t frames = 2'200'000'000;
  test::WriteSparseRf64(huge, 1000, 1, frames, 100);
  Open(huge);
  EXPECT_EQ(device_.Length(), std::numeric_limits<std::int32_t>::max());
  device_.SetFrom(std::numeric_limits<std::int32_t>::max());
  device_.SetCommand("Play");
  // The play starts at frame 2'147'483'647 with more than 14 hours still to come, so it is the
  // clamp and not the file's end that holds the position here.
  EXPECT_EQ(device_.Position(), std::numeric_limits<std::int32_t>::max());
}

TEST_F(MMControlTest, PlayStartsFromFromOnceAndOtherwiseGoesOnWhereItStands) {
  Open(Wav("a.wav", 160'000));
  device_.SetFrom(12'000);
  device_.SetCommand("Play");
  EXPECT_GE(device_.Position(), 12'000);
  ASSERT_TRUE(loop_.RunUntil([&] { return device_.Position() > 12'100; }));
  device_.SetCommand("Stop");
  const std::int32_t stopped_at = device_.Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(device_.Position(), stopped_at);  // stopped means stopped
  device_.SetCommand("Play");                 // From applied to the play before only
  // Had From been applied again, the play would have restarted at 12'000, below stopped_at, which
  // is above 12'100.
  EXPECT_GE(device_.Position(), stopped_at);
  EXPECT_LT(device_.Position(), 19'000);

  // From past either end is held to the file.
  device_.SetFrom(-5);
  // Sent while the file still plays: with a new From, Play jumps without a Stop before it. -5
  // counts as 0, and the bound of 1'000 leaves room for the time that passes before Position is
  // read.
  device_.SetCommand("Play");
  EXPECT_LT(device_.Position(), 1'000);
  device_.SetFrom(50'000);
  // 50'000 ms lies beyond the 20'000 ms of the file, so the play starts at the end and finishes
  // with Position equal to Length.
  device_.SetCommand("Play");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(device_.Position(), device_.Length());
}

TEST_F(MMControlTest, AtTheEndPositionIsTheLengthAndPlayWithoutFromStaysThere) {
  Open(Wav("a.wav", 1'000));
  std::vector<int> changes;
  device_.ModeChange = [&] { changes.push_back(device_.Mode()); };
  device_.SetCommand("Play");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(device_.Mode(), kModeStopped);
  EXPECT_EQ(device_.Position(), device_.Length());
  EXPECT_EQ(device_.Length(), 125);
  EXPECT_EQ(changes, (std::vector<int>{kModePlaying, kModeStopped}));

  // Checked without pumping the loop: at the end, Play must leave the mode at Stopped by the time
  // the command returns.
  device_.SetCommand("Play");
  EXPECT_EQ(device_.Mode(), kModeStopped);
  EXPECT_EQ(device_.Position(), device_.Length());

  device_.SetFrom(0);
  device_.SetCommand("Play");
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_LT(device_.Position(), device_.Length());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(device_.Position(), device_.Length());
}

TEST_F(MMControlTest, AnEmptyWavOpensAndEndsAtOnce) {
  Open(Wav("a.wav", 0));
  EXPECT_EQ(device_.Length(), 0);
  device_.SetCommand("Play");
  // The end may come during the Play command or later through the loop; RunToEnd accepts both.
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(device_.Position(), 0);
}

TEST_F(MMControlTest, TheButtonsRaiseTheirRequestFirstAndAreEnabledWhenTheirCommandCanRun) {
  struct Enabled {
    bool play, pause, stop;
    bool operator==(const Enabled&) const = default;
  };
  auto enabled = [&] { return Enabled{device_.CanPlay(), device_.CanPause(), device_.CanStop()}; };
  EXPECT_EQ(enabled(), (Enabled{false, false, false}));

  Open(Wav("a.wav", 800));
  std::vector<std::string> seen;
  // Runs before the command it announces, so the mode it records is the old one and a From set
  // here is used by that very play. The first two clicks find the position short of the length and
  // set none.
  device_.PlayClick = [&] {
    seen.push_back("play request in mode " + std::to_string(device_.Mode()));
    if (device_.Position() == device_.Length()) device_.SetFrom(0);
  };
  device_.PauseClick = [&] {
    seen.push_back("pause request in mode " + std::to_string(device_.Mode()));
  };
  device_.StopClick = [&] {
    seen.push_back("stop request in mode " + std::to_string(device_.Mode()));
  };
  EXPECT_EQ(enabled(), (Enabled{true, false, false}));
  device_.ClickPlay();
  // Play and Pause trade places while Stop stays enabled in both modes. When paused, it is Play
  // that is enabled for resuming.
  EXPECT_EQ(enabled(), (Enabled{false, true, true}));
  device_.ClickPause();
  EXPECT_EQ(enabled(), (Enabled{true, false, true}));
  device_.ClickPlay();
  device_.ClickStop();
  EXPECT_EQ(enabled(), (Enabled{true, false, false}));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"play request in mode 525", "pause request in mode 526",
                                      "play request in mode 529", "stop request in mode 526"}));

  // At the end, the request's From starts the play at the beginning.
  device_.ClickPlay();
  ASSERT_TRUE(RunToEnd());
  device_.ClickPlay();
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_LT(device_.Position(), device_.Length());
}

TEST_F(MMControlTest, StatusUpdatesComeWhileTheIntervalIsAboveZeroWhateverTheDeviceDoes) {
  int updates = 0;
  device_.StatusUpdate = [&] { ++updates; };
  loop_.TickTimers();
  EXPECT_EQ(updates, 0);
  device_.SetUpdateInterval(500);
  EXPECT_EQ(device_.UpdateInterval(), 500);
  // One tick each with the device closed, stopped and playing makes the three updates expected
  // below.
  loop_.TickTimers();  // nothing open
  Open(Wav("a.wav", 8'000));
  loop_.TickTimers();
  device_.SetCommand("Play");
  loop_.TickTimers();
  EXPECT_EQ(updates, 3);
  device_.SetUpdateInterval(0);
  loop_.TickTimers();
  EXPECT_EQ(updates, 3);
  device_.SetUpdateInterval(-1);
  EXPECT_EQ(device_.UpdateInterval(), 0);
}

// A hold stops the updates and keeps the interval; an interval set during the hold applies after.
TEST_F(MMControlTest, HeldStatusUpdatesComeAgainOnReleaseWithTheLatestInterval) {
  int updates = 0;
  device_.StatusUpdate = [&] { ++updates; };
  device_.SetUpdateInterval(500);
  device_.HoldStatusUpdates(true);
  loop_.TickTimers();
  EXPECT_EQ(updates, 0);
  // The interval read back is the one that was set, not the held state, so a hold does not show to
  // whoever reads it.
  EXPECT_EQ(device_.UpdateInterval(), 500);
  device_.SetUpdateInterval(250);
  loop_.TickTimers();
  EXPECT_EQ(updates, 0);
  device_.HoldStatusUpdates(false);
  loop_.TickTimers();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(device_.UpdateInterval(), 250);

  // The other way round: an interval of 0 set during the hold must win at the release, and the 250
  // from before must not start again.
  device_.HoldStatusUpdates(true);
  device_.SetUpdateInterval(0);
  device_.HoldStatusUpdates(false);
  loop_.TickTimers();
  EXPECT_EQ(updates, 1);
}

// Closed or destroyed while its file sounds, or once the file's end has been posted to the UI
// thread and before it runs there: the end of a file gone is never told, the device is closed,
// and no thread, callback or posted task reaches what was freed (the sanitizer builds check the
// memory).
TEST_F(MMControlTest, ClosingOrDestroyingWhilePlayingIsClean) {
  // Only 50 ms of sound, so the end is posted soon in the second pass, while in the first the
  // Close follows Play at once.
  const std::string path = Wav("a.wav", 400);
  for (const bool end_posted : {false, true}) {
    SCOPED_TRACE(end_posted ? "its end posted" : "sounding");
    int ends = 0;
    device_.EndReached = [&] { ++ends; };
    Open(path);
    device_.SetCommand("Play");
    if (end_posted) {
      // Waits until the end is queued but does not run it, which puts the Close below exactly
      // between the posting and the running.
      ASSERT_TRUE(loop_.WaitForPosted()) << "no end posted";
    }
    device_.SetCommand("Close");
    // Runs whatever was still queued at the Close; an end left over from the closed file would
    // raise EndReached here.
    loop_.RunPosted();
    EXPECT_EQ(ends, 0) << "the end of a closed file was told";
    EXPECT_EQ(device_.Mode(), kModeNotReady);
    // The handler refers to the local ends, which is gone after this turn, while device_ lives on
    // into the next one.
    device_.EndReached = nullptr;

    int other_ends = 0;
    // Held by pointer so that it can be destroyed at a chosen moment; the fixture's own device
    // lives until the test is over.
    auto device = std::make_unique<MMControl>(loop_);
    device->EndReached = [&] { ++other_ends; };
    device->SetFileName(path);
    device->SetCommand("Open");
    device->SetCommand("Play");
    if (end_posted) {
      ASSERT_TRUE(loop_.WaitForPosted()) << "no end posted";
    }
    // No Close comes first, so the destructor alone has to stop the sound and detach from the
    // loop, which outlives the device and is pumped right after.
    device.reset();
    loop_.RunPosted();
    EXPECT_EQ(other_ends, 0) << "the end of a destroyed device was told";
  }
}

}  // namespace
}  // namespace pelmaro
