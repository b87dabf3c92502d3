// Pelmaro against other players on one PulseAudio null sink, its window on the X display when
// there is one: the first sound after launch, the seek from the slider's release, the steady CPU
// of playback (window seen, covered, unmapped, and offscreen), the peak memory, and how opening
// grows with the folder. Prints the figures and their ratios.

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/wave.h"
#include "device/mm_control.h"
#include "device/output/output_park.h"
#include "device/qt/qt_ui_loop.h"
#include "player/file_list.h"
#include "player/program_state.h"
#include "processes.h"
#include "sink_monitor.h"
#include "support/device_fixtures.h"
#include "support/fixtures.h"
#include "support/sink_recorder.h"
#include "support/slider_geometry.h"

namespace pelmaro::bench {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int kRate = 48'000;
constexpr int kSpan = 30'000;  // frame f is stored as (1 + f % kSpan, 1 + f / kSpan)

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// A 16-bit stereo WAV in which every frame names itself and none is silent, so the sink's monitor
// tells which frame it is playing.
void WriteNumbered(const std::string& path, double seconds) {
  const auto frames = static_cast<std::int64_t>(seconds * kRate);
  std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
  for (std::int64_t f = 0; f < frames; ++f) {
    samples[static_cast<std::size_t>(f) * 2] = static_cast<short>(1 + f % kSpan);
    samples[static_cast<std::size_t>(f) * 2 + 1] = static_cast<short>(1 + f / kSpan);
  }
  test::WritePcm16(path, kRate, 2, samples);
}

// The file's frame a monitored frame carries, or -1 for anything else.
std::int64_t FrameNumber(SinkMonitor::Frame frame) {
  if (frame.left < 1 || frame.left > kSpan || frame.right < 1) return -1;
  return std::int64_t{frame.right - 1} * kSpan + (frame.left - 1);
}

struct Setup {
  std::string pelmaro;
  std::string self;
  std::string sink;
  std::string dir;
  Env pelmaro_env;  // its own settings home, on the X display when there is one
  bool on_display = false;
  QString bus;  // the session bus's address; empty without one
};

// Which platform a figure of the window was taken on.
const char* Where(bool on_display) { return on_display ? "X display" : "offscreen"; }

Env Offscreen(Env env) {
  for (auto& [name, value] : env) {
    if (name == "QT_QPA_PLATFORM") value = "offscreen";
  }
  return env;
}

// What a command prints, for the few X tools the benchmarks ask.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

// The X window of a process whose title contains `title` (letters, digits and blanks only), or an
// empty string when none is mapped yet.
std::string WindowOf(pid_t pid, const std::string& title) {
  std::string id = Output("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                          " --name '" + title + "' 2>/dev/null");
  id = id.substr(0, id.find('\n'));
  return id;
}

// Waits up to `timeout` for that window; the time it was first seen.
std::optional<Clock::time_point> WaitForWindow(pid_t pid, const std::string& title,
                                               milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (!WindowOf(pid, title).empty()) return Clock::now();
    std::this_thread::sleep_for(milliseconds(2));
  }
  return std::nullopt;
}

struct Player {
  std::string name;
  std::vector<std::string> args;
  Env env;
};

std::vector<Player> Players(const Setup& setup, const std::string& file) {
  return {
      {"pelmaro", {setup.pelmaro, file}, setup.pelmaro_env},
      {"paplay", {"paplay", file}, {}},
      {"play", {"play", "-q", file}, {{"AUDIODRIVER", "pulseaudio"}}},
      {"ffplay",
       {"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", file},
       {{"SDL_AUDIODRIVER", "pulseaudio"}}},
      {"mpv", {"mpv", "--no-video", "--really-quiet", "--ao=pulse", file}, {}},
  };
}

// Launch to the first sample that is not silent, per player, the median of several rounds.
void FirstSound(const Setup& setup, SinkMonitor& monitor, const std::string& file) {
  std::vector<Player> players = Players(setup, file);
  std::vector<std::vector<double>> times(players.size());
  for (int round = 0; round < 5; ++round) {
    for (std::size_t p = 0; p < players.size(); ++p) {
      monitor.WaitForSilence(milliseconds(150), milliseconds(3000));
      Env env = players[p].env;
      env.emplace_back("PULSE_LATENCY_MSEC", "20");
      const std::int64_t from = monitor.Frames();
      const Clock::time_point launched = Clock::now();
      const pid_t pid = Spawn(players[p].args, env);
      const auto heard = monitor.WaitFor(
          from, [](SinkMonitor::Frame f) { return f.left != 0 || f.right != 0; },
          milliseconds(5000));
      if (pid > 0 && heard) times[p].push_back(Ms(monitor.PlayedAt(*heard) - launched));
      Stop(pid);
    }
  }
  std::printf("first sound (10 s file, PULSE_LATENCY_MSEC=20, median of 5; pelmaro on the %s)\n",
              Where(setup.on_display));
  const double ours = Median(times[0]);
  for (std::size_t p = 0; p < players.size(); ++p) {
    const double median = Median(times[p]);
    std::printf("  %-8s %7.1f ms   pelmaro / %-8s %5.2f\n", players[p].name.c_str(), median,
                players[p].name.c_str(), ours / median);
  }
}

// Presses the slider's handle, drags it to `value` and lets go; the time of the release.
Clock::time_point DragSliderTo(QSlider* slider, int value) {
  const QRect handle = test::SliderPart(*slider, QStyle::SC_SliderHandle);
  const QRect groove = test::SliderPart(*slider, QStyle::SC_SliderGroove);
  const int span = groove.width() - handle.width();
  const int x = groove.x() + handle.width() / 2 +
                QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span);
  const QPoint target(x, handle.center().y());
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
  QTest::mouseMove(slider, target);
  const Clock::time_point released = Clock::now();
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, target);
  return released;
}

// How far the position the device reports is from the frame the sink plays at the same moment.
double PositionErrorMs(MMControl& device, SinkMonitor& monitor) {
  const std::int64_t last = monitor.Frames() - 1;
  const std::int64_t frame = FrameNumber(monitor.At(last));
  const Clock::time_point now = Clock::now();
  const double reported = device.Position();
  if (frame < 0) return NAN;
  const double playing =
      (static_cast<double>(frame) + Ms(now - monitor.PlayedAt(last)) * kRate / 1000) * 1000 / kRate;
  return reported - playing;
}

void Seek(const Setup& setup, const std::string& file, SinkMonitor& monitor) {
  // The monitor's first chunks come late and in bulk, which would stamp them late.
  monitor.WaitForSilence(milliseconds(150), milliseconds(3000));
  QtUiLoop loop;
  ProgramState state;
  SettingsStore settings(MakePlatformRegistry());
  OutputPark park;  // as the program has it
  Wave wave(state, settings, loop, nullptr, &park);
  wave.StartUp(file);
  wave.show();
  auto* slider = wave.findChild<QSlider*>(QStringLiteral("SL_LENGTH"));
  QTest::qWait(1000);
  std::vector<double> latencies;
  std::vector<double> errors;
  for (int value : {7000, 2000, 6000, 1500, 8000, 3000, 7500, 2500}) {
    const std::int64_t from = monitor.Frames();
    const Clock::time_point released = DragSliderTo(slider, value);
    const std::int64_t target = static_cast<std::int64_t>(slider->value()) * kRate / 1000;
    const auto heard = monitor.WaitFor(
        from,
        [target](SinkMonitor::Frame f) {
          const std::int64_t n = FrameNumber(f);
          return n >= target - kRate / 100 && n < target + kRate / 10;
        },
        milliseconds(2000));
    if (heard) latencies.push_back(Ms(monitor.PlayedAt(*heard) - released));
    QTest::qWait(400);
    for (int i = 0; i < 5; ++i) {
      const double error = PositionErrorMs(wave.Device(), monitor);
      if (!std::isnan(error)) errors.push_back(error);
      QTest::qWait(37);
    }
  }
  std::vector<double> magnitudes;
  magnitudes.reserve(errors.size());
  for (double e : errors) magnitudes.push_back(std::abs(e));
  std::printf("seek (%s: slider released to the new position at the sink, %zu of 8 heard)\n",
              Where(setup.on_display), latencies.size());
  std::printf("  median %7.1f ms   worst %7.1f ms   target 30 ms\n", Median(latencies),
              latencies.empty() ? NAN : *std::ranges::max_element(latencies));
  std::printf("  reported position less the sink's: median %+6.1f ms, worst |%5.1f| ms\n",
              Median(errors), magnitudes.empty() ? NAN : *std::ranges::max_element(magnitudes));
  wave.close();
}

// Runs the event loop, sleeping until events come, until `done` or `timeout`; whether `done`.
bool RunUntil(const std::function<bool()>& done, milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  QTimer wake;  // so that a wait for events ends at the deadline
  wake.start(static_cast<int>(timeout.count()));
  while (!done()) {
    if (Clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A session bus of the benchmark's own, as a desktop has, for the programs it starts and the
// window it drives; none when dbus-daemon is missing. Without one, the window's MPRIS service
// has libdbus fork to look for a bus, and after a fork every page of the process is copied
// again on its next write: the decoder's whole ring once more, in the middle of the file.
class SessionBus {
 public:
  explicit SessionBus(const std::string& dir) {
    daemon_.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
         QStringLiteral("--address=unix:dir=") + QString::fromStdString(dir)});
    if (!daemon_.waitForStarted(5000)) return;
    for (int i = 0; i < 50 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (!address_.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  }
  ~SessionBus() {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

// The file of the step folder numbered `i`.
std::string StepName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "take %05d.wav", i);
  return name;
}

// The window names file `i` in its caption.
bool Names(const QWidget& wave, int i) {
  return wave.windowTitle().endsWith(QString::fromStdString(StepName(i)));
}

// Stepping through a folder of 1,000 files with the window in this process on the server: the
// median of ten steps from a click on Next, and of ten from Next over the session bus, to the
// neighbour's first sample at the sink; then Next held down, its access key Alt+N auto-repeating
// at 30 presses a second, for 60 presses. The files stepped through carry their own number in
// every frame (left the number, right -1), the rest are short copies.
void Step(const Setup& setup, SinkMonitor& monitor) {
  const std::string dir = setup.dir + "/step";
  fs::create_directories(dir);
  constexpr int kFirst = 500;
  constexpr int kSteps = 10;
  constexpr int kPresses = 60;
  constexpr int kLast = kFirst + 2 * kSteps + kPresses;
  for (int i = 0; i < 1000; ++i) {
    const int frames = i >= kFirst && i <= kLast ? 3 * kRate : 80;
    std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
    for (std::size_t f = 0; f < samples.size(); f += 2) {
      samples[f] = static_cast<short>(i);
      samples[f + 1] = -1;
    }
    test::WritePcm16(dir + "/" + StepName(i), kRate, 2, samples);
  }
  const auto of_file = [](int i) {
    return [number = static_cast<short>(i)](SinkMonitor::Frame f) {
      return f.left == number && f.right == -1;
    };
  };
  monitor.WaitForSilence(milliseconds(150), milliseconds(3000));
  QtUiLoop loop;
  ProgramState state;
  SettingsStore settings(MakePlatformRegistry());
  OutputPark park;  // as the program has it
  Wave wave(state, settings, loop, nullptr, &park);
  wave.StartUp(dir + "/" + StepName(kFirst));
  wave.show();
  auto* next = wave.findChild<QPushButton*>(QStringLiteral("BTN_NEXT"));
  QTest::qWait(500);
  int at = kFirst;

  std::vector<double> clicks;
  for (int step = 1; step <= kSteps; ++step) {
    const std::int64_t from = monitor.Frames();
    const Clock::time_point clicked = Clock::now();
    QTest::mouseClick(next, Qt::LeftButton);
    const auto heard = monitor.WaitFor(from, of_file(++at), milliseconds(2000));
    if (heard) clicks.push_back(Ms(monitor.PlayedAt(*heard) - clicked));
    QTest::qWait(300);
  }
  std::printf(
      "step (%s: Next clicked to the neighbour's first sample at the sink, 1,000 files, "
      "%zu of %d heard)\n",
      Where(setup.on_display), clicks.size(), kSteps);
  std::printf("  median %7.1f ms   worst %7.1f ms   target 15 ms\n", Median(clicks),
              clicks.empty() ? NAN : *std::ranges::max_element(clicks));

  std::vector<double> calls;
  if (!setup.bus.isEmpty()) {
    const QString client_name = QStringLiteral("bench-client");
    QDBusConnection client = QDBusConnection::connectToBus(setup.bus, client_name);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.pelmaro"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Next"));
    for (int step = 1; step <= kSteps; ++step) {
      const std::int64_t from = monitor.Frames();
      const Clock::time_point called = Clock::now();
      const QDBusPendingCall answer = client.asyncCall(call);
      ++at;
      // The window takes the call in this thread's event loop.
      if (!RunUntil([&] { return Names(wave, at); }, milliseconds(2000))) continue;
      const auto heard = monitor.WaitFor(from, of_file(at), milliseconds(2000));
      if (heard) calls.push_back(Ms(monitor.PlayedAt(*heard) - called));
      QTest::qWait(300);
    }
    QDBusConnection::disconnectFromBus(client_name);
    at = kFirst + 2 * kSteps;  // where a lost call would have led
  }
  std::printf(
      "step over MPRIS (%s: Player.Next called on the session bus to the neighbour's first "
      "sample at the sink, %zu of %d heard)\n",
      Where(setup.on_display), calls.size(), kSteps);
  std::printf("  median %7.1f ms   worst %7.1f ms   target 15 ms\n", Median(calls),
              calls.empty() ? NAN : *std::ranges::max_element(calls));
  if (!Names(wave, at)) {
    RunUntil([&] { return false; }, milliseconds(500));
    std::fprintf(stderr, "the window is not on the file the steps led to\n");
  }

  // Held down: what a listener hears comes from a null sink that never rewinds, to which each new
  // stream of the window goes.
  const test::ExactSink exact(setup.sink);
  std::optional<SinkMonitor> heard;
  if (exact.loaded()) {
    setenv("PULSE_SINK", exact.name().c_str(), 1);
    heard.emplace(exact.name(), kRate);
  }
  wave.activateWindow();
  if (!QTest::qWaitForWindowActive(&wave)) std::fprintf(stderr, "the window is not active\n");
  // The lag of the event loop: how late a 5 ms timer comes, at worst.
  double worst_lag_ms = 0;
  Clock::time_point last_tick = Clock::now();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    worst_lag_ms = std::max(worst_lag_ms, Ms(now - last_tick) - 5);
    last_tick = now;
  });
  const int target = at + kPresses;
  const std::int64_t from = heard ? heard->Frames() : 0;
  ticker.start(5);
  last_tick = Clock::now();
  const auto period = std::chrono::microseconds(1'000'000 / 30);
  const Clock::time_point began = Clock::now();
  Clock::time_point pressed = began;
  for (int press = 0; press < kPresses; ++press) {
    RunUntil([&] { return Clock::now() >= began + press * period; }, milliseconds(1000));
    pressed = Clock::now();
    // As the X server repeats a held key: a press and a release marked as repeats, then the last
    // release.
    QTest::simulateEvent(&wave, true, Qt::Key_N, Qt::AltModifier, QStringLiteral("n"), press > 0);
    QTest::simulateEvent(&wave, false, Qt::Key_N, Qt::AltModifier, QStringLiteral("n"),
                         press < kPresses - 1);
  }
  const bool caught_up = RunUntil([&] { return Names(wave, target); }, milliseconds(2000));
  const double caption_ms = caught_up ? Ms(Clock::now() - pressed) : NAN;
  const Clock::time_point handled = Clock::now();
  RunUntil([] { return false; }, milliseconds(700));
  ticker.stop();
  int reached = 0;
  for (int i = at; i <= kLast; ++i) {
    if (Names(wave, i)) reached = i - at;
  }
  std::printf("step held (%s: Alt+N repeated at 30 a second, %d presses, ended %d files on)\n",
              Where(setup.on_display), kPresses, reached);
  std::printf("  last press to the caption naming the %dth neighbour %7.1f ms\n", kPresses,
              caption_ms);
  std::printf("  event loop's largest lag %7.1f ms\n", worst_lag_ms);
  if (heard) {
    // After the last press was handled, only the final file; before it, the walk.
    const auto first = heard->WaitFor(from, of_file(target), milliseconds(2000));
    std::int64_t stale = 0;
    std::int64_t stale_after_handled = 0;
    std::int64_t final_frames = 0;
    for (std::int64_t i = first.value_or(heard->Frames()); i < heard->Frames(); ++i) {
      const SinkMonitor::Frame f = heard->At(i);
      if (f.left == 0 && f.right == 0) continue;
      if (of_file(target)(f)) {
        ++final_frames;
      } else {
        ++stale;
        if (heard->PlayedAt(i) > handled) ++stale_after_handled;
      }
    }
    std::printf(
        "  heard (null sink without rewinds): %lld frames of the final file; frames of earlier "
        "files after its first: %lld, after the last press was handled: %lld (target 0)\n",
        static_cast<long long>(final_frames), static_cast<long long>(stale),
        static_cast<long long>(stale_after_handled));
    unsetenv("PULSE_SINK");
  }
  wave.close();
  fs::remove_all(dir);
}

// How the window stands while its CPU is measured. Xvfb has no window manager: a window mapped
// later covers it, and unmapping it is what a window manager does to minimise it.
enum class Shown { kVisible, kCovered, kUnmapped };

struct CpuAt {
  double three = 0;  // s of CPU 3 s after the launch
  double end = 0;    // and `seconds` after it
};

// CPU time of a whole process (all threads) 3 s and `seconds` after its launch, the window shown
// as asked.
CpuAt CpuAfter(const Setup& setup, const Player& player, int seconds, Shown shown) {
  const Clock::time_point launched = Clock::now();
  const pid_t pid = Spawn(player.args, player.env);
  pid_t cover = -1;
  if (shown != Shown::kVisible) {
    if (!WaitForWindow(pid, "Pelmaro", milliseconds(5000))) {
      std::fprintf(stderr, "no window of pelmaro on the display\n");
    } else if (shown == Shown::kCovered) {
      cover = Spawn({setup.self, "cover-window"}, setup.pelmaro_env);
      if (!WaitForWindow(cover, "cover", milliseconds(5000))) {
        std::fprintf(stderr, "the covering window did not show\n");
      }
    } else {
      Output("xdotool windowunmap " + WindowOf(pid, "Pelmaro"));
    }
  }
  CpuAt cpu;
  std::this_thread::sleep_until(launched + std::chrono::seconds(3));
  cpu.three = CpuSeconds(pid);
  std::this_thread::sleep_until(launched + std::chrono::seconds(seconds));
  cpu.end = CpuSeconds(pid);
  Stop(pid);
  Stop(cover);
  return cpu;
}

// Steady CPU per 10 s of playback: a 30 s file stopped at 13 s less the same stopped at 3 s, so
// that start-up cancels; the median of 3 rounds. Pelmaro on the display (seen, covered,
// unmapped) and offscreen, against paplay on the same file and server.
void Cpu(const Setup& setup, const std::string& file) {
  const std::vector<Player> all = Players(setup, file);
  struct Case {
    std::string name;
    Player player;
    Shown shown;
  };
  std::vector<Case> cases;
  // The least any Qt window that follows the sound costs: a slider moved twice a second.
  const Player floor{"bare Qt slider", {setup.self, "slider-window"}, setup.pelmaro_env};
  if (setup.on_display) {
    cases.push_back({"pelmaro, X display, visible", all[0], Shown::kVisible});
    // C's short time shows seconds, so its clock ticks every second.
    Player seconds = all[0];
    for (auto& [name, value] : seconds.env) {
      if (name == "LC_ALL") value = "C";
    }
    cases.push_back({"pelmaro, X, visible, C locale", seconds, Shown::kVisible});
    cases.push_back({"pelmaro, X display, covered", all[0], Shown::kCovered});
    cases.push_back({"pelmaro, X display, unmapped", all[0], Shown::kUnmapped});
    cases.push_back({"bare Qt slider, X display", floor, Shown::kVisible});
    // The same window repainting as Pelmaro does, down the connection instead of shared memory.
    Player floor_unshared = floor;
    floor_unshared.env.emplace_back("QT_XCB_NO_MITSHM", "1");
    cases.push_back({"bare Qt slider, X, no MIT-SHM", floor_unshared, Shown::kVisible});
    // And with the elapsed time's label under it, a new text once a second.
    Player floor_elapsed = floor_unshared;
    floor_elapsed.args = {setup.self, "slider-label-window"};
    cases.push_back({"bare slider+label, no MIT-SHM", floor_elapsed, Shown::kVisible});
  }
  Player offscreen = all[0];
  offscreen.env = Offscreen(offscreen.env);
  cases.push_back({"pelmaro, offscreen", offscreen, Shown::kVisible});
  cases.push_back({"paplay", all[1], Shown::kVisible});
  std::vector<std::vector<double>> steady(cases.size());
  std::vector<std::vector<double>> within(cases.size());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const CpuAt long_run = CpuAfter(setup, cases[c].player, 13, cases[c].shown);
      const CpuAt short_run = CpuAfter(setup, cases[c].player, 3, cases[c].shown);
      steady[c].push_back((long_run.end - short_run.end) * 1000);
      within[c].push_back((long_run.end - long_run.three) * 1000);
    }
  }
  // 3 s to 13 s of one run leaves start-up out by itself; the difference of two runs carries
  // what start-up varies by (several ms, more than paplay spends in 10 s).
  const double paplay_within = Median(within.back());
  const double paplay = Median(steady.back());
  std::printf(
      "steady cpu per 10 s of playback (30 s file, median of 3): 3 s to 13 s of one run; and a "
      "run stopped at 13 s less one stopped at 3 s\n");
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const double one_run = Median(within[c]);
    const double median = Median(steady[c]);
    std::printf("  %-30s %7.2f ms / paplay %6.2f   %7.2f ms / paplay %7.2f\n",
                cases[c].name.c_str(), one_run, one_run / paplay_within, median, median / paplay);
  }
  std::printf("  targets: visible 1.5, covered or unmapped 1.1\n");
  if (setup.on_display) {
    std::printf(
        "  pelmaro visible / bare Qt slider window (3 s to 13 s): %5.2f; / the same without "
        "MIT-SHM: %5.2f; / that with the elapsed time's label: %5.2f\n",
        Median(within[0]) / Median(within[4]), Median(within[0]) / Median(within[5]),
        Median(within[0]) / Median(within[6]));
  }
}

// Peak resident memory of a process two seconds into its run.
long PeakOf(const std::vector<std::string>& args, const Env& env) {
  const pid_t pid = Spawn(args, env);
  long peak = 0;
  for (int i = 0; i < 100; ++i) {
    peak = std::max(peak, PeakKib(pid));
    std::this_thread::sleep_for(milliseconds(20));
  }
  Stop(pid);
  return peak;
}

void Memory(const Setup& setup) {
  const std::string small = setup.dir + "/small.wav";
  test::WriteSignal(small, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, (1 << 20) / 4);
  const std::string big = setup.dir + "/big.wav";
  test::WriteSparseRf64(big, kRate, 2, (std::int64_t{1} << 32) / 4 + kRate, 1000);
  Env bare_env = setup.pelmaro_env;
  const long bare = PeakOf({setup.self, "bare-window"}, bare_env);
  const long with_small = PeakOf({setup.pelmaro, small}, setup.pelmaro_env);
  const long with_big = PeakOf({setup.pelmaro, big}, setup.pelmaro_env);
  std::printf("peak memory (%s)\n", Where(setup.on_display));
  std::printf("  1 MiB %7ld KiB   4 GiB %7ld KiB   ratio %5.3f (target within 5 %%)\n", with_small,
              with_big, static_cast<double>(with_big) / static_cast<double>(with_small));
  std::printf("  bare Qt window %7ld KiB   pelmaro adds %6.1f MiB (target under 15)\n", bare,
              static_cast<double>(with_small - bare) / 1024);
}

// The slider's columns at 96 dots per inch.
constexpr int kPictureColumns = 384;

// 16-bit stereo at 48 kHz, silent but for a loud burst at the start of each of the slider's
// columns, away from the middle of the column where the first picture samples: that picture
// shows silence, the whole one a loud bar in every column. `sparse`: an RF64 file that takes no
// disk space but its header and its bursts.
void WriteBursts(const std::string& path, std::int64_t frames, bool sparse) {
  constexpr int kBurst = 512;
  std::vector<short> burst(kBurst * 2);
  for (int i = 0; i < kBurst * 2; ++i)
    burst[static_cast<std::size_t>(i)] = i % 4 < 2 ? 20000 : -20000;
  std::int64_t data_offset = 0;
  if (sparse) {
    test::WriteSparseRf64(path, kRate, 2, frames, 0);
    data_offset = 80;  // RIFF, ds64, fmt and data's headers
  } else {
    std::vector<short> silence(static_cast<std::size_t>(frames) * 2);
    test::WritePcm16(path, kRate, 2, silence);
    data_offset = 44;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  for (int column = 0; column < kPictureColumns; ++column) {
    const std::int64_t frame = column * frames / kPictureColumns;
    if (pwrite(fd, burst.data(), burst.size() * sizeof(short), data_offset + frame * 4) < 0) break;
  }
  close(fd);
}

struct PictureTimes {
  double window_ms = NAN;  // the window first on the screen
  double first_ms = NAN;   // a picture in every column
  double whole_ms = NAN;   // the whole picture
};

// Launch to the window, to its first picture and to its whole picture, seen on the display: the
// pixels of the window in the picture's colours (the palette's Dark for what is ahead of the
// thumb, Highlight for what was played), counted again and again until they stay as they are.
// The first picture has at least a row a column; the whole one is the count that stays.
PictureTimes LaunchToPicture(const Setup& setup, const std::string& file) {
  const QRgb ahead = QApplication::palette().color(QPalette::Active, QPalette::Dark).rgb();
  const QRgb played = QApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb();
  QScreen* screen = QGuiApplication::primaryScreen();
  const Clock::time_point launched = Clock::now();
  const pid_t pid = Spawn({setup.pelmaro, file}, setup.pelmaro_env);
  std::vector<std::pair<double, int>> counts;  // ms after launch, pixels in those colours
  double window_ms = NAN;
  Clock::time_point changed = Clock::now();
  while (Clock::now() - launched < std::chrono::seconds(20)) {
    // Xvfb has no window manager: the window lies at the screen's top left.
    const QImage image =
        screen->grabWindow(0, 0, 0, 640, 400).toImage().convertToFormat(QImage::Format_RGB32);
    const double at = Ms(Clock::now() - launched);
    int count = 0;
    bool any = false;
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = line[x] | 0xFF000000u;
        count += pixel == ahead || pixel == played;
        any = any || pixel != 0xFF000000u;
      }
    }
    if (any && std::isnan(window_ms)) window_ms = at;
    if (counts.empty() || count != counts.back().second) changed = Clock::now();
    counts.emplace_back(at, count);
    if (count >= kPictureColumns && Clock::now() - changed > milliseconds(1500)) break;
  }
  Stop(pid);
  PictureTimes times;
  times.window_ms = window_ms;
  if (counts.empty() || counts.back().second < kPictureColumns) return times;
  // The texts beside the picture (the clock, the elapsed time) hold a few pixels of its colours.
  const int whole = counts.back().second - 8;
  for (const auto& [at, count] : counts) {
    if (std::isnan(times.first_ms) && count >= kPictureColumns) times.first_ms = at;
    if (count >= whole) {
      times.whole_ms = at;
      break;
    }
  }
  return times;
}

// The slider's picture from launch, on the X display: a 10-minute file (in the page cache) and a
// 4 GiB RF64 one (new, so that its first round reads it into the cache).
void Picture(const Setup& setup) {
  if (!setup.on_display) {
    std::printf("picture: needs an X display\n");
    return;
  }
  const std::string ten = setup.dir + "/ten-minutes.wav";
  WriteBursts(ten, std::int64_t{600} * kRate, false);
  const std::string huge = setup.dir + "/huge.wav";
  WriteBursts(huge, std::int64_t{1} << 30, true);
  std::printf(
      "picture (launch to the window, to a picture in every column and to the whole picture, "
      "seen on the X display)\n");
  std::vector<double> window, first, whole;
  for (int round = 0; round < 5; ++round) {
    const PictureTimes times = LaunchToPicture(setup, ten);
    window.push_back(times.window_ms);
    first.push_back(times.first_ms);
    whole.push_back(times.whole_ms);
  }
  std::printf(
      "  10 min, 48 kHz stereo (median of 5)  window %6.1f ms  first %6.1f ms  whole %7.1f ms"
      "  (target under 100)\n",
      Median(window), Median(first), Median(whole));
  for (int round = 0; round < 3; ++round) {
    const PictureTimes times = LaunchToPicture(setup, huge);
    std::printf(
        "  4 GiB RF64, round %d%-12s window %6.1f ms  first %6.1f ms  whole %7.1f ms"
        "  (target under 1000)\n",
        round + 1, round == 0 ? " (uncached)" : "", times.window_ms, times.first_ms,
        times.whole_ms);
  }
  fs::remove(huge);
}

// `count` short WAV files named "take 00000.wav" on; copies of one, as the content does not matter.
void WriteFolder(const std::string& dir, int count) {
  fs::create_directories(dir);
  const std::string first = dir + "/take 00000.wav";
  test::WriteSignal(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 80);
  std::ifstream in(first, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int i = 1; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/take %05d.wav", i);
    std::ofstream(dir + name, std::ios::binary) << bytes;
  }
}

long RssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Launch {
  double caption_ms = NAN;
  long rss_kib = 0;
};

// Launch to the caption that names the file, seen from outside on the display, and the resident
// memory once the window has settled.
Launch LaunchToCaption(const Setup& setup, const std::string& file, const std::string& name) {
  const Clock::time_point launched = Clock::now();
  const pid_t pid = Spawn({setup.pelmaro, file}, setup.pelmaro_env);
  Launch launch;
  if (const auto seen = WaitForWindow(pid, name, milliseconds(10000))) {
    launch.caption_ms = Ms(*seen - launched);
    std::this_thread::sleep_for(milliseconds(300));
    launch.rss_kib = RssKib(pid);
  }
  Stop(pid);
  return launch;
}

// Opening a file of a large folder, listing and panels included, on SDL's silent output: in this
// process through Player::OpenFile, and from outside, launch to the caption on the display.
void Folder(const Setup& setup) {
  const std::vector<int> counts = {1000, 10000, 100000};
  std::vector<double> open_ms;
  std::vector<double> list_ms;
  std::vector<double> caption_ms;
  std::vector<long> rss_kib;
  for (int count : counts) {
    const std::string dir = setup.dir + "/folder" + std::to_string(count);
    WriteFolder(dir, count);
    char name[32];
    std::snprintf(name, sizeof name, "take %05d.wav", count / 2);
    {
      QtUiLoop loop;
      ProgramState state;
      SettingsStore settings(MakePlatformRegistry());
      OutputPark park;  // as the program has it
      Wave wave(state, settings, loop, nullptr, &park);
      wave.StartUp(dir + "/" + name);
      wave.show();
      QTest::qWait(50);
      std::vector<double> opens;
      std::vector<double> lists;
      for (int i = 0; i < 9; ++i) {
        Clock::time_point start = Clock::now();
        wave.player().OpenFile(dir + "/" + name, name);
        QCoreApplication::processEvents();
        opens.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        FileList files;
        files.SetPath(dir);
        files.SetPattern("*.wav");
        if (files.ListCount() == 0) std::fprintf(stderr, "%s lists nothing\n", dir.c_str());
        lists.push_back(Ms(Clock::now() - start));
      }
      open_ms.push_back(Median(opens));
      list_ms.push_back(Median(lists));
      wave.close();
    }
    std::vector<double> captions;
    std::vector<double> rss;
    if (setup.on_display) {
      for (int i = 0; i < 5; ++i) {
        const Launch launch = LaunchToCaption(setup, dir + "/" + name, std::string(name, 10));
        captions.push_back(launch.caption_ms);
        rss.push_back(static_cast<double>(launch.rss_kib));
      }
    }
    caption_ms.push_back(Median(captions));
    rss_kib.push_back(static_cast<long>(Median(rss)));
    fs::remove_all(dir);
  }
  std::printf("folder growth (1,000 / 10,000 / 100,000 WAV files)\n");
  if (setup.on_display) {
    std::printf("  launch to caption (X display, median of 5) %6.1f / %6.1f / %6.1f ms\n",
                caption_ms[0], caption_ms[1], caption_ms[2]);
    std::printf("    100,000 less 1,000 %6.1f ms (target under 150)\n",
                caption_ms[2] - caption_ms[0]);
    std::printf("  resident memory after the caption        %6ld / %6ld / %6ld KiB\n", rss_kib[0],
                rss_kib[1], rss_kib[2]);
    std::printf("    per file: 1,000 to 10,000 %5.1f bytes, 10,000 to 100,000 %5.1f bytes\n",
                static_cast<double>(rss_kib[1] - rss_kib[0]) * 1024 / 9000,
                static_cast<double>(rss_kib[2] - rss_kib[1]) * 1024 / 90000);
  }
  std::printf("  Player::OpenFile in this process (%s) %6.1f / %6.1f / %6.1f ms\n",
              Where(setup.on_display), open_ms[0], open_ms[1], open_ms[2]);
  std::printf("  the listing alone                         %6.1f / %6.1f / %6.1f ms\n", list_ms[0],
              list_ms[1], list_ms[2]);
}

int BareWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.show();
  return QApplication::exec();
}

// A window with nothing but a slider that moves twice a second, as far as the slider of a 30 s
// file moves: what any window that follows the sound costs at the least.
int SliderWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QSlider slider(Qt::Horizontal);
  slider.setWindowTitle(QStringLiteral("slider"));
  slider.setRange(0, 30'000);
  slider.resize(330, 24);
  slider.show();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { slider.setValue(slider.value() + 500); });
  tick.start(500);
  return QApplication::exec();
}

// The same slider with the elapsed time under it, as Pelmaro's: the label's new text once a second,
// in the same handler as the slider's move, so that both paint in one pass.
int SliderLabelWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("slider"));
  window.resize(330, 48);
  QSlider slider(Qt::Horizontal, &window);
  slider.setRange(0, 30'000);
  slider.setGeometry(0, 0, 330, 24);
  QLabel label(QStringLiteral("0:00"), &window);
  label.setGeometry(8, 24, 60, 20);
  window.show();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const int value = slider.value() + 500;
    slider.setValue(value);
    if (value % 1000 == 0) {
      label.setText(QStringLiteral("%1:%2")
                        .arg(value / 60'000)
                        .arg(value / 1000 % 60, 2, 10, QLatin1Char('0')));
    }
  });
  tick.start(500);
  return QApplication::exec();
}

// A window over the whole screen, mapped after Pelmaro's, so that it covers it.
int CoverWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget cover(nullptr, Qt::FramelessWindowHint);
  cover.setWindowTitle(QStringLiteral("cover"));
  cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
  cover.show();
  return QApplication::exec();
}

int Main(int argc, char** argv) {
  Setup setup;
  setup.pelmaro = PELMARO_EXECUTABLE;
  // Another build's program, for a before and after in one run, in the parts that start it.
  if (const char* program = std::getenv("PELMARO_BENCH_PROGRAM")) setup.pelmaro = program;
  setup.self = "/proc/self/exe";
  const char* sink = std::getenv("PELMARO_BENCH_SINK");
  if (sink == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
    std::fprintf(stderr, "needs PULSE_SERVER and PELMARO_BENCH_SINK (bench/run.sh sets them)\n");
    return 1;
  }
  setup.sink = sink;
  setup.dir = fs::temp_directory_path() / ("pelmaro-players-" + std::to_string(getpid()));
  const std::string home = setup.dir + "/home";
  fs::create_directories(home + "/config");
  fs::create_directories(home + "/data");
  fs::create_directories(home + "/run");
  fs::permissions(home + "/run", fs::perms::owner_all);
  // On the X display bench/run.sh starts, as users see the window; offscreen without one.
  setup.on_display = std::getenv("DISPLAY") != nullptr;
  setup.pelmaro_env = {{"QT_QPA_PLATFORM", setup.on_display ? "xcb" : "offscreen"},
                       {"HOME", home},
                       {"XDG_CONFIG_HOME", home + "/config"},
                       {"XDG_DATA_HOME", home + "/data"},
                       {"XDG_RUNTIME_DIR", home + "/run"},
                       // A user's locale: the clock's short time without seconds.
                       {"LC_ALL", "en_US.UTF-8"}};
  // The window this process drives uses the same settings home and output: the server itself,
  // as SDL_AUDIODRIVER names no driver.
  for (const auto& [name, value] : setup.pelmaro_env) setenv(name.c_str(), value.c_str(), 1);
  unsetenv("SDL_AUDIODRIVER");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  fs::create_directories(setup.dir + "/bus");
  const SessionBus bus(setup.dir + "/bus");
  setup.bus = bus.address();

  const std::string ten = setup.dir + "/ten.wav";
  WriteNumbered(ten, 10);
  const std::string thirty = setup.dir + "/thirty.wav";
  WriteNumbered(thirty, 30);
  // Parts named on the command line, or all of them.
  const std::vector<std::string> parts(argv + 1, argv + argc);
  const auto wanted = [&](const char* part) {
    return parts.empty() || std::ranges::find(parts, part) != parts.end();
  };
  if (wanted("first-sound") || wanted("seek") || wanted("step")) {
    SinkMonitor monitor(setup.sink, kRate);
    if (wanted("first-sound")) FirstSound(setup, monitor, ten);
    if (wanted("seek")) Seek(setup, ten, monitor);
    if (wanted("step")) Step(setup, monitor);
  }
  if (wanted("cpu")) Cpu(setup, thirty);
  if (wanted("memory")) Memory(setup);
  if (wanted("picture")) Picture(setup);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (wanted("folder")) Folder(setup);
  fs::remove_all(setup.dir);
  return 0;
}

}  // namespace
}  // namespace pelmaro::bench

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "bare-window") {
    return pelmaro::bench::BareWindow(argc, argv);
  }
  if (argc == 2 && std::string(argv[1]) == "slider-window") {
    return pelmaro::bench::SliderWindow(argc, argv);
  }
  if (argc == 2 && std::string(argv[1]) == "slider-label-window") {
    return pelmaro::bench::SliderLabelWindow(argc, argv);
  }
  if (argc == 2 && std::string(argv[1]) == "cover-window") {
    return pelmaro::bench::CoverWindow(argc, argv);
  }
  return pelmaro::bench::Main(argc, argv);
}
