#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/app_fixture.h"
#include "app/wave.h"
#include "device/mm_control.h"
#include "device/qt/mm_control_bar.h"
#include "device/qt/qt_ui_loop.h"
#include "player/fixtures.h"
#include "player/settings_home.h"

namespace pelmaro {
namespace {

// Dismisses the next message box and keeps its text; a failure, not a hang, when none comes
// within ten seconds or another modal window comes instead.
void DismissNextMessageBox(QString& text) {
  auto* timer = new QTimer(&test::TestApplication());
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, &text, deadline = QDeadlineTimer(10'000)] {
                     QWidget* modal = QApplication::activeModalWidget();
                     if (modal == nullptr && !deadline.hasExpired()) return;
                     timer->stop();
                     timer->deleteLater();
                     if (modal == nullptr) {
                       ADD_FAILURE() << "no message box within ten seconds";
                       return;
                     }
                     auto* box = qobject_cast<QMessageBox*>(modal);
                     if (box == nullptr) {
                       ADD_FAILURE() << "a modal window other than a message box";
                       modal->close();
                       return;
                     }
                     text = box->text();
                     box->accept();
                   });
  timer->start();
}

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
  QString message;
  DismissNextMessageBox(message);
  emit bar->Clicked(TransportButton::kPause);
  EXPECT_EQ(message, "Action not available for this device.");
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  EXPECT_FALSE(wave.ClosedByFailure());
  EXPECT_TRUE(wave.isVisible());
}

}  // namespace
}  // namespace pelmaro
