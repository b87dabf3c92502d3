// One window kept busy: a thousand steps through the folder and a thousand seeks. Memory stays
// flat once warm, every seek lands where it was asked to, and nothing crashes.
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <fstream>
#include <sstream>

#include "device/mm_control.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

// The resident set of this process, from the kernel.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

class SoakTest : public test::WindowTest {
 protected:
  // Drops the thumb at `ms`, as a drag ending there does.
  void SeekTo(int ms) {
    QSlider* slider = Child<QSlider>("SL_LENGTH");
    slider->setSliderDown(true);
    slider->setSliderPosition(ms);
    slider->setSliderDown(false);
  }
};

TEST_F(SoakTest, AThousandStepsAndSeeksKeepMemoryFlatAndLandWhereAsked) {
  constexpr int kFiles = 5;
  constexpr int kLengthMs = 4000;
  for (int i = 0; i < kFiles; ++i) {
    test::WriteWav(folder_ / ("tune" + std::to_string(i) + ".wav"), kLengthMs, 48000);
  }
  test::MessageCatcher messages;
  Wave& wave = Start(folder_ / "tune0.wav");
  auto* prev = Child<QPushButton>("BTN_PREV");
  auto* next = Child<QPushButton>("BTN_NEXT");

  constexpr int kRounds = 1000;
  constexpr int kWarmUp = 100;
  long warm_kb = 0;
  int index = 0;
  int forward = 1;
  for (int round = 0; round < kRounds; ++round) {
    if (round == kWarmUp) warm_kb = ResidentKilobytes();
    // Back and forth through the folder, turning at its ends.
    if (index + forward < 0 || index + forward >= kFiles) forward = -forward;
    QTest::mouseClick(forward > 0 ? next : prev, Qt::LeftButton);
    index += forward;
    ASSERT_EQ(wave.windowTitle(), QStringLiteral("Pelmaro - tune%1.wav").arg(index))
        << "round " << round;

    const int target = (round * 373) % (kLengthMs - 500);
    SeekTo(target);
    const std::int32_t position = wave.Device().Position();
    ASSERT_GE(position, target) << "round " << round;
    // Right after the seek: no more than the output's first buffers have played.
    ASSERT_LT(position, target + 1000) << "round " << round;
    ASSERT_EQ(wave.Device().Mode(), kModePlaying);
    if (round % 50 == 0) QTest::qWait(1);
  }
  const long end_kb = ResidentKilobytes();
  EXPECT_TRUE(messages.texts().empty());
  RecordProperty("warm_rss_kb", std::to_string(warm_kb));
  RecordProperty("end_rss_kb", std::to_string(end_kb));
  std::printf("resident set after warm-up %ld kB, at the end %ld kB (%+.1f %%)\n", warm_kb, end_kb,
              100.0 * static_cast<double>(end_kb - warm_kb) / static_cast<double>(warm_kb));
  // AddressSanitizer keeps freed memory in quarantine, so only an uninstrumented build measures
  // the program's own memory; the sanitizer build checks leaks instead.
  if (!kSanitized) {
    EXPECT_LE(end_kb, warm_kb + warm_kb / 20);
  }
}

}  // namespace
}  // namespace pelmaro
