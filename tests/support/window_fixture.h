#pragma once

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/wave.h"
#include "device/output/output_park.h"
#include "device/qt/qt_ui_loop.h"
#include "player/program_state.h"
#include "support/app_fixture.h"
#include "support/fixtures.h"
#include "support/modal_window.h"
#include "support/settings_home.h"

namespace pelmaro::test {

// Answers every message box that comes up while it lives by clicking its button, and keeps the
// texts. Any other modal window fails the case once it has been up for kModalWaitMs, and is
// dismissed, so that the case ends.
class MessageCatcher {
 public:
  MessageCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  const std::vector<std::string>& texts() const { return texts_; }
  void clear() { texts_.clear(); }
  // While `hold` says so, a box stays up, as one the user has not read yet, and is answered once
  // it no longer does; a box held kModalWaitMs fails the case and is answered.
  void HoldWhile(std::function<bool()> hold) { hold_ = std::move(hold); }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(modal)) {
      if (box != seen_) {
        seen_ = box;
        seen_up_ = QDeadlineTimer(kModalWaitMs);
        texts_.push_back(box->text().toStdString());
      }
      if (hold_ && hold_()) {
        if (!seen_up_.hasExpired()) return;
        ADD_FAILURE() << "the message box \"" << texts_.back() << "\" was held " << kModalWaitMs
                      << " ms, and what held it never ended";
      }
      ClickButton(box);
      if (box != nullptr && box->isVisible()) {
        ADD_FAILURE() << "the message box \"" << texts_.back() << "\" stayed up after its click";
        Dismiss(box);
      }
      return;
    }
    if (modal != other_) {
      other_ = modal;
      other_up_ = QDeadlineTimer(kModalWaitMs);
    } else if (modal != nullptr && other_up_.hasExpired()) {
      ADD_FAILURE() << "only message boxes are answered here, but " << Describe(modal)
                    << " stayed up " << kModalWaitMs << " ms";
      Dismiss(modal);
    }
  }

  QTimer timer_;
  std::vector<std::string> texts_;
  std::function<bool()> hold_;
  QPointer<QMessageBox> seen_;  // the box up, whose text is kept
  QDeadlineTimer seen_up_;
  QPointer<QWidget> other_;  // the modal window up that is not a message box
  QDeadlineTimer other_up_;
};

// The real main window in a temporary settings home, started as the program starts it.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { TestApplication(); }
  ~WindowTest() override { wave_.reset(); }

  // The window made and started up, not yet shown.
  Wave& Create(const std::string& argument = {}) {
    wave_ = std::make_unique<Wave>(state_, home_.store(), loop_, nullptr, &park_);
    wave_->StartUp(argument);
    return *wave_;
  }
  // A fresh window as the program starts it: shown unless start-up closed it.
  Wave& Start(const std::string& argument = {}) {
    wave_.reset();
    state_ = ProgramState{};
    Create(argument);
    if (!wave_->ClosedByFailure()) wave_->show();
    return *wave_;
  }

  template <typename T>
  T* Child(const char* name) const {
    T* child = wave_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // The settings store as SettingsHome placed it.
  static std::string StorePath() {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelmaro/registry.reg";
  }

  SettingsHome home_;
  TempDir folder_;
  QtUiLoop loop_;
  ProgramState state_;
  OutputPark park_;  // the program's, which outlives its window
  std::unique_ptr<Wave> wave_;
};

}  // namespace pelmaro::test
