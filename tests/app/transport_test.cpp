#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/app_fixture.h"
#include "app/mm_control_bar.h"
#include "app/qt_ui_loop.h"
#include "app/wave.h"
#include "device/mm_control.h"
#include "player/fixtures.h"
#include "player/settings_home.h"

namespace pelmaro {
namespace {

// While it lives, dismisses the next message box and keeps its text; a modal window of another
// kind is closed as a failure, and after ten seconds it stops looking.
class MessageBoxWatch {
 public:
  MessageBoxWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }
  const QString& Text() const { return text_; }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && !deadline_.hasExpired()) return;
    timer_.stop();
    if (modal == nullptr) {
      ADD_FAILURE() << "no message box within ten seconds";
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      text_ = box->text();
      box->accept();
    } else {
      ADD_FAILURE() << "a modal window other than a message box";
      modal->close();
    }
  }

  QTimer timer_;
  QDeadlineTimer deadline_{10'000};
  QString text_;
};

// The transport bar of the real window: its clicks go through the player, which reports what the
// device refuses and goes on.
TEST(TransportTest, ARefusedCommandShowsTheDevicesErrorAndTheWindowStays) {
  test::TestApplication();
  test::SettingsHome home;
  test::TempDir folder;
  QtUiLoop loop;
  ProgramState state;
  test::WriteWav(folder / "a.wav", 20'000);
  Wave wave(state, loop);
  wave.StartUp(folder / "a.wav");
  wave.show();
  auto* bar = wave.findChild<MMControlBar*>(QStringLiteral("MMControl1"));
  ASSERT_NE(bar, nullptr);
  auto* stop = bar->findChild<QPushButton*>(QStringLiteral("BTN_STOP"));
  ASSERT_NE(stop, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isEnabled(); }, 10'000));

  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  EXPECT_FALSE(bar->findChild<QPushButton*>(QStringLiteral("BTN_PAUSE"))->isEnabled());

  // Pause while stopped, as a click that comes in after the stop.
  MessageBoxWatch watch;
  emit bar->Clicked(TransportButton::kPause);
  EXPECT_EQ(watch.Text(), "Action not available for this device.");
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  EXPECT_FALSE(wave.ClosedByFailure());
  EXPECT_TRUE(wave.isVisible());
}

}  // namespace
}  // namespace pelmaro
