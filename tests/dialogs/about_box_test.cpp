/*
 * Opens the about box through RunAboutBox and inspects it while it is up, then checks the sizes
 * held by the program's icon. RunAbout is the shared path: it makes the application, arms a
 * ModalAnswer that hands the shown box to the test's callback, and returns once the box has
 * closed. The callback therefore has to close the box itself. Expected positions are written in
 * twips and turned into pixels at the box's own DPI.
 */
#include "dialogs/qt/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "dialogs/about.h"
#include "dialogs/qt/dialogs_ui.h"
#include "dialogs/qt/pelmaro_icon.h"
#include "player/program_state.h"
#include "support/modal_window.h"
#include "version.h"

namespace pelmaro {
namespace {

// Makes the one QApplication on the first call and returns the same one afterwards. QApplication
// keeps references to argc and argv, so they are static and outlive it.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "test_dialogs";
  static char* argv[] = {name, nullptr};
  static auto* application = [] {
    auto* made = new QApplication(argc, argv);
    test::GuardModalWindows();
    return made;
  }();
  return *application;
}

// An inch has 1440 twips: at 96 DPI a width of 4620 twips gives 308 pixels and 3210 give 214. The
// qreal dpi keeps the division from cutting off fractions before qRound.
int Px(int twips, qreal dpi) { return qRound(twips * dpi / 1440); }

// Shows the box for `state` through RunAboutBox and runs `act` once it is up; true when the box
// closed again.
bool RunAbout(const ProgramState& state, const std::function<void(QDialog&)>& act) {
  Application();
  // Armed before RunAboutBox, which does not return while the box is up.
  test::ModalAnswer<AboutBox> box("about box", [&act](AboutBox* shown) { act(*shown); });
  QWidget parent;
  RunAboutBox(&parent, state);
  return box.seen() && QApplication::activeModalWidget() == nullptr;
}

// Clicks the box's OK button.
void ClickOk(QDialog& box) {
  auto* ok = box.findChild<QPushButton*>("BTN_OK");
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
}

TEST(AboutBox, ShowsTheProgramsNameVersionAndIcon) {
  for (bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    const ProgramState state{"Pelmaro", german, 0};
    RunAbout(state, [german](QDialog& box) {
      EXPECT_EQ(box.objectName(), "AboutBox");
      EXPECT_EQ(box.windowTitle(),
                german ? QStringLiteral("Über Pelmaro") : QStringLiteral("About Pelmaro"));
      EXPECT_TRUE(box.isModal());
      const qreal dpi = box.logicalDpiX();
      EXPECT_EQ(box.size(), QSize(Px(4620, dpi), Px(3210, dpi)));
      // Equal limits mean that the user cannot resize the box.
      EXPECT_EQ(box.minimumSize(), box.maximumSize());
      EXPECT_EQ(box.font().family(), "System");
      EXPECT_DOUBLE_EQ(box.font().pointSizeF(), 9.75);
      EXPECT_TRUE(box.font().bold());

      auto* version = box.findChild<QLabel*>("LBL_VERSION");
      ASSERT_NE(version, nullptr);
      EXPECT_EQ(version->text().toStdString(), VersionText(kVersionMajor, kVersionMinor));
      EXPECT_EQ(version->y(), Px(1800, dpi));
      // QRect::center gives whole pixels, so a centred label may miss half the width by a little.
      EXPECT_NEAR(version->geometry().center().x(), box.width() / 2.0, 2);
      auto* icon = box.findChild<QLabel*>("PIC_Icon");
      ASSERT_NE(icon, nullptr);
      EXPECT_FALSE(icon->pixmap().isNull());
      EXPECT_EQ(icon->focusPolicy(), Qt::NoFocus);
      auto* frame = box.findChild<QGroupBox*>("Frame1");
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->title(), german ? QStringLiteral("Entwickelt von:") : "Written by:");
      // The body in the interface's language, each line whole in its label.
      const struct {
        QWidget* in;
        const char* name;
        QString text;
      } lines[] = {
          {frame, "Label4", QStringLiteral("Brindlex")},
          {frame, "Label5",
           german ? QStringLiteral("den Pelmaro-Entwicklern") : "the Pelmaro developers"},
          {&box, "Label1",
           german ? QStringLiteral("Ein kleiner, schneller WAV-Player")
                  : "A small, fast player for WAV files"},
      };
      for (const auto& l : lines) {
        auto* line = l.in->findChild<QLabel*>(l.name);
        ASSERT_NE(line, nullptr) << l.name;
        EXPECT_EQ(line->text(), l.text) << l.name;
        // The text's advance must fit in the label, or its end would be cut off.
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width()) << l.name;
        // Label4 and Label5 sit in the frame, so their right edge is mapped to the box's
        // coordinates before it is compared with the box's width.
        EXPECT_LE(line->mapTo(&box, QPoint(line->width(), 0)).x(), box.width()) << l.name;
      }
      auto* ok = box.findChild<QPushButton*>("BTN_OK");
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->text(), "&OK");
      EXPECT_TRUE(ok->isDefault());
      EXPECT_EQ(ok->geometry(), QRect(Px(1680, dpi), Px(2640, dpi), Px(1095, dpi), Px(480, dpi)));
      ClickOk(box);
    });
  }
}

// The Enter case sends its key to the window, so it tests the default button; the character keys
// go to the OK button itself.
TEST(AboutBox, ClosesOnOkEnterAndAnyCharacterKeyOnOk) {
  struct Case {
    const char* name;
    std::function<void(QPushButton*)> press;
  };
  const Case cases[] = {
      {"click", [](QPushButton* ok) { QTest::mouseClick(ok, Qt::LeftButton); }},
      {"Enter", [](QPushButton* ok) { QTest::keyClick(ok->window(), Qt::Key_Return); }},
      {"letter", [](QPushButton* ok) { QTest::keyClick(ok, Qt::Key_X); }},
      {"digit", [](QPushButton* ok) { QTest::keyClick(ok, Qt::Key_7); }},
      {"blank", [](QPushButton* ok) { QTest::keyClick(ok, Qt::Key_Space); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunAbout({"Pelmaro", false, 0}, [&c](QDialog& box) {
      auto* ok = box.findChild<QPushButton*>("BTN_OK");
      ASSERT_NE(ok, nullptr);
      // Typed keys reach the focus widget, so the character cases match real typing only if OK has
      // the focus.
      EXPECT_EQ(box.focusWidget(), ok);
      c.press(ok);
    }));
  }
}

TEST(AboutBox, ShiftAloneDoesNotClose) {
  EXPECT_TRUE(RunAbout({"Pelmaro", false, 0}, [](QDialog& box) {
    auto* ok = box.findChild<QPushButton*>("BTN_OK");
    QTest::keyClick(ok, Qt::Key_Shift);
    EXPECT_TRUE(box.isVisible());
    // The box is still up at this point and has to be closed for RunAbout to return.
    ClickOk(box);
  }));
}

TEST(PelmaroIcon, CarriesEverySizeItShipsWith) {
  // Qt needs the application object before pixmaps can be used.
  Application();
  const QIcon icon = PelmaroIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
  }
}

}  // namespace
}  // namespace pelmaro
