// The window's keys, focus, drops and slider tips, with the real window and device.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <string>

#include "app/wave.h"
#include "device/mm_control.h"
#include "player/captions.h"
#include "player/file_notices.h"
#include "player/wave_layout.h"
#include "support/fixtures.h"
#include "support/modal_window.h"
#include "support/slider_geometry.h"
#include "support/window_fixture.h"
#include "text/twips.h"

namespace pelmaro {
namespace {

// Each test starts its own window through StartPlaying() or Start(), and only then can the helpers
// below work, since they look up controls and send events on that running window. Controls are
// found by object name, so a renamed control breaks the lookups here.
class ControlsTest : public test::WindowTest {
 protected:
  // A playing window over `a.wav` of `length_ms`, with `b.wav` beside it so that Next is enabled.
  Wave& StartPlaying(std::int32_t length_ms = 20'000) {
    // The default 20 s keeps the device from reaching the end of the file while a test is still
    // pressing keys; a test about the end itself passes a short length.
    test::WriteWav(folder_ / "a.wav", length_ms);
    test::WriteWav(folder_ / "b.wav", length_ms);
    Wave& wave = Start(folder_ / "a.wav");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&wave));
    EXPECT_EQ(wave.Device().Mode(), kModePlaying);
    return wave;
  }
  QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }
  QSlider* Slider() const { return Child<QSlider>("SL_LENGTH"); }

  // A press and release of Space on `widget`, which has the focus first.
  static void Space(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(widget, Qt::Key_Space);
  }

  // The caller owns the result. An empty list gives data that holds no URLs, which one of the drag
  // cases relies on.
  static QMimeData* Files(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data->setUrls(urls);
    return data;
  }
  // Whether the window takes the drag of `paths` as it enters.
  bool AcceptsDrag(const std::vector<std::string>& paths) {
    // The event keeps only a bare pointer to the data, so the data must live until sendEvent,
    // which delivers synchronously, has returned. A Qt drop event starts out ignored; it counts as
    // accepted only when a handler says so.
    std::unique_ptr<QMimeData> data(Files(paths));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(wave_.get(), &enter);
    return enter.isAccepted();
  }
  void Drop(const std::vector<std::string>& paths) {
    std::unique_ptr<QMimeData> data(Files(paths));
    // Sends the drop alone, with no drag enter ahead of it; a test that wants the full sequence
    // calls AcceptsDrag first.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wave_.get(), &drop);
  }

  // Collects what the window tells the user, so an empty texts() shows that nothing was reported.
  test::MessageCatcher messages_;
};

// A button that disables itself must not hand the focus on along the bar, and never to Next.
TEST_F(ControlsTest, AfterEachTransportPressTheFocusIsOnTheNextNaturalPress) {
  Wave& wave = StartPlaying();
  // The rows are one chain, each starting from the state the row before left: playing, paused,
  // playing, stopped, playing, paused. Reordering them would press buttons that do not fit the
  // current mode. The last row ends paused, which the mouse click on Play below needs.
  const struct {
    const char* pressed;
    const char* focused;
    int mode;
  } cases[] = {
      {"BTN_PAUSE", "BTN_PLAY", kModePaused}, {"BTN_PLAY", "BTN_PAUSE", kModePlaying},
      {"BTN_STOP", "BTN_PLAY", kModeStopped}, {"BTN_PLAY", "BTN_PAUSE", kModePlaying},
      {"BTN_PAUSE", "BTN_PLAY", kModePaused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed);
    Space(Button(c.pressed));
    EXPECT_EQ(wave.Device().Mode(), c.mode);
    // ASSERT here, as the next line dereferences the pointer.
    ASSERT_NE(wave.focusWidget(), nullptr);
    EXPECT_EQ(wave.focusWidget()->objectName(), c.focused);
  }
  // A mouse click takes the same path.
  QTest::mouseClick(Button("BTN_PLAY"), Qt::LeftButton);
  EXPECT_EQ(wave.focusWidget(), Button("BTN_PAUSE"));
  // Presses on whatever has the focus now alternate play and pause and stay on this file.
  for (int i = 0; i < 4; ++i) QTest::keyClick(wave.focusWidget(), Qt::Key_Space);
  // The click left the device playing with the focus on Pause, so four presses give paused,
  // playing, paused, playing. An odd count would end paused.
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  EXPECT_EQ(wave.windowTitle(), "Pelmaro - a.wav");
}

TEST_F(ControlsTest, ButtonsThatGoDisabledByThemselvesKeepTheFocusInTheBar) {
  // 600 ms is long enough to put the focus on Pause while it is still enabled, since a disabled
  // widget takes no focus, and short enough to end well inside the 10 s wait.
  Wave& wave = StartPlaying(600);
  Button("BTN_PAUSE")->setFocus(Qt::OtherFocusReason);
  // At the end the device stops by itself, and Pause and Stop go disabled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Button("BTN_PAUSE")->isEnabled(); }, 10000));
  EXPECT_EQ(wave.focusWidget(), Button("BTN_PLAY"));
}

TEST_F(ControlsTest, AnArrowStepStartsFromThePositionBeingHeard) {
  Wave& wave = StartPlaying();
  QSlider* slider = Slider();
  // The last status update lies well behind what is being heard.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return wave.Device().Position() > slider->value() + 250 && slider->value() > 0; },
      10000));
  // Read before the key, because playback runs on and the position may only grow from here. With
  // the slider still at 500 and the sound at 760, a step of 100 counted from the slider would land
  // at 600, behind `before`.
  const std::int32_t before = wave.Device().Position();
  slider->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_GE(wave.Device().Position(), before);
  EXPECT_GE(slider->value(), before);

  // A click on the thumb that does not move it is no seek back either.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return wave.Device().Position() > slider->value() + 250; }, 10000));
  // Measured right before the press, as the thumb moves along with playback and an older point
  // could miss it.
  const QPoint grip = test::SliderPart(*slider, QStyle::SC_SliderHandle).center();
  const std::int32_t clicked = wave.Device().Position();
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, grip);
  EXPECT_GE(wave.Device().Position(), clicked);
  // A press and release must also leave the status updates at their 500 ms interval.
  EXPECT_EQ(wave.Device().UpdateInterval(), 500);
}

TEST_F(ControlsTest, TheBarsNamesAndTooltipsFollowTheLanguage) {
  Wave& wave = StartPlaying();
  const struct {
    bool german;
    const char* play;
    const char* pause;
    const char* stop;
  } cases[] = {{true, "Wiedergabe", "Pause", "Stopp"}, {false, "Play", "Pause", "Stop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.german);
    // The language changes under a running window, so the texts reach the controls only through
    // ApplyCaptions(). With German first, the second row also checks the way back to English.
    state_.German = c.german;
    wave.player().ApplyCaptions();
    for (const auto& [name, text] :
         {std::pair{"BTN_PLAY", c.play}, {"BTN_PAUSE", c.pause}, {"BTN_STOP", c.stop}}) {
      EXPECT_EQ(Button(name)->accessibleName(), QString::fromUtf8(text)) << name;
      EXPECT_EQ(Button(name)->toolTip(), QString::fromUtf8(text)) << name;
    }
  }
}

// The caption fits within the style's margins in the layout's own box.
TEST_F(ControlsTest, GermanCaptionsKeepTheButtonsMargins) {
  // Set before the window is made, so the German captions are there from the start.
  state_.German = true;
  Wave& wave = StartPlaying();
  const qreal dpi = wave.logicalDpiX();
  for (const auto& [name, box] : {std::pair{"BTN_PREV", kWaveControls.BTN_PREV},
                                  std::pair{"BTN_NEXT", kWaveControls.BTN_NEXT}}) {
    SCOPED_TRACE(name);
    QPushButton* button = Button(name);
    // The width must stay the layout's, so a caption cannot pass by widening its button. A twip is
    // 1/1440 inch: a box of 1440 twips at 96 dpi is 96 pixels wide.
    EXPECT_EQ(button->width(), TwipsToPixels(box.width, dpi));
    const QStyle* style = button->style();
    // The frame counts twice, once for each side.
    const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                        2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // The ampersand marks the access key and is not drawn, so measuring it would make the caption
    // look too wide.
    const QString text = button->text().remove(QLatin1Char('&'));
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(text) + margins, button->width())
        << button->font().pointSizeF() << " pt";
  }
}

TEST_F(ControlsTest, SpacePlaysOrPausesWhereNoControlTakesIt) {
  Wave& wave = StartPlaying();
  QSlider* slider = Slider();
  Space(slider);
  EXPECT_EQ(wave.Device().Mode(), kModePaused);
  Space(slider);
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  // A focused button takes Space as its own press.
  Space(Button("BTN_STOP"));
  EXPECT_EQ(wave.Device().Mode(), kModeStopped);
  Space(slider);
  EXPECT_EQ(wave.Device().Mode(), kModePlaying);
  // Without a file, nothing happens.
  Start();
  // Looked up afresh, since `wave` and `slider` were taken before the second Start().
  Space(Slider());
  EXPECT_EQ(wave_->Device().Mode(), kModeNotReady);
  EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(ControlsTest, CtrlOOpensTheFileDialog) {
  Wave& wave = StartPlaying();
  wave.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&wave));
  // Must be in place before the key press, which does not return until the dialog is dismissed.
  test::ModalAnswer<QFileDialog> dialog("file dialog", [](QFileDialog* shown) { shown->reject(); });
  Slider()->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(Slider(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(dialog.seen());
  EXPECT_EQ(wave.windowTitle(), "Pelmaro - a.wav");
}

TEST_F(ControlsTest, ADroppedWavOpensAndPlaysAndOtherDragsAreRefused) {
  Start();
  const std::string text = folder_ / "notes.txt";
  test::WriteBytes(text, 100);
  const std::string dropped = folder_ / "dropped.wav";
  test::WriteWav(dropped, 20'000);
  // One file of another type, two good files at once, and none at all; the size printed on failure
  // (1, 2 or 0) tells which case it was.
  for (const auto& refused :
       {std::vector<std::string>{text}, std::vector<std::string>{dropped, dropped},
        std::vector<std::string>{}}) {
    EXPECT_FALSE(AcceptsDrag(refused)) << refused.size();
  }
  // A file of the web beside a local one.
  std::unique_ptr<QMimeData> mixed(Files({dropped}));
  // Replaces the URLs set by Files(). The good local file comes first, so looking at the first URL
  // alone would wrongly take the drag.
  mixed->setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped)),
                  QUrl(QStringLiteral("https://example.org/x.wav"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mixed.get(), Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(wave_.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  Drop({text});
  EXPECT_EQ(wave_->Device().Mode(), kModeNotReady);

  EXPECT_TRUE(AcceptsDrag({dropped}));
  Drop({dropped});
  EXPECT_EQ(wave_->Device().FileName(), dropped);
  EXPECT_EQ(wave_->Device().Mode(), kModePlaying);
  EXPECT_EQ(wave_->windowTitle(), "Pelmaro - dropped.wav");
  EXPECT_TRUE(messages_.texts().empty());

  // A damaged one is taken at the drag, told at the drop, and the window stays.
  const std::string damaged = folder_ / "damaged.wav";
  test::WriteBytes(damaged, 3000);
  EXPECT_TRUE(AcceptsDrag({damaged}));
  Drop({damaged});
  // The list was empty just above, so this one text belongs to the damaged file.
  EXPECT_EQ(messages_.texts(), std::vector<std::string>{UnplayableText(
                                   damaged, DeviceErrorText(kErrInvalidFile), false)});
  EXPECT_TRUE(wave_->isVisible());
  EXPECT_EQ(wave_->windowTitle(), "Pelmaro - damaged.wav");
}

TEST_F(ControlsTest, TheSliderShowsTheTimeUnderThePointerAndOfTheDraggedThumb) {
  StartPlaying(20'000);
  QSlider* slider = Slider();
  const QRect groove = test::SliderPart(*slider, QStyle::SC_SliderGroove);
  const int y = groove.center().y();
  // Over 20,000 ms the middle of the groove is 10,000, shown as 0:10. right() is the last pixel
  // inside the groove and must still reach the full length.
  const struct {
    int x;
    const char* tip;
  } cases[] = {{groove.left(), "0:00"}, {groove.center().x(), "0:10"}, {groove.right(), "0:20"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tip);
    const QPoint at(c.x, y);
    QMouseEvent hover(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(slider, &hover);
    // Sent directly, so the test does not wait for Qt's tooltip delay.
    QHelpEvent help(QEvent::ToolTip, at, slider->mapToGlobal(at));
    QApplication::sendEvent(slider, &help);
    EXPECT_EQ(QToolTip::text(), c.tip);
  }

  const QPoint grip = test::SliderPart(*slider, QStyle::SC_SliderHandle).center();
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
  const QPoint target(groove.left() + groove.width() * 3 / 4, y);
  // A move is caused by no button, so the held left button appears only in the set of pressed
  // buttons, which is what makes this a drag.
  QMouseEvent drag(QEvent::MouseMove, target, slider->mapToGlobal(target), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &drag);
  // Compared with the thumb's own position, as pixel rounding makes a fixed time near 0:15
  // unreliable. The next check rules out a thumb that never left the start.
  EXPECT_EQ(QToolTip::text().toStdString(), SliderTimeText(slider->sliderPosition()));
  EXPECT_NE(QToolTip::text(), "0:00");
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, target);
}

}  // namespace
}  // namespace pelmaro
