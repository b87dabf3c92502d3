#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/wave.h"
#include "device/mm_control.h"
#include "device/qt/mm_control_bar.h"
#include "device/qt/qt_ui_loop.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/modal_window.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

// The transport bar of the real window: its clicks go through the player, which reports what the
// device refuses and goes on.
TEST(TransportTest, ARefusedCommandShowsTheDevicesErrorAndTheWindowStays) {
  test::TestApplication();
  test::SettingsHome home;
  test::TempDir folder;
  QtUiLoop loop;
  ProgramState state;
  test::WriteWav(folder / "a.wav", 20'000);
  Wave wave(state, home.store(), loop);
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
  {
    test::ModalAnswer<QMessageBox> box("message about the refused Pause", [&](QMessageBox* shown) {
      message = shown->text();
      test::ClickButton(shown);
    });
    emit bar->Clicked(TransportButton::kPause);
  }
  EXPECT_EQ(message, "Action not available for this device.");
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  EXPECT_FALSE(wave.ClosedByFailure());
  EXPECT_TRUE(wave.isVisible());
}

}  // namespace
}  // namespace pelmaro
