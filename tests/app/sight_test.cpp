// The window on an X server of the test's own, as users have it: covered, minimised or unmapped,
// it tells the player that it cannot be seen, so the slider stands; seen again, it shows the
// present at once.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>

#include "support/window_fixture.h"
#include "support/x_server.h"

namespace pelmaro {
namespace {

constexpr int kWaitMs = 10000;

// Qt is on the test's own X server before the first case makes the application.
class XDisplay final : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<test::XServer>();
    if (server_->Display().empty()) GTEST_SKIP() << server_->Error();
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<test::XServer> server_;
};
[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new XDisplay);

xcb_connection_t* XConnection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

struct Hiding {
  const char* name;
  std::function<void(QWidget& window, QWidget& cover)> hide;
  std::function<void(QWidget& window, QWidget& cover)> show;
};

class SightTest : public test::WindowTest, public ::testing::WithParamInterface<Hiding> {};

TEST_P(SightTest, AnUnseenWindowsSliderStandsAndShowsThePresentWhenSeen) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const std::string path = folder_ / "long.wav";
  test::WriteWav(path, 30'000);
  Wave& wave = Start(path);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave, kWaitMs)) << "the window never showed";
  ASSERT_TRUE(wave.player().WindowSeen());
  auto* slider = Child<QSlider>("SL_LENGTH");

  // Xvfb has no window manager: a window mapped later lies on top.
  QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
  GetParam().hide(wave, cover);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !wave.player().WindowSeen(); }, kWaitMs))
      << "the window never learnt it cannot be seen";

  // At least one status update, and the slider stands while the sound goes on.
  const int unseen_value = slider->value();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return wave.Device().Position() > unseen_value + 800; }, kWaitMs));
  EXPECT_EQ(slider->value(), unseen_value);

  const std::int32_t before_seen = wave.Device().Position();
  GetParam().show(wave, cover);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wave.player().WindowSeen(); }, kWaitMs))
      << "the window never learnt it is seen again";
  EXPECT_GE(slider->value(), before_seen);
  EXPECT_LE(slider->value(), wave.Device().Position());
}

INSTANTIATE_TEST_SUITE_P(
    Hidings, SightTest,
    ::testing::Values(Hiding{"Covered", [](QWidget&, QWidget& cover) { cover.show(); },
                             [](QWidget&, QWidget& cover) { cover.hide(); }},
                      Hiding{"Minimised", [](QWidget& window, QWidget&) { window.showMinimized(); },
                             [](QWidget& window, QWidget&) { window.showNormal(); }},
                      // What a window manager does to minimise, behind Qt's back.
                      Hiding{"Unmapped",
                             [](QWidget& window, QWidget&) {
                               xcb_unmap_window(XConnection(),
                                                static_cast<xcb_window_t>(window.winId()));
                               xcb_flush(XConnection());
                             },
                             [](QWidget& window, QWidget&) {
                               xcb_map_window(XConnection(),
                                              static_cast<xcb_window_t>(window.winId()));
                               xcb_flush(XConnection());
                             }}),
    [](const ::testing::TestParamInfo<Hiding>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmaro
