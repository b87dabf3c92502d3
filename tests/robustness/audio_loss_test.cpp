// No sound output at all, and a sound server that dies while a file plays: the window tells
// what it cannot do, never hangs or crashes, and plays again once a server answers.

#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <optional>

#include "device/mm_control.h"
#include "settings/stored_layout.h"
#include "support/pulse_server.h"
#include "support/session_bus.h"
#include "support/window_fixture.h"

namespace pelmaro {
namespace {

using test::MessageCatcher;

// Sets environment variables for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class AudioLossTest : public test::WindowTest {};

TEST_F(AudioLossTest, NoSoundOutputAtAllIsAClearErrorNotAHang) {
  test::WriteWav(folder_ / "tune.wav", 5000);
  struct Setting {
    const char* label;
    const char* driver;
    std::string server;
    bool german = false;
  };
  for (const Setting& setting : {
           Setting{"a sound server that is not there", "", "unix:" + folder_ / "none"},
           Setting{"SDL and a sound server that is not there", "pulseaudio",
                   "unix:" + folder_ / "none"},
           Setting{"no sound card", "alsa", "unix:" + folder_ / "none"},
           Setting{"no such driver", "nosuchdriver", ""},
           Setting{"a sound server that is not there, German", "", "unix:" + folder_ / "none",
                   true},
       }) {
    SCOPED_TRACE(setting.label);
    const ScopedEnvironment environment{{"SDL_AUDIODRIVER", setting.driver},
                                        {"PULSE_SERVER", setting.server},
                                        {"ALSA_CONFIG_PATH", folder_ / "none"}};
    ASSERT_EQ(home_.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
    home_.store().SetValue(kInitializeKey, kLanguageValue, std::int32_t{setting.german ? -1 : 0},
                           HKEY_CURRENT_USER, REG_DWORD);
    MessageCatcher messages;
    const auto started = std::chrono::steady_clock::now();
    Wave& wave = Start(folder_ / "tune.wav");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts().front(),
              folder_ / "tune.wav" + (setting.german
                                          ? " kann nicht abgespielt werden. Der Treiber des "
                                            "Medienger\u00e4ts l\u00e4sst sich nicht laden."
                                          : " cannot be played. Error load media device driver."));
    EXPECT_TRUE(wave.ClosedByFailure());
    // Far more than a refusal takes; a wait on a server that never answers would take longer.
    EXPECT_LT(took, std::chrono::seconds(30));
  }
}

// Straight to the server (SDL_AUDIODRIVER empty), and through SDL's PulseAudio driver.
class ServerLossTest : public AudioLossTest, public ::testing::WithParamInterface<const char*> {};

// The server killed while a file plays: the window tells it as a Play that fails, stops playing
// where the sound stopped, and a Play works again once a server answers.
TEST_P(ServerLossTest, ASoundServerThatGoesAwayWhilePlayingIsToldAndPlayWorksOnceOneIsBack) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pulseaudio is not installed";
  }
  const std::string runtime = folder_ / "runtime";
  std::optional<test::PulseServer> server(std::in_place, runtime);
  ASSERT_TRUE(server->WaitUntilListening());
  const ScopedEnvironment environment{{"SDL_AUDIODRIVER", GetParam()},
                                      {"PULSE_SERVER", server->Address()}};
  for (const char* name : {"a.wav", "b.wav"}) test::WriteWav(folder_ / name, 30000);
  // The loss in words of its own; a Play without a server then fails as one without an output.
  const std::string lost = DeviceErrorText(kErrOutputLost);
  const std::string told = DeviceErrorText(kErrCannotLoadDriver);
  ASSERT_NE(lost, told);

  MessageCatcher messages;
  Wave& wave = Start(folder_ / "a.wav");
  ASSERT_TRUE(messages.texts().empty()) << messages.texts().front();
  ASSERT_TRUE(QTest::qWaitFor([&] { return wave.Device().Position() > 300; }, 20000));

  server->Kill();
  // The output finds its server gone as the connection ends; far less than this.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts().empty(); }, 5000))
      << "the loss of the server was not told";
  EXPECT_EQ(messages.texts(), std::vector<std::string>{lost});
  auto* play = Child<QPushButton>("BTN_PLAY");
  auto* pause = Child<QPushButton>("BTN_PAUSE");
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  EXPECT_TRUE(play->isEnabled());
  EXPECT_FALSE(pause->isEnabled());
  const std::int32_t stopped_at = wave.Device().Position();
  EXPECT_GT(stopped_at, 300);
  EXPECT_LT(stopped_at, wave.Device().Length());

  // Without a server, Play fails as told, and stays possible.
  messages.clear();
  QTest::mouseClick(play, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts().empty(); }, 5000))
      << "a Play without a server was not told";
  EXPECT_EQ(messages.texts(), std::vector<std::string>{told});
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  EXPECT_TRUE(play->isEnabled());

  // A server back again: Play plays on from where the sound stopped, and so does the next file.
  server.emplace(runtime);
  ASSERT_TRUE(server->WaitUntilListening());
  messages.clear();
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_GE(wave.Device().Position(), stopped_at);
  EXPECT_TRUE(QTest::qWaitFor([&] { return wave.Device().Position() > stopped_at + 300; }, 20000))
      << "no sound once the server was back";
  QTest::mouseClick(Child<QPushButton>("BTN_NEXT"), Qt::LeftButton);
  EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
  EXPECT_EQ(wave.windowTitle(), "Pelmaro - b.wav");
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  wave_.reset();
}

// MPRIS's Position, read over the bus by a client of its own (gdbus); -1 when it gave none.
qlonglong BusPosition() {
  const test::ClientRun run = test::RunClient(
      QStringLiteral("gdbus"),
      {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
       QStringLiteral("org.mpris.MediaPlayer2.pelmaro"), QStringLiteral("--object-path"),
       QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"),
       QStringLiteral("org.freedesktop.DBus.Properties.Get"),
       QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Position")});
  // "(<int64 1311000>,)"
  static const QRegularExpression value(QStringLiteral(R"(<int64 (-?\d+)>)"));
  const QRegularExpressionMatch match = value.match(run.out);
  EXPECT_TRUE(match.hasMatch()) << "gdbus answered: " << run.out.toStdString() << " "
                                << run.err.toStdString();
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Once the server is lost, the slider and MPRIS's Position, read afresh over the bus, tell the one
// place the sound stopped at, from which Play goes on: both read it from the device, and MPRIS
// calls a stop that Play goes on from Paused.
TEST_P(ServerLossTest, TheBusTellsThePlaceTheWindowStoppedAt) {
  if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pulseaudio is not installed";
  }
  const std::string runtime = folder_ / "runtime";
  test::PulseServer server(runtime);
  ASSERT_TRUE(server.WaitUntilListening());
  const ScopedEnvironment environment{{"SDL_AUDIODRIVER", GetParam()},
                                      {"PULSE_SERVER", server.Address()}};
  test::WriteWav(folder_ / "a.wav", 30000);
  const test::SessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  MessageCatcher messages;
  Wave& wave = Start(folder_ / "a.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return wave.Device().Position() > 300; }, 20000));

  server.Kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts().empty(); }, 5000))
      << "the loss of the server was not told";
  const std::int32_t stopped_at = wave.Device().Position();
  EXPECT_GT(stopped_at, 300);
  EXPECT_EQ(Child<QSlider>("SL_LENGTH")->value(), stopped_at);
  EXPECT_EQ(test::Playerctl({QStringLiteral("status")}), "Paused");
  EXPECT_EQ(BusPosition(), qlonglong{stopped_at} * 1000);
  wave_.reset();
}

INSTANTIATE_TEST_SUITE_P(Routes, ServerLossTest, ::testing::Values("", "pulseaudio"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == '\0' ? "Server" : "Sdl");
                         });

}  // namespace
}  // namespace pelmaro
