// The MCI wave-audio device behind MMControl, on wine's winmm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/damaged_wavs.h"
#include "device/envelope.h"
#include "device/mm_control.h"
#include "device/wav_chunks.h"
#include "player/player.h"
#include "win32/pump.h"
#include "win32/wav_writer.h"
#include "win32/win32_ui_loop.h"

namespace pelmaro {
namespace {

class MciDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteWav(folder_ / "two seconds.wav", 2000);
    device_.SetWait(true);
    device_.SetDeviceType("WaveAudio");
  }

  test::TempFolder folder_;
  Win32UiLoop loop_;
  MMControl device_{loop_};
};

TEST_F(MciDevice, OpensAWavStoppedWithItsLengthInMilliseconds) {
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  device_.SetFileName(folder_ / "two seconds.wav");
  device_.SetCommand("Open");
  EXPECT_EQ(device_.Mode(), kModeStopped);
  device_.SetTimeFormat(0);
  EXPECT_EQ(device_.Length(), 2000);
  EXPECT_EQ(device_.Position(), 0);
  device_.SetCommand("Close");
  EXPECT_EQ(device_.Mode(), kModeNotReady);
}

// MCI tells the format and the length in frames; the chunks beyond them it does not read.
TEST_F(MciDevice, TheFormatOfTheOpenFileIsItsInfo) {
  device_.SetFileName(folder_ / "two seconds.wav");
  device_.SetCommand("Open");
  const FileInfo& info = device_.Info();
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.bits, 16);
  EXPECT_EQ(info.encoding, "PCM");
  EXPECT_EQ(info.frames, 88200);
  EXPECT_TRUE(info.cues.empty());
  EXPECT_FALSE(info.loop);
  EXPECT_EQ(device_.Length(), 2000);  // milliseconds again after the count in frames
  device_.SetCommand("Close");
  EXPECT_EQ(device_.Info().rate, 0);
}

TEST_F(MciDevice, PlaysPausesAndPlaysFromWhereItWasAsked) {
  // Without a sound server wine's MCI takes the play and stays stopped.
  if (std::getenv("PELMARO_TEST_SINK") == nullptr) GTEST_SKIP() << "needs the test sink";
  int mode_changes = 0;
  device_.ModeChange = [&] { ++mode_changes; };
  device_.SetFileName(folder_ / "two seconds.wav");
  device_.SetCommand("Open");
  device_.SetFrom(1500);
  device_.SetCommand("Play");
  EXPECT_EQ(device_.Mode(), kModePlaying);
  EXPECT_GE(device_.Position(), 1500);
  device_.SetCommand("Pause");
  EXPECT_EQ(device_.Mode(), kModePaused);
  EXPECT_TRUE(device_.CanPlay());
  EXPECT_FALSE(device_.CanPause());
  device_.SetCommand("play");
  EXPECT_EQ(device_.Mode(), kModePlaying);
  // The end arrives as a notification on this thread and leaves the position at the length.
  ASSERT_TRUE(test::PumpUntil([&] { return device_.Mode() == kModeStopped; }));
  EXPECT_TRUE(test::PumpUntil([&] { return mode_changes >= 4; }, 3000)) << mode_changes;
  EXPECT_EQ(device_.Position(), device_.Length());
  device_.SetCommand("STOP");
}

TEST_F(MciDevice, StatusUpdatesFollowTheInterval) {
  int updates = 0;
  device_.StatusUpdate = [&] { ++updates; };
  device_.SetUpdateInterval(50);
  EXPECT_TRUE(test::PumpUntil([&] { return updates >= 3; }));
  device_.SetUpdateInterval(0);
  const int stopped_at = updates;
  test::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(updates, stopped_at);
}

TEST_F(MciDevice, FailingCommandsRaiseTheNumbersThePlayerNames) {
  const auto number = [&](const char* command) {
    try {
      device_.SetCommand(command);
    } catch (const DeviceError& error) {
      return error.number();
    }
    return 0;
  };
  EXPECT_EQ(number("Open"), kErrInvalidFilename);
  EXPECT_EQ(number("Play"), kErrDeviceNotOpen);
  EXPECT_EQ(number("Rewind"), kErrUnsupportedFunction);
  device_.SetFileName(folder_ / "missing.wav");
  EXPECT_EQ(number("Open"), kErrFileNotFound);
  {
    std::FILE* file = _wfopen(std::filesystem::path(folder_ / "bad.wav").c_str(), L"wb");
    std::fputs("not a wave at all", file);
    std::fclose(file);
  }
  device_.SetFileName(folder_ / "bad.wav");
  const int bad = number("Open");
  EXPECT_NE(bad, 0);
  EXPECT_FALSE(DeviceErrorText(bad).empty());
  EXPECT_EQ(device_.Mode(), kModeNotReady);
  EXPECT_EQ(DeviceErrorText(kErrDeviceNotOpen), "The device is not open or is not known.");
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file =
      _wfopen(std::filesystem::path(std::u8string(path.begin(), path.end())).c_str(), L"wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// MCI is given the walked file: damage beside the sound costs only its own details, as on Linux,
// and a file whose format or sound is gone is refused as no WAV file.
TEST_F(MciDevice, DamageBesideTheSoundCostsOnlyItsOwnDetails) {
  for (const test::DamagedWav& c : test::DamagedWavs()) {
    SCOPED_TRACE(c.label);
    const std::string path = folder_ / "damaged.wav";
    WriteBytes(path, c.bytes);
    test::ExpectOpenedAsItShould(c, test::OpenAndClose(device_, path));
  }
}

// The slider's picture of each damaged layout that plays is its sound, peak for peak: the RIFF
// reader reads the layout of the walk MCI is given.
TEST_F(MciDevice, EveryDamagedLayoutThatPlaysShowsItsSound) {
  for (const test::DamagedWav& c : test::DamagedWavs()) {
    SCOPED_TRACE(c.label);
    const std::string path = folder_ / "damaged.wav";
    WriteBytes(path, c.bytes);
    const std::unique_ptr<PeakSource> source = OpenPeakSource(path);
    if (!c.plays) {
      EXPECT_EQ(source, nullptr);
      continue;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Channels(), test::kDamagedChannels);
    if (c.frames == 0) continue;
    std::vector<std::int64_t> starts;
    for (int column = 0; column <= 8; ++column) starts.push_back(column * c.frames / 8);
    const Envelope envelope = ExactEnvelope(*source, starts);
    EXPECT_EQ(envelope.filled, 8);
    EXPECT_EQ(envelope.peaks, test::DamagedPeaks(starts));
  }
}

// MCI plays a walked file to its end through the I/O procedure: here one whose format follows
// its sound, where MCI's own reading finds no sound.
TEST_F(MciDevice, AWalkedFilePlaysToItsEnd) {
  if (std::getenv("PELMARO_TEST_SINK") == nullptr) GTEST_SKIP() << "needs the test sink";
  const std::string path = folder_ / "late format.wav";
  WriteBytes(path, test::Riff(test::Chunk("data", test::DamagedSound()) +
                              test::Chunk("fmt ", test::PcmFormat())));
  device_.SetFileName(path);
  device_.SetCommand("Open");
  device_.SetCommand("Play");
  ASSERT_TRUE(test::PumpUntil([&] { return device_.Mode() == kModeStopped; }));
  EXPECT_EQ(device_.Position(), device_.Length());
  EXPECT_EQ(device_.Length(), 100);
  device_.SetCommand("Close");
}

TEST_F(MciDevice, TextFromTheFileIsShownClean) {
  for (const test::HostileText& c : test::HostileTexts()) {
    SCOPED_TRACE(c.label);
    const std::string path = folder_ / "text.wav";
    WriteBytes(path, test::Riff(test::Chunk("fmt ", test::PcmFormat()) +
                                test::Chunk("bext", test::Broadcast(c.stored)) +
                                test::Chunk("data", test::DamagedSound())));
    device_.SetFileName(path);
    device_.SetCommand("Open");
    EXPECT_EQ(device_.Info().description, c.shown);
    device_.SetCommand("Close");
  }
  for (const test::HostileDate& c : test::HostileDates()) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(BroadcastDate(c.date, c.time), c.shown);
  }
}

// Names Windows keeps for its devices, and pipes, hold no WAV file.
TEST_F(MciDevice, ADeviceOrAPipeIsRefusedAsNoWavFile) {
  const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\pelmaro test.wav", PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE, 4, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  for (const char* name : {"NUL", "\\\\.\\NUL", "\\\\.\\pipe\\pelmaro test.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::OpenAndClose(device_, name).error, kErrInvalidFile);
  }
  CloseHandle(pipe);
}

}  // namespace
}  // namespace pelmaro
