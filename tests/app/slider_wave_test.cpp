// The picture of the sound in the window's slider: drawn under the thumb, the played part told
// apart, the markers where their frames are, named by the tooltip and counted for screen readers.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <string>
#include <utility>
#include <vector>

#include "device/damaged_wavs.h"
#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/device_fixtures.h"
#include "support/paint_log.h"
#include "support/slider_geometry.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

constexpr int kRate = 8000;
constexpr int kFrames = 10 * kRate;
constexpr int kCue = kFrames / 4;
constexpr int kLoopStart = kFrames / 10;
constexpr int kLoopEnd = kFrames * 4 / 10;

// Stereo, silent up to the middle and loud from there on; cue points at a quarter and at 60 %,
// the sampler loop over 10 % to 40 %.
void WriteMarkedStep(const std::string& path) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  SF_CUES cues{};
  cues.cue_count = 2;
  for (std::uint32_t i = 0; i < 2; ++i) {
    SF_CUE_POINT& cue = cues.cue_points[i];
    cue.indx = static_cast<std::int32_t>(i + 1);
    cue.position = i == 0 ? kCue : kFrames * 6 / 10;
    cue.fcc_chunk = 0x61746164;  // "data"
    cue.sample_offset = cue.position;
  }
  sf_command(file, SFC_SET_CUE, &cues, sizeof cues);
  SF_INSTRUMENT instrument{};
  instrument.basenote = 60;
  instrument.velocity_hi = 127;
  instrument.key_hi = 127;
  instrument.loop_count = 1;
  instrument.loops[0] = {SF_LOOP_FORWARD, kLoopStart, kLoopEnd, 0};
  sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  std::vector<short> samples(kFrames * 2);
  for (int f = kFrames / 2; f < kFrames; ++f) {
    samples[static_cast<std::size_t>(f) * 2] = static_cast<short>(f % 2 ? 24000 : -24000);
    samples[static_cast<std::size_t>(f) * 2 + 1] = static_cast<short>(f % 2 ? 24000 : -24000);
  }
  sf_writef_short(file, samples.data(), kFrames);
  sf_close(file);
}

QRgb Pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y).rgba(); }

class SliderWaveTest : public test::WindowTest {
 protected:
  QSlider* Open(bool german) {
    if (german) {
      EXPECT_EQ(home_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
      home_.store().SetValue(kInitializeKey, "Language", 1, HKEY_CURRENT_USER, REG_DWORD);
    }
    WriteMarkedStep(folder_ / "marked.wav");
    return Shown(folder_ / "marked.wav");
  }
  // The window started with `path`, shown, and its slider measured.
  QSlider* Shown(const std::string& path) {
    Wave& wave = Start(path);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&wave));
    auto* slider = Child<QSlider>("SL_LENGTH");
    const QRect groove = test::SliderPart(*slider, QStyle::SC_SliderGroove);
    const QRect handle = test::SliderPart(*slider, QStyle::SC_SliderHandle);
    lane_left_ = groove.left() + handle.width() / 2;
    columns_ = groove.width() - handle.width();
    return slider;
  }
  // Opened, paused at the start and showing its picture; null when the picture never came.
  QSlider* OpenPaused() {
    QSlider* slider = Open(false);
    wave_->player().TransportCommand(TransportButton::kPause);
    const QRgb ahead = slider->palette().color(QPalette::Active, QPalette::Dark).rgba();
    const int y = 1 + (slider->height() - 2) / 8;
    const bool shown = QTest::qWaitFor(
        [&] { return Pixel(slider->grab().toImage(), X(kFrames * 8 / 10), y) == ahead; }, 10'000);
    EXPECT_TRUE(shown) << "the picture never came";
    return shown ? slider : nullptr;
  }
  // The pixel x of the column that holds `frame`.
  int X(std::int64_t frame) const {
    return lane_left_ + static_cast<int>(((frame + 1) * columns_ + kFrames - 1) / kFrames - 1);
  }

  int lane_left_ = 0;
  int columns_ = 0;
};

TEST_F(SliderWaveTest, ThePictureShowsTheLoudPartTheMarkersAndWhatWasPlayed) {
  QSlider* slider = Open(false);
  // Paused at the start, so that the played part stays before the columns looked at.
  wave_->player().TransportCommand(TransportButton::kPause);
  const QPalette palette = slider->palette();
  const QRgb ahead = palette.color(QPalette::Active, QPalette::Dark).rgba();
  const QRgb played = palette.color(QPalette::Active, QPalette::Highlight).rgba();
  const QRgb marks = palette.color(QPalette::Active, QPalette::WindowText).rgba();
  // A quarter of the way down, inside the upper channel's loud envelope.
  const int y = 1 + (slider->height() - 2) / 8;
  const int loud = X(kFrames * 8 / 10);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Pixel(slider->grab().toImage(), loud, y) == ahead; }, 10'000))
      << "the picture never came";
  const QImage image = slider->grab().toImage();
  EXPECT_EQ(Pixel(image, X(kCue), y), marks) << "the cue point at a quarter";
  EXPECT_EQ(Pixel(image, X(kLoopEnd - 1), y), marks) << "the loop's end";
  // Silent and outside the loop: the slider's own background.
  const QRgb silent = Pixel(image, X(kFrames * 45 / 100), y);
  EXPECT_NE(silent, ahead);
  EXPECT_NE(silent, marks);
  // Inside the loop it is tinted.
  EXPECT_NE(Pixel(image, X(kFrames * 35 / 100), y), silent);

  // The thumb moved past the loud column by the program: it is drawn as played.
  wave_->SetSliderValue(9'500);
  EXPECT_EQ(Pixel(slider->grab().toImage(), loud, y), played);
}

// A file damaged beside its sound plays, and its slider shows the picture of that sound as an
// intact file's: loud where it is loud, the slider's own background where it is silent.
TEST_F(SliderWaveTest, AFileDamagedBesideItsSoundShowsItsPicture) {
  std::string sound;
  for (int f = 0; f < kFrames; ++f) {
    const int level = f < kFrames / 2 ? 0 : (f % 2 ? 24000 : -24000);
    for (int c = 0; c < 2; ++c) test::Put16(sound, static_cast<std::uint16_t>(level));
  }
  const std::string format = test::Chunk("fmt ", test::PcmFormat());
  const std::pair<const char*, std::string> cases[] = {
      {"fmt after the data", test::Riff(test::Chunk("data", sound) + format)},
      {"bext whose size says 0xFFFFFFFF",
       test::Riff(format + test::Chunk("bext", test::Broadcast("Take 3"), 0xFFFFFFFF) +
                  test::Chunk("data", sound))},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    const std::string path = folder_ / "damaged.wav";
    test::WriteAll(path, {bytes.begin(), bytes.end()});
    QSlider* slider = Shown(path);
    wave_->player().TransportCommand(TransportButton::kPause);
    const QRgb ahead = slider->palette().color(QPalette::Active, QPalette::Dark).rgba();
    const int y = 1 + (slider->height() - 2) / 8;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Pixel(slider->grab().toImage(), X(kFrames * 8 / 10), y) == ahead; }, 10'000))
        << "the picture never came";
    EXPECT_NE(Pixel(slider->grab().toImage(), X(kFrames / 4), y), ahead);
  }
}

// The groove runs under the picture and no further; the slider's ends beside it stay clear.
TEST_F(SliderWaveTest, TheGrooveIsNoWiderThanThePicture) {
  QSlider* slider = OpenPaused();
  ASSERT_TRUE(slider != nullptr);
  wave_->SetSliderValue(5'000);  // the thumb away from both ends
  const QImage image = slider->grab().toImage();
  const QRect groove = test::SliderPart(*slider, QStyle::SC_SliderGroove);
  const int y = groove.center().y();
  const QRgb clear = Pixel(image, 0, 0);
  const int lane_right = lane_left_ + columns_ - 1;
  for (int x = 0; x < lane_left_ - 1; ++x) EXPECT_EQ(Pixel(image, x, y), clear) << x;
  for (int x = lane_right + 2; x < slider->width(); ++x) EXPECT_EQ(Pixel(image, x, y), clear) << x;
  // Inside the picture's lane, silent there, the groove shows.
  EXPECT_NE(Pixel(image, X(kFrames * 45 / 100), groove.top() + 1), clear);
}

// Each kind of marker has a shape of its own: a cue a flag on top, the loop's start ticks into the
// loop at top and bottom ("["), its end the same the other way ("]").
TEST_F(SliderWaveTest, CuePointsAndTheLoopsEndsAreToldApartByTheirShapes) {
  QSlider* slider = OpenPaused();
  ASSERT_TRUE(slider != nullptr);
  const QImage image = slider->grab().toImage();
  const QRgb marks = slider->palette().color(QPalette::Active, QPalette::WindowText).rgba();
  const int top = 1;                        // the picture's first row
  const int bottom = slider->height() - 2;  // and its last
  const struct {
    const char* what;
    int column;
    std::vector<int> marked_top;  // pixels beside the column on the top row
    std::vector<int> clear_top;
    std::vector<int> marked_bottom;
    std::vector<int> clear_bottom;
  } cases[] = {
      {"cue", X(kCue), {-3, 3}, {-4, 4}, {}, {-1, 1}},
      {"loop start", X(kLoopStart), {1, 3}, {-1, -2}, {1, 3}, {-1}},
      {"loop end", X(kLoopEnd - 1), {-1, -3}, {1, 2}, {-1, -3}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pixel(image, c.column, top), marks);
    EXPECT_EQ(Pixel(image, c.column, bottom), marks);
    for (const int dx : c.marked_top) EXPECT_EQ(Pixel(image, c.column + dx, top), marks) << dx;
    for (const int dx : c.clear_top) EXPECT_NE(Pixel(image, c.column + dx, top), marks) << dx;
    for (const int dx : c.marked_bottom) {
      EXPECT_EQ(Pixel(image, c.column + dx, bottom), marks) << dx;
    }
    for (const int dx : c.clear_bottom) {
      EXPECT_NE(Pixel(image, c.column + dx, bottom), marks) << dx;
    }
  }
}

// A thumb moved over the picture repaints the strip it crosses, the picture's height, and what the
// window shows is then what a fresh paint shows: the played part follows the thumb. The labels
// that touch the slider's box are not repainted.
TEST_F(SliderWaveTest, AMoveOfTheThumbRepaintsOnlyItsStripOfThePicture) {
  QSlider* slider = OpenPaused();
  ASSERT_TRUE(slider != nullptr);
  wave_->SetSliderValue(500);
  QTest::qWait(50);
  test::PaintLog log;
  for (const std::int32_t value : {1'000, 2'500, 6'000, 6'500, 8'200, 9'900, 10'000}) {
    SCOPED_TRACE(value);
    log.Clear();
    wave_->SetSliderValue(value);
    QTest::qWait(50);
    const QRect strip = log.Painted("SL_LENGTH").boundingRect();
    EXPECT_FALSE(strip.isEmpty());
    EXPECT_LT(strip.width(), slider->width() / 2);
    for (const char* label : {"Label3", "Label1", "LBL_ENDTIME"}) {
      EXPECT_TRUE(log.Painted(label).isEmpty()) << label;
    }
    test::ExpectShownAsFreshlyPainted(wave_.get(), slider);
  }
}

// The thumb moved by one column repaints where it was and where it is, in the picture's rows: a
// strip a thumb and a few pixels wide, never the whole slider nor the labels touching its box. A
// new value that leaves the thumb in its column repaints nothing. The columns are where Qt's own
// mapping puts the thumb's centre.
TEST_F(SliderWaveTest, AOneColumnMoveRepaintsAThumbsStripAndTheSameColumnNothing) {
  QSlider* slider = OpenPaused();
  ASSERT_TRUE(slider != nullptr);
  const int maximum = slider->maximum();
  // The least value whose thumb stands at `column`.
  const auto first_of = [&](int column) {
    int value = 0;
    while (value < maximum &&
           QStyle::sliderPositionFromValue(0, maximum, value, columns_) < column) {
      ++value;
    }
    return value;
  };
  const int middle = columns_ / 2;
  const struct {
    const char* what;
    int from;
    int to;
    bool moves;
  } cases[] = {
      {"a column on", first_of(middle), first_of(middle + 1), true},
      {"a column back", first_of(middle + 1), first_of(middle + 1) - 1, true},
      {"off the first column", 0, first_of(1), true},
      {"onto the last column", first_of(columns_) - 1, maximum, true},
      {"on within a column", first_of(middle), first_of(middle + 1) - 1, false},
      {"back within a column", first_of(middle + 1) - 1, first_of(middle) + 1, false},
  };
  const int thumb = test::SliderPart(*slider, QStyle::SC_SliderHandle).width();
  test::PaintLog log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.from, c.to);
    wave_->SetSliderValue(c.from);
    QTest::qWait(50);
    log.Clear();
    wave_->SetSliderValue(c.to);
    QTest::qWait(50);
    for (const char* label : {"Label3", "Label1", "LBL_ENDTIME"}) {
      EXPECT_TRUE(log.Painted(label).isEmpty()) << label;
    }
    const QRect strip = log.Painted("SL_LENGTH").boundingRect();
    if (c.moves) {
      EXPECT_FALSE(strip.isEmpty());
      EXPECT_LE(strip.width(), thumb + 8);
      EXPECT_GE(strip.top(), 1);
      EXPECT_LE(strip.bottom(), slider->height() - 2);
      test::ExpectShownAsFreshlyPainted(wave_.get(), slider);
    } else {
      EXPECT_TRUE(strip.isEmpty())
          << strip.x() << "," << strip.y() << " " << strip.width() << "x" << strip.height();
    }
  }
}

TEST_F(SliderWaveTest, TheMarkersAreNamedAndCountedInTheWindowsLanguage) {
  const struct {
    bool german;
    const char* description;
    const char* cue;
  } cases[] = {{false, "2 cue points, a loop marked", "0:02\nCue point 1: 0:02.500"},
               {true, "2 Cue-Punkte, Schleife markiert", "0:02\nCue-Punkt 1: 0:02,500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.german ? "German" : "English");
    QSlider* slider = Open(c.german);
    EXPECT_EQ(slider->accessibleDescription(), c.description);
    const QPoint at(X(kCue), slider->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, slider->mapToGlobal(at));
    QApplication::sendEvent(slider, &help);
    EXPECT_EQ(QToolTip::text(), c.cue);
    QToolTip::hideText();
  }
}

// The elapsed time under the slider's start repaints its label when its text changes, and nothing
// else: the label's box overlaps the slider's by a pixel, and a label that let what lies behind it
// show through would repaint a row of the slider and the window behind it every second.
TEST_F(SliderWaveTest, ANewElapsedTimeRepaintsItsLabelAlone) {
  QSlider* slider = OpenPaused();
  ASSERT_TRUE(slider != nullptr);
  auto* label = Child<QLabel>("Label1");
  const struct {
    const char* text;
    bool repaints;
  } steps[] = {{"0:01", true}, {"0:01", false}, {"0:02", true}, {"1:02", true}};
  test::PaintLog log;
  // What the window still had to paint of the picture and the pause is not the label's doing.
  ASSERT_TRUE(log.WaitUntilQuiet()) << "the window kept painting";
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    log.Clear();
    wave_->SetPositionText(step.text);
    QTest::qWait(50);
    EXPECT_EQ(label->text(), step.text);
    EXPECT_EQ(log.Painted("Label1").isEmpty(), !step.repaints);
    for (const char* other : {"SL_LENGTH", "Label3", "LBL_ENDTIME"}) {
      EXPECT_TRUE(log.Painted(other).isEmpty()) << other;
    }
    // Behind the label: the client area and the window under it.
    for (QWidget* behind : {label->parentWidget(), static_cast<QWidget*>(wave_.get())}) {
      const QRect box(label->mapTo(behind, QPoint(0, 0)), label->size());
      EXPECT_FALSE(log.Painted(behind->objectName().toUtf8().constData()).intersects(box))
          << behind->objectName().toStdString();
    }
  }
  test::ExpectShownAsFreshlyPainted(wave_.get(), label);
  test::ExpectShownAsFreshlyPainted(wave_.get(), slider);
}

}  // namespace
}  // namespace pelmaro
