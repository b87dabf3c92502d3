#pragma once

// What a test sees of a window's painting: the regions its widgets repainted, and whether what
// the screen shows is what a fresh paint would show.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <map>

namespace pelmaro::test {

// The region each widget of the application repainted, by object name, while it lives.
class PaintLog final : public QObject {
 public:
  PaintLog() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintLog() override { QCoreApplication::instance()->removeEventFilter(this); }

  QRegion Painted(const char* name) const {
    const auto found = painted_.find(QLatin1String(name));
    return found != painted_.end() ? found->second : QRegion();
  }
  void Clear() { painted_.clear(); }
  bool Empty() const { return painted_.empty(); }

  // Until no widget has painted for `quiet` (what a window does as it comes up, or as a picture
  // comes in, is over); false when that has not happened within `within`.
  bool WaitUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
                      std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      Clear();
      QTest::qWait(static_cast<int>(quiet.count()));
      if (Empty()) return true;
    }
    return false;
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && object->isWidgetType()) {
      painted_[object->objectName()] += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }

 private:
  std::map<QString, QRegion> painted_;
};

// What the window shows of `widget`, next to what a fresh paint of the window would show there.
// Only the part on the screen counts: a window wider than a small screen shows no more of itself.
inline void ExpectShownAsFreshlyPainted(QWidget* window, QWidget* widget) {
  const QRect screen = window->screen()->geometry();
  const QRect on_screen(window->mapFromGlobal(screen.topLeft()), screen.size());
  const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()) & on_screen;
  ASSERT_FALSE(area.isEmpty()) << widget->objectName().toStdString() << " is off the screen";
  const QImage shown =
      window->screen()
          ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
  const QImage fresh = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), fresh.size()) << widget->objectName().toStdString();
  EXPECT_TRUE(shown == fresh) << widget->objectName().toStdString();
}

}  // namespace pelmaro::test
