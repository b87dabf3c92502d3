/*
 * Plays a file in the main window, switches the language to German through the options dialog
 * meanwhile, and checks that the captions change and nothing else does. A Shown taken before the
 * dialog opens is compared with one taken after it has closed. Captions, mode and position are
 * checked apart from it. Playback has to run before the first snapshot, and the answer to the
 * dialog has to be armed before the menu action opens it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "app/wave.h"
#include "device/mm_control.h"
#include "device/qt/qt_ui_loop.h"
#include "settings/registry.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/modal_window.h"
#include "support/settings_home.h"

namespace pelmaro {
namespace {

// Everything of the main window but its captions.
struct Shown {
  // The slider's value and the playing position are left out on purpose: they move on during
  // playback and would make any two snapshots differ.
  QString title, end_time, panel1, panel2;
  int slider_minimum, slider_maximum;
  bool slider_enabled, prev_enabled, next_enabled;
  std::string file;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by its name and prints both snapshots with it when they differ. A member
// added to Shown is compared at once but printed only when it is added here too.
void PrintTo(const Shown& s, std::ostream* out) {
  *out << s.title.toStdString() << " | " << s.end_time.toStdString() << " | "
       << s.panel1.toStdString() << " | " << s.panel2.toStdString() << " | " << s.slider_minimum
       << ".." << s.slider_maximum << " | " << s.slider_enabled << s.prev_enabled << s.next_enabled
       << " | " << s.file;
}

TEST(LanguageSwitch, WhileAFilePlaysChangesTheCaptionsAndNothingElse) {
  // The application has to exist before the first widget is made.
  test::TestApplication();
  test::SettingsHome home;
  test::TempDir folder;
  // Two files in one folder, so that the opened one has a neighbour for the Previous and Next
  // buttons.
  test::WriteWav(folder / "a.wav", 60000);
  test::WriteWav(folder / "b.wav", 60000);
  QtUiLoop loop;
  ProgramState state;
  // Declared after state, home and loop, so that it is destroyed before them. It works on the
  // caller's state and store, which the checks at the end read back.
  Wave wave(state, home.store(), loop);
  // A message box at start-up means the file did not open: note it rather than wait on it.
  QTimer guard;
  // A message box runs an event loop of its own, so the timer fires even while StartUp waits in
  // one. It is stopped right after StartUp.
  guard.setInterval(10);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "unexpected message: " << box->text().toStdString();
      box->close();
    }
  });
  guard.start();
  wave.StartUp(folder / "a.wav");
  guard.stop();
  wave.show();
  // Returns a QObject because the menu entries are actions, which are not widgets.
  auto child = [&wave](const char* name) {
    QObject* found = wave.findChild<QObject*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  auto* slider = qobject_cast<QSlider*>(child("SL_LENGTH"));
  auto* prev = qobject_cast<QPushButton*>(child("BTN_PREV"));
  auto* next = qobject_cast<QPushButton*>(child("BTN_NEXT"));
  // A lambda, so that the same readings can be taken again after the switch.
  auto shown = [&] {
    return Shown{wave.windowTitle(),
                 qobject_cast<QLabel*>(child("LBL_ENDTIME"))->text(),
                 qobject_cast<QLabel*>(child("Panel1"))->text(),
                 qobject_cast<QLabel*>(child("Panel2"))->text(),
                 slider->minimum(),
                 slider->maximum(),
                 slider->isEnabled(),
                 prev->isEnabled(),
                 next->isEnabled(),
                 wave.Device().FileName()};
  };
  auto captions = [&] {
    return QStringList{qobject_cast<QMenu*>(child("MNU_FILE"))->title(),
                       qobject_cast<QAction*>(child("MNU_OPEN"))->text(),
                       qobject_cast<QAction*>(child("MNU_OPTIONS"))->text(),
                       qobject_cast<QAction*>(child("MNU_EXIT"))->text(),
                       qobject_cast<QMenu*>(child("MNU_HELP"))->title(),
                       qobject_cast<QAction*>(child("MNU_ABOUT"))->text(),
                       prev->text(),
                       next->text()};
  };
  // Runs the event loop for up to 10 seconds until the slider leaves 0. It is an ASSERT because
  // the rest says nothing without playback.
  ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() > 0; }, 10000));
  ASSERT_EQ(wave.Device().Mode(), kModePlaying);
  const Shown before = shown();
  EXPECT_EQ(captions(), QStringList({"&File", "&Open...", "O&ptions...", "&Close", "&Help",
                                     "&About...", "&Previous", "&Next"}));

  bool moved_while_up = false;
  test::ModalAnswer<QDialog> options("options dialog", [&](QDialog* dialog) {
    EXPECT_EQ(dialog->objectName(), "OPTIONS");
    // Measured from the moment the dialog is up, so that progress made before it does not count.
    const int at_open = slider->value();
    moved_while_up = QTest::qWaitFor([&] { return slider->value() > at_open; }, 10000);
    dialog->findChild<QRadioButton*>("OPT_GERMAN")->click();
    QTest::mouseClick(dialog->findChild<QPushButton*>("BTN_OK"), Qt::LeftButton);
  });
  // Taken just before the switch: the position read at the end must lie beyond it, so playback was
  // not sent back to the start.
  const std::int32_t position_before = wave.Device().Position();
  // Returns once the dialog has closed, so the checks below see the finished switch.
  qobject_cast<QAction*>(child("MNU_OPTIONS"))->trigger();
  EXPECT_TRUE(options.seen());

  EXPECT_TRUE(moved_while_up) << "the slider follows playback while the dialog is up";
  EXPECT_TRUE(state.German);
  EXPECT_EQ(captions(), QStringList({"&Datei", "&Öffnen...", "&Optionen...", "&Beenden", "&Hilfe",
                                     "&Über...", "&Vorheriges", "&Nächstes"}));
  EXPECT_EQ(shown(), before);
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_GT(wave.Device().Position(), position_before);
  // German is stored as -1, not as 1.
  EXPECT_EQ(home.store().QueryValue("Software\\Brindlex\\Pelmaro\\Initialize", "Language",
                                    HKEY_CURRENT_USER),
            RegValue(std::int32_t{-1}));
}

}  // namespace
}  // namespace pelmaro
