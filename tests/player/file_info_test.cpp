// The file's details as the player shows them in the tooltip of the length label and the size
// panel, from WAV files whose chunks the test writes.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "device/damaged_wavs.h"
#include "device/mm_control.h"
#include "player/player.h"
#include "player/program_state.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/player_fixture.h"
#include "support/recording_view.h"
#include "support/settings_home.h"
#include "support/test_ui_loop.h"

namespace pelmaro {
namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 24000;  // half a second; the loudest sample is 24999 / 32768

// Offset of the chunk `id` in a RIFF file, or npos.
std::size_t FindChunk(const std::vector<std::uint8_t>& bytes, const std::string& id) {
  // The walk starts at 12, behind the RIFF id, the file's size and the form type, and goes on
  // while a full 8-byte chunk header is left. The offset returned is that of the chunk's id, so
  // its contents begin 8 bytes later.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto chunk = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    if (std::string(chunk, chunk + 4) == id) return at;
    // Sizes are little-endian. The top byte is cast before the shift because a byte promotes to a
    // signed int, whose sign bit it could reach.
    const std::uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                               static_cast<std::uint32_t>(bytes[at + 7]) << 24;
    // Chunks are padded to an even length, and the pad byte is not counted in the size: a size of
    // 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return std::string::npos;
}

class FileInfoTest : public test::PlayerFixture {
 protected:
  // Writes the file and returns its path; the player sees nothing of it until the test hands that
  // path to StartUp.
  std::string Open(const std::string& name, const test::WavChunks& chunks) {
    std::string path = music_ / name;
    test::WriteCountingWithChunks(path, kRate, kFrames, chunks);
    return path;
  }
};

const test::WavChunks kAllChunks{true, {1200, 6000, 12000}, {{4800, 9600}}, true};

TEST_F(FileInfoTest, EveryChunkShowsInTheTooltipInBothLanguages) {
  player_->StartUp(Open("marked.wav", kAllChunks));
  // The message is streamed only when the assertion fails, so front() is not called on an empty
  // list.
  ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();
  // The duration is 24000 / 48000 = 0.5 seconds. The peak is 20 * log10(24999 / 32768), about
  // -2.35, shown as -2.4.
  EXPECT_EQ(view_.info_text,
            "48,000 Hz, 32-bit IEEE float, 1 channel\n"
            "Duration: 0:00.500 (24,000 frames)\n"
            "Description: Kick, dry\n"
            "Originator: Pelmaro tests\n"
            "Date: 2024-05-17 09:30:00\n"
            "Cue points: 3\n"
            "Sampler loop: 0:00.100 \u2013 0:00.200\n"
            "Peak level: -2.4 dBFS");
  // The tooltip gives just the number of cue points and rounded loop times, so the exact frames
  // are checked at the device.
  EXPECT_EQ(device_.Info().cues, (std::vector<std::int64_t>{1200, 6000, 12000}));
  ASSERT_TRUE(device_.Info().loop);
  EXPECT_EQ(device_.Info().loop->start, 4800);
  EXPECT_EQ(device_.Info().loop->end, 9600);

  // The language switch of the options dialog.
  state_.German = true;
  // The text is made again for the file already open, without another StartUp. Labels and number
  // separators change with the language; the file's own texts and its date stay as they are.
  player_->ApplyCaptions();
  EXPECT_EQ(view_.info_text,
            "48.000 Hz, 32 Bit IEEE float, 1 Kanal\n"
            "Dauer: 0:00,500 (24.000 Frames)\n"
            "Beschreibung: Kick, dry\n"
            "Urheber: Pelmaro tests\n"
            "Datum: 2024-05-17 09:30:00\n"
            "Cue-Punkte: 3\n"
            "Sampler-Schleife: 0:00,100 \u2013 0:00,200\n"
            "Spitzenpegel: -2,4 dBFS");
}

TEST_F(FileInfoTest, APlainFileShowsItsFormatOnlyAndTheIdleStateNothing) {
  player_->StartUp(Open("plain.wav", {}));
  EXPECT_EQ(view_.info_text,
            "48,000 Hz, 16-bit PCM, 1 channel\n"
            "Duration: 0:00.500 (24,000 frames)");
  // Starting with no file must also clear the details left by the one before.
  player_->StartUp("");
  EXPECT_EQ(view_.info_text, "");
}

TEST_F(FileInfoTest, ADamagedChunkIsLeftOutAndTheFilePlays) {
  const std::string path = Open("damaged.wav", kAllChunks);
  std::vector<std::uint8_t> bytes = test::ReadAll(path);
  // Offsets count the 8-byte chunk header. The cue count comes right behind it. In "smpl", 36
  // bytes of fixed fields follow, then the loop's record, whose end lies 12 bytes in, after its
  // id, type and start. Clearing the second byte of an end near 9600 leaves at most 255, which is
  // below the start at 4800.
  const struct {
    const char* chunk;
    std::size_t offset;  // from the chunk's id
    std::uint8_t value;
    const char* gone;  // the line that goes with it
  } cases[] = {
      // A cue count far beyond what the chunk holds.
      {"cue ", 8, 0xff, "Cue points"},
      // A loop that ends before it starts: the end's second byte cleared.
      {"smpl", 8 + 36 + 12 + 1, 0x00, "Sampler loop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    // Each case damages a fresh copy, so the faults do not add up.
    std::vector<std::uint8_t> broken = bytes;
    const std::size_t at = FindChunk(broken, c.chunk);
    // Has to stop the test: npos plus an offset would index outside the vector.
    ASSERT_NE(at, std::string::npos);
    broken[at + c.offset] = c.value;
    // The count's two low bytes become 0xffff, so the chunk claims 65535 cue points where it holds
    // 3.
    if (std::string(c.chunk) == "cue ") broken[at + c.offset + 1] = 0xff;
    test::WriteAll(path, broken);
    player_->StartUp(path);
    ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_EQ(device_.Mode(), kModePlaying);
    // The damage may cost its own line and no other: the duration and the description must still
    // be there.
    EXPECT_EQ(view_.info_text.find(c.gone), std::string::npos) << view_.info_text;
    EXPECT_NE(view_.info_text.find("Duration: 0:00.500"), std::string::npos) << view_.info_text;
    EXPECT_NE(view_.info_text.find("Description: Kick, dry"), std::string::npos);
  }
}

// What the details say of a file's own, odd values, in both languages.
TEST_F(FileInfoTest, NoFramesManyCuesAndReservedSpeakersAreToldPlainly) {
  // FL, FR and a reserved bit.
  const std::string surround = test::ExtensibleFormat(3, 0x3 | 0x00100000);
  // The durations follow from the data at 8000 frames a second. For surround.wav, 2400 bytes / (3
  // channels * 2 bytes) = 400 frames, or 0.050 seconds; the 800 frames of cues.wav make 0.100.
  const struct {
    const char* name;
    std::string bytes;
    const char* english;
    const char* german;
  } cases[] = {
      {"empty.wav", test::Riff(test::Chunk("fmt ", test::PcmFormat()) + test::Chunk("data", "")),
       "8,000 Hz, 16-bit PCM, 2 channels\n"
       "Duration: 0:00.000 (0 frames)\n"
       "The file holds no sound.",
       "8.000 Hz, 16 Bit PCM, 2 Kan\u00e4le\n"
       "Dauer: 0:00,000 (0 Frames)\n"
       "Die Datei enth\u00e4lt keinen Klang."},
      {"cues.wav",
       test::Riff(test::Chunk("fmt ", test::PcmFormat()) + test::Chunk("cue ", test::Cues(101)) +
                  test::Chunk("data", test::DamagedSound())),
       "8,000 Hz, 16-bit PCM, 2 channels\n"
       "Duration: 0:00.100 (800 frames)\n"
       "Cue points: 101",
       "8.000 Hz, 16 Bit PCM, 2 Kan\u00e4le\n"
       "Dauer: 0:00,100 (800 Frames)\n"
       "Cue-Punkte: 101"},
      {"surround.wav",
       test::Riff(test::Chunk("fmt ", surround) + test::Chunk("data", std::string(2400, '\0'))),
       "8,000 Hz, 16-bit PCM, 3 channels (FL, FR, reserved)\n"
       "Duration: 0:00.050 (400 frames)",
       "8.000 Hz, 16 Bit PCM, 3 Kan\u00e4le (FL, FR, reserviert)\n"
       "Dauer: 0:00,050 (400 Frames)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = music_ / c.name;
    test::WriteAll(path, {c.bytes.begin(), c.bytes.end()});
    // The case before left the language at German, so it is set back before the file is opened.
    state_.German = false;
    player_->StartUp(path);
    ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_EQ(view_.info_text, c.english);
    state_.German = true;
    player_->ApplyCaptions();
    EXPECT_EQ(view_.info_text, c.german);
  }
}

// The INFO list's texts: what the file is above its format, the rest after its duration and before
// the broadcast texts, in the language chosen.
TEST_F(FileInfoTest, TheInfoListsTextsShowInOrderInBothLanguages) {
  const std::string info = "INFO" + test::Chunk("ICMT", "Recorded at dawn") +
                           test::Chunk("IART", "Zo\xEB") +
                           test::Chunk("INAM", std::string("Morning Bells\0", 14)) +
                           test::Chunk("ICRD", "2021-05-04") + test::Chunk("ISFT", "Lavf58.76.100");
  const std::string path = music_ / "bells.wav";
  const std::string bytes = test::Riff(
      test::Chunk("fmt ", test::PcmFormat()) + test::Chunk("LIST", info) +
      test::Chunk("bext", test::Broadcast("Take 3")) + test::Chunk("data", test::DamagedSound()));
  test::WriteAll(path, {bytes.begin(), bytes.end()});
  player_->StartUp(path);
  ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();
  EXPECT_EQ(view_.info_text,
            "Title: Morning Bells\n"
            "Artist: Zo\u00eb\n"
            "8,000 Hz, 16-bit PCM, 2 channels\n"
            "Duration: 0:00.100 (800 frames)\n"
            "Comment: Recorded at dawn\n"
            "Created: 2021-05-04\n"
            "Software: Lavf58.76.100\n"
            "Description: Take 3\n"
            "Originator: Desk\n"
            "Date: 2024-05-17 09:30:00");
  state_.German = true;
  player_->ApplyCaptions();
  EXPECT_EQ(view_.info_text,
            "Titel: Morning Bells\n"
            "Interpret: Zo\u00eb\n"
            "8.000 Hz, 16 Bit PCM, 2 Kan\u00e4le\n"
            "Dauer: 0:00,100 (800 Frames)\n"
            "Kommentar: Recorded at dawn\n"
            "Erstellt: 2021-05-04\n"
            "Software: Lavf58.76.100\n"
            "Beschreibung: Take 3\n"
            "Urheber: Desk\n"
            "Datum: 2024-05-17 09:30:00");
  // The caption stays the file's name.
  EXPECT_EQ(view_.caption, "Pelmaro - bells.wav");
}

// The file's texts as the tooltip shows them: cleaned on the way in.
TEST_F(FileInfoTest, NoControlOrDirectionCharacterReachesTheTooltip) {
  // One stored text goes into the description, the originator, the title and the comment, so a
  // field that skips the cleaning shows up in the search of the whole tooltip below.
  for (const test::HostileText& c : test::HostileTexts()) {
    SCOPED_TRACE(c.label);
    const std::string path = music_ / "text.wav";
    const std::string bytes =
        test::Riff(test::Chunk("fmt ", test::PcmFormat()) +
                   test::Chunk("bext", test::Broadcast(c.stored, c.stored, "9999-99-99")) +
                   test::Chunk("LIST", "INFO" + test::Chunk("INAM", c.stored) +
                                           test::Chunk("ICMT", c.stored, -1, false)) +
                   test::Chunk("data", test::DamagedSound()));
    test::WriteAll(path, {bytes.begin(), bytes.end()});
    player_->StartUp(path);
    ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();
    // The line breaks on both sides make this a match of the whole line, so a stray character
    // before or after the text fails too. A text with nothing left to show has no such line to
    // look for.
    if (!c.shown.empty()) {
      EXPECT_NE(view_.info_text.find("\nDescription: " + c.shown + "\n"), std::string::npos)
          << view_.info_text;
    }
    // 9999-99-99 has the shape of a date but no such month or day, so its line is left out.
    EXPECT_EQ(view_.info_text.find("Date:"), std::string::npos) << view_.info_text;
    // "\n" is missing from this list because the tooltip separates its own lines with it. The
    // characters beyond ASCII are searched for as whole UTF-8 sequences, as a byte such as 0x85
    // can also be part of a harmless letter.
    for (const char* bad : {"\x1B", "\t", "\r", "\x07", "\x7F", "\xC2\x85", "\xC2\x9B",
                            // NOLINTNEXTLINE(misc-misleading-bidirectional): a mark shown alone
                            "\xE2\x80\xAE", "\xE2\x80\x8B", "\xEF\xBB\xBF", "\xEF\xBF\xBD"}) {
      EXPECT_EQ(view_.info_text.find(bad), std::string::npos) << view_.info_text;
    }
  }
}

}  // namespace
}  // namespace pelmaro
