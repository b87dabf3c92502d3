// The slider's track: columns to frames, markers to columns, their names, and the player's
// reading of the picture for the file it opened.
#include "player/wave_track.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/device_fixtures.h"
#include "support/player_fixture.h"

namespace pelmaro {
namespace {

TEST(WaveTrackTest, ColumnsSplitTheFramesEvenlyAndEachFrameHasItsColumn) {
  struct Case {
    std::int64_t frames;
    int columns;
    std::vector<std::int64_t> starts;
  };
  for (const Case& c : {Case{10, 4, {0, 2, 5, 7, 10}}, Case{3, 5, {0, 0, 1, 1, 2, 3}},
                        Case{8, 1, {0, 8}}, Case{8, 0, {}}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.columns) + " columns");
    EXPECT_EQ(ColumnStarts(c.frames, c.columns), c.starts);
    FileInfo info;
    info.rate = 8000;
    info.frames = c.frames;
    const WaveTrack track(info, c.columns, false);
    // Every frame lies in the column whose span holds it.
    for (std::int64_t frame = 0; frame < c.frames && c.columns > 0; ++frame) {
      const int column = track.ColumnOfFrame(frame);
      EXPECT_LE(c.starts[static_cast<std::size_t>(column)], frame);
      EXPECT_LT(frame, c.starts[static_cast<std::size_t>(column) + 1]);
    }
  }
  // A 4 GiB file's frames at a wide slider do not overflow.
  FileInfo huge;
  huge.rate = 48000;
  huge.frames = std::int64_t{1} << 30;
  const WaveTrack track(huge, 4000, false);
  EXPECT_EQ(track.ColumnOfFrame(huge.frames - 1), 3999);
  EXPECT_EQ(track.Starts()[2000], huge.frames / 2);
}

// The thumb at a value: the columns before its centre were played.
TEST(WaveTrackTest, ThePlayedPartEndsAtTheThumb) {
  FileInfo info;
  info.rate = 1000;
  info.frames = 10'000;
  const WaveTrack track(info, 400, false);
  struct Case {
    std::int32_t value, length;
    int played;
  };
  for (const Case& c :
       {Case{0, 10'000, 0}, Case{10'000, 10'000, 400}, Case{5'000, 10'000, 200}, Case{1, 10'000, 0},
        Case{13, 10'000, 1}, Case{-5, 10'000, 0}, Case{20'000, 10'000, 400}, Case{5, 0, 0}}) {
    EXPECT_EQ(track.PlayedColumns(c.value, c.length), c.played) << c.value << " of " << c.length;
  }
}

FileInfo Marked() {
  FileInfo info;
  info.rate = 1000;
  info.frames = 1000;  // ten frames a column at 100 columns
  info.cues = {0, 9, 10, 505, 999};
  info.loop = FileInfo::Loop{250, 500};  // its last frame, 499, is in column 49
  return info;
}

TEST(WaveTrackTest, MarkersLandOnTheColumnsOfTheirFrames) {
  const WaveTrack track(Marked(), 100, false);
  std::vector<int> columns;
  for (const WaveMark& mark : track.Marks()) columns.push_back(mark.column);
  EXPECT_EQ(columns, (std::vector<int>{0, 0, 1, 50, 99, 25, 49}));
  EXPECT_EQ(track.LoopColumns(), (std::pair{25, 49}));
  FileInfo none = Marked();
  none.cues.clear();
  none.loop.reset();
  EXPECT_TRUE(WaveTrack(none, 100, false).Marks().empty());
  EXPECT_FALSE(WaveTrack(none, 100, false).LoopColumns());
}

// The tooltip over a marker, a column either side, names the nearest; elsewhere it is the time.
TEST(WaveTrackTest, TheTipOverAMarkerNamesItInEitherLanguage) {
  struct Case {
    bool german;
    int column;
    std::string tip;
  };
  for (const Case& c : {
           Case{false, 50, "0:30\nCue point 4: 0:00.505"},
           Case{false, 51, "0:30\nCue point 4: 0:00.505"},
           Case{false, 52, "0:30"},
           Case{false, 24, "0:30\nLoop start: 0:00.250"},
           Case{false, 48, "0:30\nLoop end: 0:00.500"},
           Case{false, 98, "0:30\nCue point 5: 0:00.999"},
           Case{false, 37, "0:30"},
           Case{true, 50, "0:30\nCue-Punkt 4: 0:00,505"},
           Case{true, 25, "0:30\nSchleifenanfang: 0:00,250"},
           Case{true, 49, "0:30\nSchleifenende: 0:00,500"},
       }) {
    const WaveTrack track(Marked(), 100, c.german);
    EXPECT_EQ(track.TipAt(c.column, 30'000), c.tip) << c.column << (c.german ? " de" : " en");
  }
  // Of two markers in one column, the first.
  EXPECT_EQ(WaveTrack(Marked(), 100, false).MarkAt(0)->name, "Cue point 1: 0:00.000");
}

TEST(WaveTrackTest, TheDescriptionCountsTheCuePointsAndTellsOfTheLoop) {
  FileInfo info = Marked();
  struct Case {
    std::size_t cues;
    bool loop, german;
    const char* text;
  };
  for (const Case& c : {Case{0, false, false, "No cue points, no loop"},
                        Case{1, true, false, "1 cue point, a loop marked"},
                        Case{5, true, false, "5 cue points, a loop marked"},
                        Case{0, true, true, "Keine Cue-Punkte, Schleife markiert"},
                        Case{1, false, true, "1 Cue-Punkt, keine Schleife"},
                        Case{5, false, true, "5 Cue-Punkte, keine Schleife"}}) {
    FileInfo marked = info;
    marked.cues.resize(c.cues);
    if (!c.loop) marked.loop.reset();
    EXPECT_EQ(WaveTrack(marked, 100, c.german).Description(), c.text);
  }
  EXPECT_TRUE(WaveTrack().Description().empty());
}

// Two channels each in a lane of their own, any other count folded into one at its highest; a
// level fills its share of the lane about the lane's middle, silence a row, too loud the lane.
TEST(WaveTrackTest, EachLevelFillsItsShareOfItsLane) {
  FileInfo info;
  info.rate = 1000;
  info.frames = 3000;
  struct Case {
    int channels;
    std::vector<float> peaks;  // of column 0, channel by channel
    int lane;
    WaveTrack::Bar bar;  // in 40 rows
  };
  for (const Case& c : {Case{2, {1.0f, 0.5f}, 0, {0, 20}}, Case{2, {1.0f, 0.5f}, 1, {25, 10}},
                        Case{2, {0.0f, 0.0f}, 1, {30, 1}}, Case{1, {0.25f}, 0, {15, 10}},
                        Case{1, {3.0f}, 0, {0, 40}}, Case{3, {0.1f, 0.5f, 0.25f}, 0, {10, 20}}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, lane " + std::to_string(c.lane));
    WaveTrack track(info, 3, false);
    Envelope picture;
    picture.channels = c.channels;
    picture.columns = 3;
    picture.filled = 1;
    picture.peaks.assign(3 * static_cast<std::size_t>(c.channels), 0.0f);
    std::copy(c.peaks.begin(), c.peaks.end(), picture.peaks.begin());
    track.SetPicture(picture);
    EXPECT_EQ(track.Lanes(), c.channels == 2 ? 2 : 1);
    EXPECT_EQ(track.DrawnColumns(), 1);
    const WaveTrack::Bar bar = track.BarAt(0, c.lane, 40);
    EXPECT_EQ(bar.top, c.bar.top);
    EXPECT_EQ(bar.height, c.bar.height);
  }
}

class WaveTrackerTest : public test::PlayerFixture {
 protected:
  bool PictureComplete() const {
    return !view_.waves.empty() && view_.waves.back().HasPicture() &&
           view_.waves.back().Picture().complete;
  }
};

// A file opened shows its markers at once and its picture once read, on the window's columns.
TEST_F(WaveTrackerTest, AFileOpenedShowsItsMarkersAtOnceAndItsPictureWhenRead) {
  view_.wave_columns = 50;
  const std::string path = music_ / "cues.wav";
  test::WavChunks chunks;
  chunks.cues = {400, 1200};
  chunks.loop = std::pair{800u, 1600u};
  test::WriteCountingWithChunks(path, 8000, 2000, chunks);
  player_->OpenFile(path, "cues.wav");
  ASSERT_FALSE(view_.waves.empty());
  const WaveTrack& first = view_.waves.back();
  EXPECT_EQ(first.Columns(), 50);
  EXPECT_FALSE(first.HasPicture()) << "the picture is read off the window's thread";
  ASSERT_EQ(first.Marks().size(), 4u);
  EXPECT_EQ(first.Marks()[0].column, 10);
  EXPECT_EQ(first.Marks()[1].column, 30);
  EXPECT_EQ(first.LoopColumns(), (std::pair{20, 39}));
  EXPECT_EQ(first.Description(), "2 cue points, a loop marked");

  ASSERT_TRUE(loop_.RunUntil([&] { return PictureComplete(); })) << "the picture never came";
  const Envelope& picture = view_.waves.back().Picture();
  EXPECT_EQ(picture.channels, 1);
  // The counting samples rise by one a frame from 1000: column 49 ends at frame 1999.
  EXPECT_EQ(picture.Peak(49, 0), (1000.0f + 1999) / 32768);
  EXPECT_EQ(picture.Peak(0, 0), (1000.0f + 39) / 32768);
}

// Another file opened, the reading of the one before is dropped at once: no picture of it comes
// later. A window that draws none (0 columns) gets no reading at all.
TEST_F(WaveTrackerTest, AnotherFileDropsTheOldReadingAndNoFileShowsNothing) {
  view_.wave_columns = 40;
  const std::string stereo = music_ / "a.wav";
  const std::string mono = music_ / "b.wav";
  test::WriteSignal(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000 * 20);
  test::WriteCountingWithChunks(mono, 8000, 4000, {});
  player_->OpenFile(stereo, "a.wav");
  const std::size_t before = view_.waves.size();
  player_->NextClick();
  ASSERT_EQ(player_->Files().FileName(), "b.wav");
  ASSERT_TRUE(loop_.RunUntil([&] { return PictureComplete(); })) << "the picture never came";
  loop_.RunPosted();
  for (std::size_t i = before; i < view_.waves.size(); ++i) {
    const WaveTrack& track = view_.waves[i];
    EXPECT_TRUE(!track.HasPicture() || track.Picture().channels == 1)
        << "a picture of the file before, shown " << i;
  }

  view_.wave_columns = 0;
  player_->PrevClick();
  EXPECT_EQ(view_.waves.back().Columns(), 0);
  loop_.RunPosted();
  EXPECT_FALSE(view_.waves.back().HasPicture());
}

}  // namespace
}  // namespace pelmaro
