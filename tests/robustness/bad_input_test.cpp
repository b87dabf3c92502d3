// Odd and broken inputs opened through the command line in the real window with the real device:
// each plays or is refused with its clear text; nothing crashes or hangs, and the settings stay
// as they were.
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include "device/mm_control.h"
#include "player/command_line.h"
#include "player/file_notices.h"
#include "player/recent_files.h"
#include "settings/registry.h"
#include "support/device_fixtures.h"
#include "support/window_fixture.h"
#include "text/clean_text.h"

namespace pelmaro {
namespace {

using test::MessageCatcher;

// A WAV written field by field, so that each field can be spoilt.
struct WavHeader {
  // The defaults make a valid mono file: 800 frames of 2 bytes are 1600 data bytes, a tenth of a
  // second at 8000 Hz. A case names only the field it spoils.
  std::uint16_t format_tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  std::uint32_t frames = 800;
  std::int64_t declared_data = -1;  // the data chunk's size field; -1 for the true size
  // Also -1 for the true size. Being 64 bits wide, it can hold 0xFFFFFFFF without that turning
  // negative and reading as "true size".
  std::int64_t declared_riff = -1;
  std::size_t keep_bytes = SIZE_MAX;  // the file cut off after so many bytes

  // Builds the whole file first, 44 header bytes and then the samples, and cuts it last, so a cut
  // never alters the sizes the header declares. By default that is 1644 bytes.
  std::string Bytes() const {
    // Bits round up to whole bytes: 7 bits take 1 byte, 16 take 2. With 0 channels the block is 0
    // and there is no data at all.
    const std::uint16_t block = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    std::string data(static_cast<std::size_t>(frames) * block, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk with its
    // header, 8 for the data chunk's header, then the samples. By default that is 1636 of the 1644
    // bytes.
    Put32(out, declared_riff >= 0 ? declared_riff : 4 + 24 + 8 + data.size());
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, format_tag);
    Put16(out, channels);
    Put32(out, rate);
    // Multiplied in 64 bits, so that the huge declared rate does not overflow on the way; Put32
    // then writes the low 32 bits.
    Put32(out, static_cast<std::uint64_t>(rate) * block);
    Put16(out, block);
    Put16(out, bits);
    out += "data";
    Put32(out, declared_data >= 0 ? declared_data : data.size());
    out += data;
    // Cutting at 22 leaves the fmt chunk with only its format tag, as its body starts at byte 20.
    // Cutting at 40 ends right after the word "data", before its size. The default keeps
    // everything.
    return out.substr(0, std::min(keep_bytes, out.size()));
  }
  // RIFF numbers are little-endian, so the lowest byte goes first: 0x1234 becomes 34 12. Higher
  // bits than fit are dropped.
  static void Put16(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 2; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  static void Put32(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
};

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// return.
void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The outcome also decides what may happen to the settings store: a file that plays is added to
// the recent files, while after the other two the store must be the same byte for byte.
enum class Outcome {
  kPlays,          // opened without a message, the caption names it
  kRefused,        // the file and the device's text for `error` in a box, then the window closes
  kNothingToOpen,  // the command line names no WAV file: the window starts idle
};

// The constructor gives error and argument their defaults, so that a row of the table can end
// after its outcome.
struct Case {
  Case(const char* label_, std::string name_, std::function<void(const std::string&)> make_,
       Outcome outcome_, int error_ = 0, std::string argument_ = {})
      : label(label_),
        name(std::move(name_)),
        make(std::move(make_)),
        outcome(outcome_),
        error(error_),
        argument(std::move(argument_)) {}
  const char* label;
  std::string name;  // in the test's folder
  std::function<void(const std::string& path)> make;
  Outcome outcome;
  // Compared only for kRefused; the unreadable file's row carries one even where root makes it
  // play.
  int error;
  std::string argument;  // what the shell passes; the file's full path when empty
};

// The header is captured by value, because the returned function runs long after the argument is
// gone.
auto Header(WavHeader header) {
  return [header](const std::string& path) { WriteText(path, header.Bytes()); };
}
auto Signal(int format, int rate, int channels, std::int64_t frames = 2000) {
  return [=](const std::string& path) { test::WriteSignal(path, format, rate, channels, frames); };
}
// A sound file for the rows where only the name is odd.
auto Silence(std::int32_t length_ms = 500) {
  return [=](const std::string& path) { test::WriteWav(path, length_ms); };
}

// Building the table writes nothing: each row holds a function that makes its file once the test
// has a folder for it.
std::vector<Case> Cases() {
  constexpr int kWav = SF_FORMAT_WAV;
  const bool root = geteuid() == 0;
  std::vector<Case> cases = {
      {"empty file", "empty.wav", [](const std::string& p) { WriteText(p, ""); }, Outcome::kRefused,
       kErrInvalidFile},
      {"RIFF only", "riff.wav", [](const std::string& p) { WriteText(p, "RIFF"); },
       Outcome::kRefused, kErrInvalidFile},
      {"header cut in fmt", "cut.wav", Header({.keep_bytes = 22}), Outcome::kRefused,
       kErrInvalidFile},
      {"header cut before data", "cut2.wav", Header({.keep_bytes = 40}), Outcome::kRefused,
       kErrInvalidFile},
      {"data longer than the file", "long.wav", Header({.declared_data = 0x7FFFFF00}),
       Outcome::kPlays},
      {"data cut in half", "half.wav", Header({.keep_bytes = 44 + 800}), Outcome::kPlays},
      {"zero frames", "zero.wav", Header({.frames = 0}), Outcome::kPlays},
      {"huge RIFF size", "riffsize.wav", Header({.declared_riff = 0xFFFFFFFF}), Outcome::kPlays},
      {"huge declared rate", "rate.wav", Header({.rate = 0x7FFFFFFF}), Outcome::kRefused,
       kErrUnsupportedFormat},
      {"rate 0", "rate0.wav", Header({.rate = 0}), Outcome::kRefused, kErrInvalidFile},
      {"no channels", "nochannels.wav", Header({.channels = 0}), Outcome::kRefused,
       kErrInvalidFile},
      // libsndfile does not tell an unknown encoding from damage.
      {"MP3 inside a WAV", "mp3.wav", Header({.format_tag = 0x55}), Outcome::kRefused,
       kErrInvalidFile},
      {"7 bits", "sevenbits.wav", Header({.bits = 7}), Outcome::kPlays},
      {"text named .wav", "notes.wav", [](const std::string& p) { test::WriteBytes(p, 3000); },
       Outcome::kRefused, kErrInvalidFile},
      {"AIFF named .wav", "aiff.wav", Signal(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1),
       Outcome::kRefused, kErrInvalidFile},
      {"FLAC named .wav", "flac.wav", Signal(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1),
       Outcome::kRefused, kErrInvalidFile},
      {"8 channels", "eight.wav", Signal(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 8),
       Outcome::kPlays},
      {"9 channels", "nine.wav", Signal(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 9),
       Outcome::kRefused, kErrUnsupportedFormat},
      {"1 Hz", "onehz.wav", Signal(kWav | SF_FORMAT_PCM_16, 1, 1, 3), Outcome::kRefused,
       kErrUnsupportedFormat},
      {"1000 Hz", "onekhz.wav", Signal(kWav | SF_FORMAT_PCM_16, 1000, 1, 300), Outcome::kPlays},
      {"384 kHz", "384k.wav", Signal(kWav | SF_FORMAT_PCM_24, 384000, 2, 40000), Outcome::kPlays},
      {"float", "float.wav", Signal(kWav | SF_FORMAT_FLOAT, 44100, 2), Outcome::kPlays},
      {"double", "double.wav", Signal(kWav | SF_FORMAT_DOUBLE, 44100, 1), Outcome::kPlays},
      {"IMA ADPCM", "ima.wav", Signal(kWav | SF_FORMAT_IMA_ADPCM, 22050, 1), Outcome::kPlays},
      {"MS ADPCM", "msadpcm.wav", Signal(kWav | SF_FORMAT_MS_ADPCM, 22050, 2), Outcome::kPlays},
      {"GSM 6.10", "gsm.wav", Signal(kWav | SF_FORMAT_GSM610, 8000, 1), Outcome::kPlays},
      {"u-law", "ulaw.wav", Signal(kWav | SF_FORMAT_ULAW, 8000, 1), Outcome::kPlays},
      {"WAVE_FORMAT_EXTENSIBLE", "wavex.wav", Signal(SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 48000, 2),
       Outcome::kPlays},
      {"RF64", "rf64.wav", Signal(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 48000, 2), Outcome::kPlays},
      {"RF64 longer than 2^31 ms", "huge.wav",
       [](const std::string& p) { test::WriteSparseRf64(p, 8000, 1, std::int64_t{1} << 36, 100); },
       Outcome::kPlays},
      {"a folder named x.wav", "x.wav",
       [](const std::string& p) { std::filesystem::create_directory(p); }, Outcome::kNothingToOpen},
      // Files that are no regular files: refused at once, whatever their names say.
      {"a FIFO named .wav", "fifo.wav", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
       Outcome::kRefused, kErrInvalidFile},
      {"a link to /dev/zero", "zero.wav",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       Outcome::kRefused, kErrInvalidFile},
      {"a character device", "null.wav",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
       Outcome::kRefused, kErrInvalidFile},
      {"a socket", "socket.wav",
       [](const std::string& p) {
         // bind() creates the socket's entry in the folder, and closing the descriptor does not
         // remove it, so the entry is still there when the window opens it.
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The address starts zeroed and the copy stops one byte short, so the path stays
         // terminated.
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         // A failed ASSERT returns from this function only, not from the test, and compiles here
         // because the function returns void.
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << p;
         close(fd);
       },
       Outcome::kRefused, kErrInvalidFile},
      {"unreadable", "locked.wav",
       [](const std::string& p) {
         test::WriteWav(p, 500);
         // Only after writing, since a file without permissions could not be opened for it.
         chmod(p.c_str(), 0);
       },
       // Root reads it anyway.
       root ? Outcome::kPlays : Outcome::kRefused, kErrFileUnreadable},
      {"a dangling link", "dangling.wav",
       [](const std::string& p) { std::filesystem::create_symlink("gone.wav", p); },
       Outcome::kNothingToOpen},
      {"a link to a WAV", "link.wav",
       [](const std::string& p) {
         // The target's name ends in .target, so the link is the only name in the folder that ends
         // in .wav.
         test::WriteWav(p + ".target", 500);
         std::filesystem::create_symlink(p + ".target", p);
       },
       Outcome::kPlays},
      {"blanks", "my old tune.wav", Silence(), Outcome::kPlays},
      {"quotes", "say \"hi\".wav", Silence(), Outcome::kPlays},
      {"a newline", "two\nlines.wav", Silence(), Outcome::kPlays},
      {"a leading dash", "-platform.wav", Silence(), Outcome::kPlays, 0, "-platform.wav"},
      {"bytes that are not UTF-8", "\xFF\xFE caf\xE9.wav", Silence(), Outcome::kPlays},
      {"upper case", "LOUD.WAV", Silence(), Outcome::kPlays},
      {"hidden", ".hidden.wav", Silence(), Outcome::kNothingToOpen},
      {"no .wav ending", "tune.wav.txt", Silence(), Outcome::kNothingToOpen},
      {"a missing file", "missing.wav", [](const std::string&) {}, Outcome::kNothingToOpen},
  };
  return cases;
}

class BadInputTest : public test::WindowTest {};

// Each row makes its file, passes it through the command line to a new window, checks what the
// window shows for the outcome, then closes it and compares the settings store and its folder with
// how they were before.
TEST_F(BadInputTest, EachPlaysOrShowsItsClearError) {
  // A setting of the user's, which no bad file may touch.
  ASSERT_EQ(home_.store().CreateKey("Software\\Brindlex\\Pelmaro\\Initialize", HKEY_CURRENT_USER),
            0);
  ASSERT_EQ(home_.store().SetValue("Software\\Brindlex\\Pelmaro\\Initialize", "Language",
                                   std::int32_t{0}, HKEY_CURRENT_USER, REG_DWORD),
            0);
  // Taken once the setting is in, as the state each case starts from and is compared with.
  const std::vector<std::uint8_t> settings = test::ReadAll(StorePath());
  ASSERT_FALSE(settings.empty());
  const auto settings_folder = std::filesystem::path(StorePath()).parent_path();
  // Sorted, because a directory is iterated in no given order. Comparing the names shows a stray
  // file left beside the store, which comparing the store alone would miss.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(settings_folder)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> settings_files = entries();

  // Each case in a folder of its own, so that no other case's file turns up as its neighbour.
  int number = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.label);
    const std::string folder = folder_ / std::to_string(++number);
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/" + c.name;
    c.make(path);
    // The row with the leading dash passes a bare name, which has to be found from the working
    // directory; the check below expects its full path to come out.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    const std::string argument = NormaliseCommandLine({c.argument.empty() ? path : c.argument});

    // In place before the window starts, because a refusal is told while the file is being opened.
    // A new one for each case keeps the count at one.
    MessageCatcher messages;
    Wave& wave = Start(argument);
    switch (c.outcome) {
      case Outcome::kPlays:
        EXPECT_EQ(argument, path);
        EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
        EXPECT_FALSE(wave.ClosedByFailure());
        EXPECT_TRUE(wave.isVisible());
        // The name is outside input: shown clean.
        EXPECT_EQ(wave.windowTitle().toStdString(), "Pelmaro - " + CleanText(c.name));
        // A length past 2^31 ms, squeezed into 32 signed bits, could come out negative; the long
        // RF64 row is there for this.
        EXPECT_GE(wave.Device().Length(), 0);
        EXPECT_LE(wave.Device().Position(), wave.Device().Length());
        QTest::qWait(50);
        // Both are right: after 50 ms a file of 500 ms still plays, while one of zero frames has
        // nothing left to play.
        EXPECT_TRUE(wave.Device().Mode() == kModePlaying || wave.Device().Mode() == kModeStopped);
        break;
      case Outcome::kRefused:
        EXPECT_EQ(argument, path);
        // An ASSERT, since front() on an empty list would be undefined. Exactly one box: a refusal
        // must not be told twice.
        ASSERT_EQ(messages.texts().size(), 1u);
        EXPECT_EQ(messages.texts().front(),
                  UnplayableText(CleanText(path), DeviceErrorText(c.error), false));
        EXPECT_TRUE(wave.ClosedByFailure());
        EXPECT_FALSE(wave.isVisible());
        break;
      case Outcome::kNothingToOpen:
        // The command line has already dropped the name, so the window is started with nothing and
        // has no reason to complain.
        EXPECT_EQ(argument, "");
        EXPECT_TRUE(messages.texts().empty());
        EXPECT_TRUE(wave.isVisible());
        EXPECT_EQ(wave.windowTitle(), "Pelmaro");
        EXPECT_EQ(wave.Device().Mode(), kModeNotReady);
        break;
    }
    // The window goes before the store is read, so that whatever it writes up to its end is
    // counted. The reference above is dead from here on.
    wave_.reset();
    if (c.outcome == Outcome::kPlays) {
      // A file played is remembered, whatever its name, and the user's own setting stays.
      RecentFiles recent;
      recent.Load(home_.store());
      // The path is kept as its raw bytes, not as the cleaned text of the title, and a link under
      // its own name, not its target's. Earlier rows do not show up, because the store is put back
      // after each file that plays.
      EXPECT_EQ(recent.Paths(), std::vector<std::string>{path});
      EXPECT_EQ(home_.store().QueryValue("Software\\Brindlex\\Pelmaro\\Initialize", "Language",
                                         HKEY_CURRENT_USER),
                RegValue(std::int32_t{0}));
      test::WriteAll(StorePath(), settings);  // the next case starts from the user's alone
    } else {
      EXPECT_EQ(test::ReadAll(StorePath()), settings);
    }
    EXPECT_EQ(entries(), settings_files);
  }
  // The working directory belongs to the whole process; without this, later tests would run in the
  // last case's folder.
  ASSERT_EQ(chdir("/"), 0);
}

// Neighbours that change behind the listing's back: the step lands on the entry and tells why it
// cannot be played, in a box and in the window, and the steps from there go on.
TEST_F(BadInputTest, ANeighbourThatChangedAfterTheListingIsLandedOnWithItsReason) {
  struct Change {
    const char* label;
    std::function<void(const std::string&)> spoil;
    int error;
  };
  // The same step onto c.wav must give three different reasons, so the error has to come from what
  // is there now, not from the listing.
  for (const Change& change : {
           Change{"vanished", [](const std::string& p) { std::filesystem::remove(p); },
                  kErrFileNotFound},
           Change{"now text", [](const std::string& p) { test::WriteBytes(p, 100); },
                  kErrInvalidFile},
           Change{"now a folder",
                  [](const std::string& p) {
                    // The name stays and still ends in .wav, but a folder is behind it.
                    std::filesystem::remove(p);
                    std::filesystem::create_directory(p);
                  },
                  kErrFileUnreadable},
       }) {
    SCOPED_TRACE(change.label);
    test::TempDir folder;
    // Twenty seconds each, so that a file stepped to is still playing when its mode is checked.
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) test::WriteWav(folder / name, 20000);
    MessageCatcher messages;
    Wave& wave = Start(folder / "b.wav");
    ASSERT_EQ(wave.windowTitle(), "Pelmaro - b.wav");
    // Only after the window has opened b.wav: spoilt earlier, the file might not be listed at all.
    change.spoil(folder / "c.wav");
    QTest::mouseClick(Child<QPushButton>("BTN_NEXT"), Qt::LeftButton);
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts().front(),
              UnplayableText(folder / "c.wav", DeviceErrorText(change.error), false));
    EXPECT_EQ(wave.windowTitle(), "Pelmaro - c.wav");
    // The entry keeps its place and the count stays at three, even when the file has vanished.
    EXPECT_EQ(Child<QLabel>("Panel1")->text(), " 3/3 ");
    EXPECT_EQ(Child<QLabel>("Panel3")->text(), "Not playable: c.wav");
    // Nothing is open in the device, yet the window stays, unlike when the file given at the start
    // is refused.
    EXPECT_EQ(wave.Device().Mode(), kModeNotReady);
    EXPECT_TRUE(wave.isVisible());
    // Back from it, and on past it again.
    QTest::mouseClick(Child<QPushButton>("BTN_PREV"), Qt::LeftButton);
    EXPECT_EQ(wave.windowTitle(), "Pelmaro - b.wav");
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    // The reason must go once a file plays again, or it would stand beside the wrong one.
    EXPECT_EQ(Child<QLabel>("Panel3")->text(), "");
    QTest::mouseClick(Child<QPushButton>("BTN_PREV"), Qt::LeftButton);
    EXPECT_EQ(wave.windowTitle(), "Pelmaro - a.wav");
    // Still the one message from c.wav: neither step back added another.
    EXPECT_EQ(messages.texts().size(), 1u);
  }
}

}  // namespace
}  // namespace pelmaro
