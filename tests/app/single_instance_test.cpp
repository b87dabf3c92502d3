/*
 * Runs several instances within one process against a shared base path, from which the lock file
 * (".lock") and the socket (".socket") take their names. An instance first claims the lock; one
 * that finds it held can then ask the holder over the socket to raise itself, passing an optional
 * token. The holder reports such a request through the RaiseRequested signal, which arrives only
 * while the event loop runs, so the tests wait with Qt's own waiting functions. Further cases
 * cover leftovers, malformed requests, lock files that cannot be opened and a holder that does not
 * answer.
 */
#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

using Claim = SingleInstance::Claim;

// The base lies in a temporary folder of the test's own, so its lock and socket meet neither those
// of another test nor those of a running program.
class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { test::TestApplication(); }
  QString Base() const { return QString::fromStdString(folder_ / "pelmaro-test"); }
  test::TempDir folder_;
};

TEST_F(SingleInstanceTest, TheFirstClaimWinsAndALaterOneReachesIt) {
  SingleInstance first(Base());
  ASSERT_EQ(first.ClaimInstance(), Claim::kOurs);
  // The spy is connected before any request is sent, so none can be missed.
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  for (int start = 0; start < 2; ++start) {
    SingleInstance later(Base());
    EXPECT_EQ(later.ClaimInstance(), Claim::kRunning);
    // The first round sends an empty token and the second "token-42"; the checks below expect them
    // in that order.
    EXPECT_TRUE(later.AskRunningToRaise(start == 0 ? QByteArray() : "token-42"));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return raised.size() == 2; }, 5000));
  EXPECT_EQ(raised[0][0].toByteArray(), QByteArray());
  EXPECT_EQ(raised[1][0].toByteArray(), "token-42");
}

// The inner scope destroys the holder, and the same base must be free to claim straight
// afterwards, though its files may remain.
TEST_F(SingleInstanceTest, TheLockGoesWithTheInstance) {
  {
    SingleInstance first(Base());
    ASSERT_EQ(first.ClaimInstance(), Claim::kOurs);
  }
  SingleInstance next(Base());
  EXPECT_EQ(next.ClaimInstance(), Claim::kOurs);
}

// A crash leaves the socket file behind; the next instance takes its place and is reachable.
TEST_F(SingleInstanceTest, ASocketLeftBehindDoesNotBlock) {
  // A plain file stands in for the dead socket. Nobody holds the lock, so the claim must succeed
  // despite the file.
  QFile stale(Base() + ".socket");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance first(Base());
  ASSERT_EQ(first.ClaimInstance(), Claim::kOurs);
  QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
  SingleInstance later(Base());
  EXPECT_EQ(later.ClaimInstance(), Claim::kRunning);
  EXPECT_TRUE(later.AskRunningToRaise({}));
  EXPECT_TRUE(raised.wait(5000));
}

TEST_F(SingleInstanceTest, RequestsAreCheckedBeforeTheyAreTrusted) {
  SingleInstance first(Base());
  ASSERT_EQ(first.ClaimInstance(), Claim::kOurs);
  struct Case {
    QByteArray request;
    bool raises;
    QByteArray token;
  };
  // A request is the word "raise", an optional token after a space, and a newline. A token with a
  // space, a control character or 600 characters is dropped, yet the window is still raised.
  // Another word, a missing newline or "raisetoken" raises nothing.
  for (const Case& c :
       {Case{"raise\n", true, ""}, Case{"raise abc-DEF_1.2\n", true, "abc-DEF_1.2"},
        Case{"raise two words\n", true, ""}, Case{"raise " + QByteArray(600, 'x') + "\n", true, ""},
        Case{"raise t\x01k\n", true, ""}, Case{"open /etc/passwd\n", false, ""},
        Case{"raise", false, ""}, Case{"raisetoken\n", false, ""}}) {
    SCOPED_TRACE(c.request.toStdString());
    // A fresh spy for each case makes raised[0] this request's signal and not an earlier one's.
    QSignalSpy raised(&first, &SingleInstance::RaiseRequested);
    QLocalSocket socket;
    // The socket is written to directly, because AskRunningToRaise would not send malformed
    // requests such as these.
    socket.connectToServer(Base() + ".socket");
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(c.request);
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    if (c.raises) {
      ASSERT_TRUE(raised.wait(5000));
      EXPECT_EQ(raised[0][0].toByteArray(), c.token);
    } else {
      // A signal that must not come cannot be waited for, so the event loop runs for 200 ms to
      // give a wrong one time to show.
      QTest::qWait(200);
      EXPECT_TRUE(raised.isEmpty());
    }
  }
}

// A folder that does not exist, and a lock that is a symlink someone else planted: the program
// runs alone, and says why on stderr in the interface's language.
TEST_F(SingleInstanceTest, AnUnusableLockPlaceLetsTheProgramRunAlone) {
  test::SettingsHome home;
  const std::string target = folder_ / "victim";
  test::WriteBytes(target, 3);
  const std::string planted = Base().toStdString() + ".lock";
  std::filesystem::create_symlink(target, planted);
  const std::string missing = folder_ / "missing/pelmaro.lock";
  // Both failures are run in both languages. The second message is the system's text for ELOOP,
  // the error open gives when it is told not to follow a symlink and finds one.
  const struct {
    bool german;
    std::string base;
    std::string told;
  } cases[] = {
      {false, folder_ / "missing/pelmaro",
       "pelmaro: cannot open " + missing + ": No such file or directory\n"},
      {true, folder_ / "missing/pelmaro",
       "pelmaro: " + missing +
           " l\u00e4sst sich nicht \u00f6ffnen: Datei oder Verzeichnis nicht gefunden\n"},
      {false, Base().toStdString(),
       "pelmaro: cannot open " + planted + ": Too many levels of symbolic links\n"},
      {true, Base().toStdString(),
       "pelmaro: " + planted +
           " l\u00e4sst sich nicht \u00f6ffnen: Zu viele Ebenen aus symbolischen Links\n"},
  };
  ASSERT_EQ(home.store().CreateKey(kInitializeKey, HKEY_CURRENT_USER), kErrorSuccess);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    // The language is stored before the claim, which is where the message is written: -1 selects
    // German here, 0 English.
    home.store().SetValue(kInitializeKey, kLanguageValue, std::int32_t{c.german ? -1 : 0},
                          HKEY_CURRENT_USER, REG_DWORD);
    SingleInstance instance(QString::fromStdString(c.base));
    testing::internal::CaptureStderr();
    const Claim claim = instance.ClaimInstance();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    EXPECT_EQ(claim, Claim::kUnavailable);
  }
  // The file behind the symlink still has its 3 bytes, so the claim neither truncated it nor wrote
  // to it.
  EXPECT_EQ(std::filesystem::file_size(target), 3u);
}

// An instance that holds the lock but never answers lets the later start give up in time.
TEST_F(SingleInstanceTest, ASilentInstanceIsGivenUpOn) {
  const QByteArray lock = QFile::encodeName(Base() + ".lock");
  const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file description, so this one also shuts out a second open in
  // the same process, and the test can play the silent holder itself.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  SingleInstance later(Base());
  EXPECT_EQ(later.ClaimInstance(), Claim::kRunning);
  // Nothing listens on the socket here, so the request must come back as failed and not hang.
  EXPECT_FALSE(later.AskRunningToRaise({}));
  ::close(fd);
}

}  // namespace
}  // namespace pelmaro
