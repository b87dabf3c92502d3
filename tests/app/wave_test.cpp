#include "app/wave.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "device/mm_control.h"
#include "device/qt/qt_ui_loop.h"
#include "player/file_notices.h"
#include "player/loop_mode.h"
#include "player/status_clock.h"
#include "settings/registry.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/modal_window.h"
#include "support/paint_log.h"
#include "support/settings_home.h"
#include "support/slider_geometry.h"
#include "support/window_fixture.h"
#include "text/twips.h"

namespace pelmaro {
namespace {

using test::ExpectShownAsFreshlyPainted;
using test::ModalAnswer;
using test::PaintLog;
using test::SettingsHome;
using test::WindowTest;

// Generous bounds for a device that plays in real time on a loaded machine.
constexpr int kSlackMs = 10000;

// A button of the file dialog's own box.
QPushButton* DialogButton(QFileDialog& dialog, QDialogButtonBox::StandardButton which) {
  // This is the object name inside Qt's own widget dialog, so the lookup depends on the window not
  // using the desktop's native dialog.
  auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QPushButton* button = box != nullptr ? box->button(which) : nullptr;
  // A fatal ASSERT needs a function that returns void, so a missing button is only recorded here.
  EXPECT_NE(button, nullptr) << which;
  return button;
}

// Puts `path` into the file dialog's name field whole, as a paste does, and presses Enter there.
// Typed key by key, the dialog would select what each prefix names, differently with and without
// the focus, and its completer would pop up whenever the folder's listing thread is done.
void EnterFileName(QFileDialog& dialog, const std::string& path) {
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(field, nullptr) << "the file dialog has no file name field";
  field->setText(QString::fromStdString(path));
  QTest::keyClick(field, Qt::Key_Return);
}

// Lets the window paint what is pending.
void Settle() { QTest::qWait(50); }

// The helpers look their widget up on every call instead of keeping a pointer, so they stay right
// after a test replaces the window with another Create.
class WaveTest : public WindowTest {
 protected:
  // The language setting, as the options dialog stores it; nothing stored when empty.
  void StoreLanguage(std::optional<std::int32_t> language) {
    // No stored value and a stored 0 are different cases, so without a language the registry is
    // left untouched.
    if (!language) return;
    home_.store().CreateKey("Software\\Brindlex\\Pelmaro\\Initialize", HKEY_CURRENT_USER);
    home_.store().SetValue("Software\\Brindlex\\Pelmaro\\Initialize", "Language", *language,
                           HKEY_CURRENT_USER, REG_DWORD);
  }

  // Panels count from 1. The text comes back with its padding, which is why expectations are
  // written like " 2/3 " with the spaces.
  QString Panel(int number) const {
    return Child<QLabel>(qPrintable(QStringLiteral("Panel%1").arg(number)))->text();
  }
  QSlider* Slider() const { return Child<QSlider>("SL_LENGTH"); }
  MMControl& Device() { return wave_->Device(); }

  // Waits until the device plays within [from, from + kSlackMs).
  void ExpectPlayingFrom(std::int32_t from) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return Device().Position() >= from; }, 5000))
        << Device().Position();
    // The upper bound shows that playback went on from the wanted place and not from somewhere
    // later: from 15000 the position has to lie below 25000.
    EXPECT_LT(Device().Position(), from + kSlackMs);
    EXPECT_EQ(Device().Mode(), kModePlaying);
    // An interval of 500 means that status updates are running; a drag sets it to 0, so this also
    // proves that they came back afterwards.
    EXPECT_EQ(Device().UpdateInterval(), 500);
  }
};

TEST_F(WaveTest, ControlsStandWhereTheLayoutPutsThem) {
  Wave& wave = Create();
  const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  // The layout is given in twips, 1440 to the inch. At 96 dpi a pixel is 15 twips, so the slider's
  // 6015 by 855 becomes 401 by 57 pixels.
  auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  struct Case {
    const char* name;
    int left, top, width, height;
  };
  for (const Case& c :
       {Case{"Label3", 120, 120, 615, 255}, Case{"SL_LENGTH", 0, 360, 6015, 855},
        Case{"Label1", 120, 1200, 735, 255}, Case{"LBL_ENDTIME", 5280, 1200, 615, 255},
        Case{"BTN_PREV", 120, 1560, 975, 495}, Case{"MMControl1", 1320, 1560, 3285, 495},
        Case{"BTN_NEXT", 4800, 1560, 1095, 495}}) {
    QWidget* control = Child<QWidget>(c.name);
    ASSERT_NE(control, nullptr);
    // The boxes are relative to the central widget, so the menu bar's height does not enter into
    // them.
    EXPECT_EQ(control->parentWidget(), wave.centralWidget()) << c.name;
    const QRect box(px(c.left), px(c.top), px(c.width), px(c.height));
    auto* label = qobject_cast<QLabel*>(control);
    if (label == nullptr) {
      EXPECT_EQ(control->geometry(), box) << c.name;
      continue;
    }
    // A label keeps its place and grows, away from its aligned side, when its text needs more.
    const QRect shown = label->geometry();
    EXPECT_EQ(shown.top(), box.top()) << c.name;
    EXPECT_EQ(shown.height(), box.height()) << c.name;
    EXPECT_GE(shown.width(), std::max(box.width(), label->sizeHint().width())) << c.name;
    if (label->alignment() & Qt::AlignRight) {
      EXPECT_EQ(shown.right(), box.right()) << c.name;
    } else {
      EXPECT_EQ(shown.left(), box.left()) << c.name;
    }
  }
  wave.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
  // The client area below the menu bar, the status bar docked at its bottom.
  const int menu_height = wave.menuBar()->height();
  // The menu bar's height depends on style and font, so it is measured and added. At 96 dpi the
  // client area is 169 pixels high, and the status bar below takes its last 23, from 146 on.
  EXPECT_EQ(wave.size(), QSize(px(6030), menu_height + px(2535)));
  // Equal limits keep the user from resizing the window.
  EXPECT_EQ(wave.minimumSize(), wave.maximumSize());
  auto* statbar = Child<QStatusBar>("STATBAR");
  EXPECT_EQ(statbar->geometry(), QRect(0, menu_height + px(2190), px(6030), px(345)));
  EXPECT_EQ(wave.centralWidget()->geometry().top(), menu_height);
  EXPECT_FALSE(wave.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(wave.windowFlags() & Qt::WindowCloseButtonHint);

  QSlider* slider = Slider();
  EXPECT_EQ(slider->orientation(), Qt::Horizontal);
  EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
  EXPECT_EQ(slider->pageStep(), 5000);
  EXPECT_EQ(slider->singleStep(), 1);
  EXPECT_EQ(Child<QLabel>("Label3")->text(), "Position:");
  EXPECT_EQ(Child<QLabel>("Label1")->text(), "0:00");
  EXPECT_TRUE(Child<QLabel>("LBL_ENDTIME")->alignment() & Qt::AlignRight);

  // Five panels left to right; the third takes what the others leave.
  const std::array<int, 5> minimum_twips{100, 100, 2000, 750, 500};
  // Starting at -1 lets the first panel stand at x = 0 and still pass the strict comparison, which
  // also rules out overlapping panels.
  int previous_right = -1;
  for (int number = 1; number <= 5; ++number) {
    auto* panel = Child<QLabel>(qPrintable(QStringLiteral("Panel%1").arg(number)));
    EXPECT_EQ(panel->parentWidget(), statbar);
    EXPECT_GE(panel->width(), px(minimum_twips[number - 1])) << number;
    EXPECT_GE(panel->width(), panel->sizeHint().width()) << number;
    EXPECT_GT(panel->x(), previous_right) << number;
    previous_right = panel->geometry().right();
    if (number != 3) {
      EXPECT_TRUE(panel->alignment() & Qt::AlignHCenter) << number;
    }
  }
  // The five minimums add up to 3450 twips of a bar 6030 wide, so the third panel should end up
  // with more than its own 2000.
  EXPECT_GT(Child<QLabel>("Panel3")->width(), px(2000));
}

// The last panel keeps the margin from the window's edge that the first keeps from the other, so
// that its frame stays whole at any scale, with the widest texts of either language.
TEST_F(WaveTest, TheClockPanelLiesWholeInsideTheWindow) {
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    StoreLanguage(german ? -1 : 0);
    Wave& wave = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
    wave.SetPanelText(1, " 188/243 ");
    wave.SetPanelText(2, " 1.216.434 kB ");
    Settle();
    auto* statbar = Child<QStatusBar>("STATBAR");
    const QRect first = Child<QLabel>("Panel1")->geometry();
    const QRect clock = Child<QLabel>("Panel5")->geometry();
    EXPECT_EQ(statbar->width(), wave.width());
    EXPECT_GT(first.left(), 0);
    EXPECT_EQ(statbar->width() - 1 - clock.right(), first.left());
    EXPECT_GE(clock.width(), Child<QLabel>("Panel5")->sizeHint().width());
  }
}

// Previous and Next in the window's font in both languages, as the bar beside them: a caption
// wider than its box widens its button into the gap towards the bar, never over the bar.
TEST_F(WaveTest, PreviousAndNextKeepTheWindowsFontInBothLanguages) {
  Wave& wave = Create();
  const QFont font = wave.centralWidget()->font();
  auto* prev = Child<QPushButton>("BTN_PREV");
  auto* next = Child<QPushButton>("BTN_NEXT");
  const QRect bar = Child<QWidget>("MMControl1")->geometry();
  for (const bool german : {true, false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    state_.German = german;
    wave.player().ApplyCaptions();
    for (QPushButton* button : {prev, next}) {
      SCOPED_TRACE(button->objectName().toStdString());
      EXPECT_EQ(button->font(), font);
      const QString caption = QString(button->text()).remove('&');
      EXPECT_LE(QFontMetrics(font).horizontalAdvance(caption), button->width());
      EXPECT_FALSE(button->geometry().intersects(bar));
    }
    for (QPushButton* bar_button : Child<QWidget>("MMControl1")->findChildren<QPushButton*>()) {
      EXPECT_EQ(bar_button->font(), font) << bar_button->objectName().toStdString();
    }
  }
  // A caption that fits stands in the layout's box.
  const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
  state_.German = false;
  wave.player().ApplyCaptions();
  if (QFontMetrics(font).horizontalAdvance(QStringLiteral("Previous")) + 12 <
      TwipsToPixels(975, dpi)) {
    EXPECT_EQ(prev->width(), TwipsToPixels(975, dpi));
  }
}

TEST_F(WaveTest, MenusHoldTheirItemsInOrder) {
  Create();
  auto* file = Child<QMenu>("MNU_FILE");
  auto* help = Child<QMenu>("MNU_HELP");
  auto* playback = Child<QMenu>("MNU_PLAYBACK");
  // The order of the menu bar is checked by the menus' actions, since the playback menu has to
  // stand between the other two.
  const QList<QAction*> bar = wave_->menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0], file->menuAction());
  EXPECT_EQ(bar[1], playback->menuAction());
  EXPECT_EQ(bar[2], help->menuAction());
  QStringList names;
  // Object names are compared rather than captions, so the check does not depend on the language.
  for (QAction* action : file->actions()) names << action->objectName();
  EXPECT_EQ(names, QStringList({"MNU_OPEN", "MNU_OPTIONS", "MNU_SEP", "MNU_EXIT"}));
  EXPECT_TRUE(file->actions()[2]->isSeparator());
  ASSERT_EQ(help->actions().size(), 1);
  EXPECT_EQ(help->actions()[0]->objectName(), "MNU_ABOUT");
}

// Without a file, or with one that start-up did not accept, the window starts idle.
TEST_F(WaveTest, StartsIdleInTheStoredLanguage) {
  struct Case {
    std::optional<std::int32_t> language;
    QStringList captions;  // MNU_FILE, OPEN, OPTIONS, EXIT, HELP, ABOUT, BTN_PREV, BTN_NEXT
  };
  const QStringList english{"&File", "&Open...",  "O&ptions...", "&Close",
                            "&Help", "&About...", "&Previous",   "&Next"};
  const QStringList german{"&Datei", "&Öffnen...", "&Optionen...", "&Beenden",
                           "&Hilfe", "&Über...",   "&Vorheriges",  "&Nächstes"};
  // A missing value and 0 give English. Both -1 and 7 give German, so it is being non-zero that
  // counts and not one particular number.
  for (const Case& c :
       {Case{std::nullopt, english}, Case{0, english}, Case{-1, german}, Case{7, german}}) {
    SettingsHome home;
    StoreLanguage(c.language);
    Create();
    // 12345 appears in the trace when nothing was stored.
    SCOPED_TRACE(c.language.value_or(12345));
    const QStringList shown{
        Child<QMenu>("MNU_FILE")->title(),      Child<QAction>("MNU_OPEN")->text(),
        Child<QAction>("MNU_OPTIONS")->text(),  Child<QAction>("MNU_EXIT")->text(),
        Child<QMenu>("MNU_HELP")->title(),      Child<QAction>("MNU_ABOUT")->text(),
        Child<QPushButton>("BTN_PREV")->text(), Child<QPushButton>("BTN_NEXT")->text()};
    EXPECT_EQ(shown, c.captions);
    EXPECT_EQ(wave_->windowTitle(), "Pelmaro");
    EXPECT_EQ(Child<QLabel>("LBL_ENDTIME")->text(), "0:00");
    EXPECT_FALSE(Slider()->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("BTN_PREV")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("BTN_NEXT")->isEnabled());
    EXPECT_EQ(Panel(1), " 0/0 ");
    EXPECT_EQ(Panel(2), " 0 kB ");
    EXPECT_EQ(Device().Mode(), kModeNotReady);
  }
}

// Whatever the desktop's locale, the panels are written as the interface language writes them, as
// every other number of the window is.
// The player's texts, whatever the desktop's locale.
TEST_F(WaveTest, DateAndTimePanelsFollowTheInterfaceLanguage) {
  for (const char* desktop : {"en_US", "de_DE", "ja_JP"}) {
    for (const bool german : {false, true}) {
      SCOPED_TRACE(std::string(desktop) + (german ? ", German" : ", English"));
      StoreLanguage(german ? -1 : 0);
      QLocale::setDefault(QLocale(QString::fromLatin1(desktop)));
      const ClockTexts before = ClockTextsAt(LocalTime(std::chrono::system_clock::now()), german);
      Create();
      const ClockTexts after = ClockTextsAt(LocalTime(std::chrono::system_clock::now()), german);
      QLocale::setDefault(QLocale::system());
      EXPECT_TRUE(Panel(4).toStdString() == before.date || Panel(4).toStdString() == after.date)
          << Panel(4).toStdString();
      EXPECT_TRUE(Panel(5).toStdString() == before.time || Panel(5).toStdString() == after.time)
          << Panel(5).toStdString();
    }
  }
}

TEST_F(WaveTest, OpensTheFileOfTheCommandLine) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) test::WriteWav(folder_ / name, 2500);
  // Overwrites the short b.wav and keeps the size of the new file for the second panel.
  const auto size = test::WriteWav(folder_ / "b.wav", 95400);
  Create(folder_ / "b.wav");
  EXPECT_EQ(wave_->windowTitle(), "Pelmaro - b.wav");
  // 95400 ms is 95.4 seconds, shown as 1:35 with the fraction cut off, while the slider's range
  // below keeps the full milliseconds.
  EXPECT_EQ(Child<QLabel>("LBL_ENDTIME")->text(), "1:35");
  EXPECT_EQ(Panel(1), " 2/3 ");
  // The size is rounded to the nearest kilobyte of 1024 bytes, so 1536 bytes would count as 2 kB.
  EXPECT_EQ(Panel(2), QStringLiteral(" %1 kB").arg(QLocale().toString(qRound(size / 1024.0))));
  EXPECT_TRUE(Slider()->isEnabled());
  EXPECT_EQ(Slider()->minimum(), 0);
  EXPECT_EQ(Slider()->maximum(), 95400);
  EXPECT_TRUE(Child<QPushButton>("BTN_PREV")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("BTN_NEXT")->isEnabled());
  ExpectPlayingFrom(0);
}

TEST_F(WaveTest, FileOpenShowsTheDialogAndOpensTheChoice) {
  const std::string chosen = folder_ / "chosen one.wav";
  test::WriteWav(chosen, 4000);
  test::WriteWav(folder_ / "another.wav", 4000);
  enum class Answer { kChoose, kCancel, kMissingThenCancel };
  for (Answer answer : {Answer::kCancel, Answer::kMissingThenCancel, Answer::kChoose}) {
    SCOPED_TRACE(answer == Answer::kChoose   ? "choose"
                 : answer == Answer::kCancel ? "cancel"
                                             : "missing, then cancel");
    Create();
    wave_->show();
    ModalAnswer<QFileDialog> file_dialog("file dialog", [&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->nameFilters(), QStringList{"Audio (*.wav)"});
      EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
      if (answer == Answer::kMissingThenCancel) {
        // The dialog says that the file does not exist, and stays.
        ModalAnswer<QMessageBox> warning("warning about the missing file", &test::ClickButton,
                                         dialog);
        // The warning is modal too and runs inside this key press. Its answer is therefore set up
        // first, and whether it came can be checked as soon as the call returns.
        EnterFileName(*dialog, folder_ / "missing.wav");
        EXPECT_TRUE(warning.seen());
        EXPECT_TRUE(dialog->isVisible()) << "only an existing file can be chosen";
      }
      if (answer == Answer::kChoose) {
        EnterFileName(*dialog, chosen);
      } else {
        // The round with the missing file ends here as well, since its dialog is still open and
        // the menu action returns only once it is closed.
        QTest::mouseClick(DialogButton(*dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
      }
    });
    // Blocks until the dialog is done; the lambda above runs in the meantime, from the dialog's
    // event loop.
    Child<QAction>("MNU_OPEN")->trigger();
    EXPECT_TRUE(file_dialog.seen());
    if (answer == Answer::kChoose) {
      EXPECT_EQ(wave_->windowTitle(), "Pelmaro - chosen one.wav");
      // "another.wav" sorts before "chosen one.wav", so the choice is the second of two.
      EXPECT_EQ(Panel(1), " 2/2 ");
      ExpectPlayingFrom(0);
    } else {
      EXPECT_EQ(wave_->windowTitle(), "Pelmaro");
      EXPECT_EQ(Device().Mode(), kModeNotReady);
    }
    EXPECT_FALSE(wave_->ClosedByFailure());
  }
}

TEST_F(WaveTest, KeysOnTheSliderSeekByPageAndArrowSteps) {
  test::WriteWav(folder_ / "long.wav", 120000);
  Create(folder_ / "long.wav");
  wave_->show();
  QSlider* slider = Slider();
  slider->setFocus();
  struct Step {
    Qt::Key key;
    int times;
    std::int32_t from;  // at least; the slider follows playback between the steps
  };
  // A page is 5000 ms, so three presses from the start reach at least 15000 and eight after Home
  // at least 40000. Playback adds a little between presses, hence lower bounds only.
  for (const Step& step : {Step{Qt::Key_PageUp, 3, 15000}, Step{Qt::Key_End, 1, 120000 - 1},
                           Step{Qt::Key_Home, 1, 0}, Step{Qt::Key_PageUp, 8, 40000}}) {
    SCOPED_TRACE(step.key);
    for (int i = 0; i < step.times; ++i) QTest::keyClick(slider, step.key);
    if (step.key == Qt::Key_End) {
      // At the end of the sound playback may be over, so only the position is checked, and it may
      // be one millisecond short.
      EXPECT_TRUE(QTest::qWaitFor([&] { return Device().Position() >= step.from; }, 5000));
      continue;
    }
    ExpectPlayingFrom(step.from);
    EXPECT_LT(slider->value(), step.from + kSlackMs);
  }
  // An arrow step is one millisecond, and a seek like any other.
  QTest::keyClick(slider, Qt::Key_Home);
  QTest::keyClick(slider, Qt::Key_Right);
  // Read straight after the key, before a status update can move the thumb along with playback.
  EXPECT_EQ(slider->value(), 1);
  ExpectPlayingFrom(1);
}

TEST_F(WaveTest, DragSwitchesTrackingOffAndSeeksOnRelease) {
  test::WriteWav(folder_ / "long.wav", 120000);
  Create(folder_ / "long.wav");
  wave_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wave_.get()));
  QSlider* slider = Slider();
  const QPoint grip = test::SliderPart(*slider, QStyle::SC_SliderHandle).center();
  const QPoint target(slider->width() * 3 / 4, grip.y());

  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
  ASSERT_TRUE(slider->isSliderDown());
  EXPECT_EQ(Device().UpdateInterval(), 0);
  QMouseEvent move(QEvent::MouseMove, target, slider->mapToGlobal(target), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &move);
  const int held = slider->sliderPosition();
  EXPECT_GT(held, 60000);
  // Held, the thumb stays where the user put it and the device plays on undisturbed, for longer
  // than two of the updates that move the thumb while it is not held.
  const std::int32_t played = Device().Position();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Device().Position() >= played + 1100; }, 10000))
      << "the device stood at " << Device().Position() << " from " << played;
  EXPECT_EQ(slider->sliderPosition(), held);
  EXPECT_LT(Device().Position(), held);
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, target);
  EXPECT_FALSE(slider->isSliderDown());
  ExpectPlayingFrom(held);
}

TEST_F(WaveTest, TheProgramsOwnSliderWritesNeverSeek) {
  test::WriteWav(folder_ / "long.wav", 120000);
  Create(folder_ / "long.wav");
  wave_->SetSliderRange(0, 120000);
  wave_->SetSliderValue(90000);
  EXPECT_EQ(Slider()->value(), 90000);
  // The next status update puts the thumb back where playback is; a seek would have kept it there.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Slider()->value() < 90000 - kSlackMs; }, 3000))
      << "the thumb stayed at " << Slider()->value();
  EXPECT_LT(Device().Position(), 90000 - kSlackMs);
  EXPECT_EQ(Device().UpdateInterval(), 500);
}

// Playback moves the thumb every half second: only the strip it crosses is repainted, never the
// labels whose boxes overlap the slider's by a pixel, and nothing while it stays on its pixel.
TEST_F(WaveTest, PlaybackStepsRepaintOnlyTheThumbsStrip) {
  Wave& wave = Create();
  wave.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
  // Without a file the slider starts disabled and no playback moves it, so the thumb goes just
  // where the test puts it.
  wave.SetSliderEnabled(true);
  constexpr std::int32_t kHourMs = 3600000;
  wave.SetSliderRange(0, kHourMs);
  wave.SetSliderValue(0);
  Settle();
  QSlider* slider = Slider();
  PaintLog log;

  wave.SetSliderValue(500);
  Settle();
  EXPECT_EQ(slider->value(), 500);
  EXPECT_EQ(wave.SliderValue(), 500);
  // 500 ms is 1/7200 of the hour, far less than a pixel of this slider, so the value changes and
  // nothing is painted.
  EXPECT_TRUE(log.Painted("SL_LENGTH").isEmpty());

  // Fifteen steps of four minutes, the last one on the maximum. A step is 1/15 of the range,
  // enough to move the thumb visibly and far below the half width allowed for the strip.
  for (std::int32_t value = 240000; value <= kHourMs; value += 240000) {
    SCOPED_TRACE(value);
    log.Clear();
    wave.SetSliderValue(value);
    EXPECT_EQ(slider->value(), value);
    // The thumb is drawn from the slider's position, which can differ from its value, so both have
    // to follow.
    EXPECT_EQ(slider->sliderPosition(), value);
    Settle();
    const QRect strip = log.Painted("SL_LENGTH").boundingRect();
    EXPECT_FALSE(strip.isEmpty());
    // The strip has to stay lower than the slider, because the rows at its edge are shared with
    // the labels.
    EXPECT_LT(strip.height(), slider->height());
    EXPECT_LT(strip.width(), slider->width() / 2);
    for (const char* label : {"Label3", "Label1", "LBL_ENDTIME"}) {
      EXPECT_TRUE(log.Painted(label).isEmpty()) << label;
    }
  }
  ExpectShownAsFreshlyPainted(&wave, slider);
  // The whole slider still repaints for a new range, and shows the thumb where the value says.
  wave.SetSliderRange(0, 60000);
  // The thumb goes from the far right to the middle, 30000 of 60000, so a range change that left
  // the old picture standing would show.
  wave.SetSliderValue(30000);
  Settle();
  ExpectShownAsFreshlyPainted(&wave, slider);
}

// A new text of the same width repaints its own panel only; one that moves the panels repaints the
// bar as it should look.
TEST_F(WaveTest, APanelsNewTextRepaintsWhatItChanges) {
  Wave& wave = Create();
  wave.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
  // A tick of the clock to a time of another width would lay the panels out on its own; the
  // player holds it as for a window nobody sees.
  wave.player().SetWindowSeen(false);
  wave.SetPanelText(1, " 1/2 ");
  Settle();
  auto* statbar = Child<QStatusBar>("STATBAR");
  const QFontMetricsF metrics(Child<QLabel>("Panel1")->font());
  ASSERT_EQ(metrics.horizontalAdvance(QStringLiteral(" 2/1 ")),
            metrics.horizontalAdvance(QStringLiteral(" 1/2 ")));
  PaintLog log;

  wave.SetPanelText(1, " 2/1 ");
  Settle();
  EXPECT_EQ(Panel(1), " 2/1 ");
  EXPECT_FALSE(log.Painted("Panel1").isEmpty());
  EXPECT_TRUE(log.Painted("Panel2").isEmpty());
  EXPECT_TRUE(log.Painted("Panel3").isEmpty());
  ExpectShownAsFreshlyPainted(&wave, statbar);

  const int panel3_left = Child<QLabel>("Panel3")->x();
  wave.SetPanelText(2, " 123.456.789 kB ");
  Settle();
  EXPECT_GT(Child<QLabel>("Panel3")->x(), panel3_left);
  ExpectShownAsFreshlyPainted(&wave, statbar);

  // A text the window cannot hold widens it with the bar, and a short one narrows both back.
  const int client_width = wave.centralWidget()->width();
  wave.SetPanelText(2, std::string(200, 'x'));
  Settle();
  EXPECT_GT(wave.width(), client_width);
  EXPECT_EQ(statbar->width(), wave.width());
  EXPECT_GE(Child<QLabel>("Panel2")->width(), Child<QLabel>("Panel2")->sizeHint().width());
  ExpectShownAsFreshlyPainted(&wave, statbar);
  wave.SetPanelText(2, " 1 kB ");
  Settle();
  EXPECT_EQ(wave.width(), client_width);
  EXPECT_EQ(statbar->width(), client_width);
  ExpectShownAsFreshlyPainted(&wave, statbar);
}

TEST_F(WaveTest, PreviousAndNextStepThroughTheFolder) {
  for (const char* name : {"1.wav", "2.wav", "3.wav"}) test::WriteWav(folder_ / name, 3000);
  // Must not count as a file to step to: the places below stay out of 3.
  test::WriteBytes(folder_ / "notes.txt", 10);
  Create(folder_ / "1.wav");
  wave_->show();
  auto* prev = Child<QPushButton>("BTN_PREV");
  auto* next = Child<QPushButton>("BTN_NEXT");
  struct Click {
    QPushButton* button;
    const char* title;
    const char* place;
  };
  // Stepping stops at both ends instead of wrapping round: Previous on 1.wav stays at 1/3 and a
  // second Next on 3.wav stays at 3/3.
  for (const Click& click :
       {Click{prev, "1.wav", " 1/3 "}, Click{next, "2.wav", " 2/3 "}, Click{next, "3.wav", " 3/3 "},
        Click{next, "3.wav", " 3/3 "}, Click{prev, "2.wav", " 2/3 "}}) {
    QTest::mouseClick(click.button, Qt::LeftButton);
    EXPECT_EQ(wave_->windowTitle(), QStringLiteral("Pelmaro - %1").arg(click.title));
    EXPECT_EQ(Panel(1), click.place);
    // The buttons stay enabled even at the ends, where a click leaves the place as it is.
    EXPECT_TRUE(prev->isEnabled() && next->isEnabled());
    EXPECT_EQ(Device().Mode(), kModePlaying);
  }
}

TEST_F(WaveTest, ASingleFileLeavesNavigationDisabled) {
  test::WriteWav(folder_ / "only.wav", 1000);
  Create(folder_ / "only.wav");
  EXPECT_EQ(Panel(1), " 1/1 ");
  EXPECT_FALSE(Child<QPushButton>("BTN_PREV")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("BTN_NEXT")->isEnabled());
}

// A file the device refuses: a plain message box that names it. At the start from the command line
// the window then closes and the program ends; chosen from File > Open... while another file
// plays, the window stays and says which file does not play.
TEST_F(WaveTest, AFileTheDeviceRefusesIsReportedAndClosesTheWindowOnlyAtTheStart) {
  const std::string broken = folder_ / "broken.wav";
  test::WriteBytes(broken, 5000);
  const std::string playing = folder_ / "playing.wav";
  test::WriteWav(playing, 60'000);
  const std::string told = UnplayableText(broken, DeviceErrorText(kErrInvalidFile), false);
  for (bool from_menu : {false, true}) {
    SCOPED_TRACE(from_menu);
    QString message;
    auto read_and_click = [&](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), "Pelmaro");
      EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
      EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
      message = box->text();
      test::ClickButton(box);
    };
    if (from_menu) {
      Start(playing);
      ASSERT_EQ(Device().Mode(), kModePlaying);
      // The message comes once the dialog has closed.
      std::optional<ModalAnswer<QMessageBox>> box;
      ModalAnswer<QFileDialog> file_dialog("file dialog", [&](QFileDialog* dialog) {
        box.emplace("message about the refused file", read_and_click, dialog);
        EnterFileName(*dialog, broken);
      });
      Child<QAction>("MNU_OPEN")->trigger();
      EXPECT_EQ(message.toStdString(), told);
      EXPECT_FALSE(wave_->ClosedByFailure());
      EXPECT_TRUE(wave_->isVisible());
      EXPECT_EQ(wave_->windowTitle(), "Pelmaro - broken.wav");
      EXPECT_EQ(Panel(1), " 1/2 ");
      EXPECT_EQ(Panel(3), "Not playable: broken.wav");
      EXPECT_EQ(Device().Mode(), kModeNotReady);
      EXPECT_FALSE(Slider()->isEnabled());
      // The user goes on to the other file.
      QTest::mouseClick(Child<QPushButton>("BTN_NEXT"), Qt::LeftButton);
      ExpectPlayingFrom(0);
      EXPECT_EQ(wave_->windowTitle(), "Pelmaro - playing.wav");
    } else {
      ModalAnswer<QMessageBox> box("message about the refused file", read_and_click);
      Create(broken);
      EXPECT_EQ(message.toStdString(), told);
      EXPECT_TRUE(wave_->ClosedByFailure());
      EXPECT_FALSE(wave_->isVisible());
    }
  }
}

// "Continue with the next file" passes a damaged file by without a box and plays the next.
TEST_F(WaveTest, ContinuePassesADamagedFileByWithoutABox) {
  test::WriteWav(folder_ / "a.wav", 300);
  test::WriteBytes(folder_ / "b.wav", 5000);
  test::WriteWav(folder_ / "c.wav", 20'000);
  test::MessageCatcher messages;
  Start(folder_ / "a.wav");
  wave_->player().SetLoop(LoopMode::kPlaylist);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Device().FileName() == folder_ / "c.wav"; }, kSlackMs))
      << wave_->windowTitle().toStdString();
  EXPECT_EQ(wave_->windowTitle(), "Pelmaro - c.wav");
  EXPECT_EQ(Panel(1), " 3/3 ");
  EXPECT_EQ(Panel(3), "Not playable: b.wav");
  EXPECT_EQ(Device().Mode(), kModePlaying);
  EXPECT_TRUE(messages.texts().empty()) << messages.texts().front();
}

TEST_F(WaveTest, ClosingTheWindowEndsTheEventLoop) {
  for (const char* item : {"MNU_EXIT", "close box"}) {
    SCOPED_TRACE(item);
    test::WriteWav(folder_ / "a.wav", 60000);
    Create(folder_ / "a.wav");
    wave_->show();
    // Fires once the event loop below is running; a close before that would have no loop to end.
    QTimer::singleShot(300, wave_.get(), [&] {
      if (std::string_view(item) == "MNU_EXIT") {
        Child<QAction>("MNU_EXIT")->trigger();
      } else {
        // Closing the QWindow goes the way of the title bar's close box and not through the menu's
        // action.
        wave_->windowHandle()->close();
      }
    });
    QTimer guard;
    guard.setSingleShot(true);
    bool timed_out = false;
    // Ends the loop after 20 s, so that a window which fails to end it gives a failed check
    // instead of a hanging run.
    QObject::connect(&guard, &QTimer::timeout, [&] {
      timed_out = true;
      QApplication::quit();
    });
    guard.start(20000);
    QApplication::exec();
    EXPECT_FALSE(timed_out) << "the event loop still ran 20 s after the window was closed";
    EXPECT_FALSE(wave_->isVisible());
    EXPECT_FALSE(wave_->ClosedByFailure());
    // A window left visible would keep Qt from ending the loop by itself, as it does so when the
    // last one closes.
    for (QWidget* window : QApplication::topLevelWidgets()) EXPECT_FALSE(window->isVisible());
    wave_.reset();
  }
}

TEST_F(WaveTest, CaptionShowsTheFileNameAsItIs) {
  test::WriteWav(folder_ / "take[*] 2.wav", 1000);
  Create(folder_ / "take[*] 2.wav");
  wave_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wave_.get()));
  // Qt takes "[*]" in a widget's title as the place of the modified mark and removes it from the
  // caption. The native window's title is therefore read, where the loss would show, and not
  // windowTitle.
  EXPECT_EQ(wave_->windowHandle()->title(), "Pelmaro - take[*] 2.wav");
}

// A screen reader reads every control by the text a sighted user sees.
TEST_F(WaveTest, ScreenReaderNamesMatchTheShownTexts) {
  for (const char* name : {"1.wav", "2.wav"}) test::WriteWav(folder_ / name, 61000);
  Create(folder_ / "2.wav");
  wave_->show();
  // Without an accessible interface the name is empty, so the comparison fails and nothing is
  // dereferenced.
  auto name_of = [](QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
  };
  EXPECT_EQ(name_of(Child<QLabel>("Label3")), "Position:");
  // The slider has no text of its own, so it has to be announced by the label above it.
  EXPECT_EQ(name_of(Slider()), "Position:");
  EXPECT_EQ(name_of(Child<QLabel>("Label1")), "0:00");
  EXPECT_EQ(name_of(Child<QLabel>("LBL_ENDTIME")), "1:01");
  // The name leaves out the mnemonic's ampersand, which the button's text "&Previous" contains.
  EXPECT_EQ(name_of(Child<QPushButton>("BTN_PREV")), "Previous");
  EXPECT_EQ(name_of(Child<QPushButton>("BTN_NEXT")), "Next");
  for (int number = 1; number <= 5; ++number) {
    auto* panel = Child<QLabel>(qPrintable(QStringLiteral("Panel%1").arg(number)));
    EXPECT_EQ(name_of(panel), panel->text()) << number;
  }
  EXPECT_EQ(name_of(Child<QLabel>("Panel1")), " 2/2 ");
  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(Slider());
  ASSERT_NE(slider->valueInterface(), nullptr);
  // The value is given in milliseconds, 61000 for the end time shown as 1:01.
  EXPECT_EQ(slider->valueInterface()->maximumValue().toInt(), 61000);
}

}  // namespace
}  // namespace pelmaro
