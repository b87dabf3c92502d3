// Starts the built program where it cannot run, as a user at a terminal would: every failed start
// says why in one line of Pelmaro's own on stderr and ends with status 1, and the signal of the
// session's end ends it whatever box is up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "player/texts.h"
#include "support/fixtures.h"
#include "support/program_process.h"

namespace pelmaro {
namespace {

constexpr int kWaitMs = 20000;

class FailuresTest : public ::testing::Test {
 protected:
  FailuresTest() {
    test::EnsureCoreApplication();
    test::MakeProgramHome(home_.path());
  }
  ~FailuresTest() override { test::StopProcess(process_, kWaitMs); }

  // `changes` are set in the program's environment, an empty value removes the name.
  void Launch(const std::string& file, const std::map<QString, QString>& changes = {}) {
    QProcessEnvironment env = test::ProgramEnvironment(home_.path());
    env.remove("QT_LOGGING_RULES");
    for (const auto& [name, value] : changes) {
      if (value.isEmpty()) {
        env.remove(name);
      } else {
        env.insert(name, value);
      }
    }
    process_.setProcessEnvironment(env);
    process_.setProgram(QStringLiteral(PELMARO_EXECUTABLE));
    process_.setArguments({QString::fromStdString(file)});
    process_.start();
    ASSERT_TRUE(process_.waitForStarted(kWaitMs));
  }

  // Waits until stderr holds `text`; false when the program ended or the wait ran out first.
  bool WaitForError(const char* text) {
    return QTest::qWaitFor(
               [&] {
                 log_ += process_.readAllStandardError();
                 return log_.contains(text) || process_.state() == QProcess::NotRunning;
               },
               kWaitMs) &&
           log_.contains(text);
  }

  void Terminate() { ::kill(static_cast<pid_t>(process_.processId()), SIGTERM); }

  void ExpectEndsWith(int status) {
    if (process_.state() != QProcess::NotRunning) {
      ASSERT_TRUE(process_.waitForFinished(kWaitMs)) << "still running " << kWaitMs << " ms on";
    }
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), status);
  }

  // What the program wrote on stderr, less what the test's offscreen platform says of itself.
  QByteArrayList ErrorLines() {
    log_ += process_.readAllStandardError();
    QByteArrayList lines;
    for (const QByteArray& line : log_.split('\n')) {
      if (!line.isEmpty() && !line.startsWith("This plugin does not support")) lines << line;
    }
    return lines;
  }

  test::TempDir home_;
  test::TempDir music_;
  QProcess process_;
  QByteArray log_;
};

// A display number that no X server of this machine serves.
QString DeadDisplay() {
  int number = 900;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  return QStringLiteral(":%1").arg(number);
}

// In the stored language, which the program reads for the line alone.
TEST_F(FailuresTest, WithoutADisplayTheStartEndsWithOneLineOfItsOwn) {
  test::WriteWav(music_ / "tune.wav", 5000);
  const QString dead = DeadDisplay();
  const struct {
    const char* label;
    QString display;
    bool german;
    std::string line;
  } cases[] = {
      {"none named", QString(), false, "pelmaro: " + TextOf(Text::kNoDisplaySet, false)},
      {"none named, German", QString(), true, "pelmaro: " + TextOf(Text::kNoDisplaySet, true)},
      {"one that does not answer", dead, false,
       "pelmaro: " + TextOf(Text::kNoDisplayAnswers, false, {dead.toStdString()})},
      {"one that does not answer, German", dead, true,
       "pelmaro: " + TextOf(Text::kNoDisplayAnswers, true, {dead.toStdString()})},
  };
  std::filesystem::create_directories(home_ / "config/pelmaro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(home_ / "config/pelmaro/registry.reg")
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\r\n"
           "\"Language\"=dword:"
        << (c.german ? "ffffffff" : "00000000") << "\r\n";
    log_.clear();
    Launch(music_ / "tune.wav",
           {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}});
    ExpectEndsWith(1);
    const QByteArrayList lines = ErrorLines();
    ASSERT_EQ(lines.size(), 1) << log_.toStdString();
    EXPECT_EQ(lines.front().toStdString(), c.line);
  }
}

// The box says why; so does one line on stderr, written before the box waits for the user, and
// nothing the sound libraries say on the way reaches the terminal.
TEST_F(FailuresTest, AFailedStartSaysWhyInOneLineBesideTheBox) {
  const std::string text = music_ / "notes.wav";
  std::ofstream(text) << "not a sound";
  const std::string locked = music_ / "locked.wav";
  test::WriteWav(locked, 500);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // Root reads it anyway.
  const bool root = ::geteuid() == 0;
  const std::string tune = music_ / "tune.wav";
  test::WriteWav(tune, 5000);
  const struct {
    const char* label;
    bool applies;
    std::string file;
    std::map<QString, QString> environment;
  } cases[] = {
      {"not a WAV", true, text, {}},
      {"unreadable", !root, locked, {}},
      // SDL's ALSA finds no configuration at all, wherever the test runs.
      {"no sound at all",
       true,
       tune,
       {{"SDL_AUDIODRIVER", "alsa"},
        {"PULSE_SERVER", QString::fromStdString("unix:" + music_ / "none")},
        {"ALSA_CONFIG_PATH", QString::fromStdString(music_ / "none")}}},
  };
  for (const auto& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.label);
    log_.clear();
    Launch(c.file, c.environment);
    ASSERT_TRUE(WaitForError("pelmaro: ")) << "nothing on stderr: " << log_.toStdString();
    Terminate();  // the box would wait for the user
    ExpectEndsWith(1);
    const QByteArrayList lines = ErrorLines();
    EXPECT_EQ(lines.size(), 1) << log_.toStdString();
  }
}

// A box up before the window was ever shown (here the one about a damaged settings file): the
// signal ends the program instead of only the box, after which the window came up.
TEST_F(FailuresTest, TheSessionsEndEndsTheProgramWhileABoxIsUp) {
  const std::string tune = music_ / "tune.wav";
  test::WriteWav(tune, 60000);
  std::filesystem::create_directories(home_ / "config/pelmaro");
  std::ofstream(home_ / "config/pelmaro/registry.reg") << "not a registry file\n";
  Launch(tune);
  ASSERT_TRUE(WaitForError("pelmaro: The settings file")) << log_.toStdString();
  Terminate();
  ExpectEndsWith(0);
}

}  // namespace
}  // namespace pelmaro
