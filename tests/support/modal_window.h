#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace pelmaro::test {

// How long a modal window may take to come up, or to go once answered, before the case fails.
inline constexpr int kModalWaitMs = 10000;

// How a failure message names `window`.
inline std::string Describe(const QWidget* window) {
  return std::string(window->metaObject()->className()) + " \"" +
         window->windowTitle().toStdString() + "\"";
}

// Takes `window` down so that the exec() that shows it returns.
inline void Dismiss(QWidget* window) {
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    dialog->reject();
  } else {
    window->close();
  }
}

// Clicks the box's default button, or its only one, as the user would.
inline void ClickButton(QMessageBox* box) {
  QAbstractButton* button = box->defaultButton();
  if (button == nullptr && box->buttons().size() == 1) button = box->buttons().front();
  if (button == nullptr) {
    ADD_FAILURE() << Describe(box) << " has no single button to click";
    Dismiss(box);
    return;
  }
  QTest::mouseClick(button, Qt::LeftButton);
}

// Marks a window that a ModalAnswer looks after, so that the guard leaves it alone.
inline constexpr char kAnsweredProperty[] = "pelmaro_test_answered";

// Fails the case for any modal window that stays up kModalWaitMs with nothing to answer it, and
// dismisses it, so that no window the program opens unexpectedly hangs the test binary.
inline void GuardModalWindows() {
  auto* guard = new QTimer(QCoreApplication::instance());
  auto watched = std::make_shared<QPointer<QWidget>>();
  auto deadline = std::make_shared<QDeadlineTimer>();
  QObject::connect(guard, &QTimer::timeout, [watched, deadline] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->property(kAnsweredProperty).toBool()) modal = nullptr;
    if (modal != *watched) {
      *watched = modal;
      *deadline = QDeadlineTimer(kModalWaitMs);
    } else if (modal != nullptr && deadline->hasExpired()) {
      ADD_FAILURE() << Describe(modal) << " stayed up " << kModalWaitMs
                    << " ms with nothing to answer it";
      Dismiss(modal);
    }
  });
  guard->start(50);
}

// Answers the next modal window other than `except` that comes up while this lives: runs `answer`
// on it, then expects it to go. When no window comes, a window of another type comes, or the
// answered window stays, within kModalWaitMs, the case fails naming `what` and the window is
// dismissed, so that the call that opened it returns and the case ends.
template <typename Window = QWidget>
class ModalAnswer {
 public:
  ModalAnswer(std::string what, std::function<void(Window*)> answer,
              const QWidget* except = nullptr)
      : what_(std::move(what)), answer_(std::move(answer)), except_(except) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  ~ModalAnswer() {
    if (state_ == State::kWaiting) ADD_FAILURE() << "no " << what_ << " came up";
    if (state_ == State::kAnswered && window_ != nullptr && window_->isVisible()) {
      ADD_FAILURE() << what_ << " is still up after it was answered";
      Dismiss(window_);
    }
  }
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  // The window came up and was answered.
  bool seen() const { return window_seen_; }

 private:
  enum class State { kWaiting, kAnswering, kAnswered, kDone };

  void Poll() {
    if (state_ == State::kWaiting) {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == except_) {
        if (!deadline_.hasExpired()) return;
        ADD_FAILURE() << "no " << what_ << " came up within " << kModalWaitMs << " ms";
        Finish();
        return;
      }
      auto* window = qobject_cast<Window*>(modal);
      if (window == nullptr) {
        ADD_FAILURE() << "awaited " << what_ << ", but " << Describe(modal) << " came up";
        Finish();
        Dismiss(modal);
        return;
      }
      // The answer may open windows and wait in loops of its own; this one stays out of them.
      state_ = State::kAnswering;
      timer_.stop();
      window->setProperty(kAnsweredProperty, true);
      window_ = window;
      window_seen_ = true;
      answer_(window);
      state_ = State::kAnswered;
      deadline_ = QDeadlineTimer(kModalWaitMs);
      timer_.start();
    }
    if (state_ != State::kAnswered) return;
    if (window_ == nullptr || !window_->isVisible()) {
      Finish();
    } else if (deadline_.hasExpired()) {
      ADD_FAILURE() << what_ << " is still up " << kModalWaitMs << " ms after it was answered";
      Finish();
      Dismiss(window_);
    }
  }

  void Finish() {
    state_ = State::kDone;
    timer_.stop();
  }

  std::string what_;
  std::function<void(Window*)> answer_;
  QPointer<const QWidget> except_;
  State state_ = State::kWaiting;
  QPointer<Window> window_;
  bool window_seen_ = false;
  QDeadlineTimer deadline_{kModalWaitMs};
  QTimer timer_;
};

}  // namespace pelmaro::test
