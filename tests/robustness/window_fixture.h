#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/wave.h"
#include "device/qt/qt_ui_loop.h"
#include "player/fixtures.h"
#include "player/program_state.h"
#include "settings/settings_home.h"

namespace pelmaro::test {

// Answers every plain message box that comes up while it lives, and keeps the texts.
class MessageCatcher {
 public:
  MessageCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts_.push_back(box->text().toStdString());
      box->accept();
    });
    timer_.start(10);
  }
  const std::vector<std::string>& texts() const { return texts_; }
  void clear() { texts_.clear(); }

 private:
  QTimer timer_;
  std::vector<std::string> texts_;
};

// The real main window in a temporary settings home, started as the program starts it.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { TestApplication(); }
  ~WindowTest() override { wave_.reset(); }

  Wave& Start(const std::string& argument = {}) {
    wave_.reset();
    state_ = ProgramState{};
    wave_ = std::make_unique<Wave>(state_, loop_);
    wave_->StartUp(argument);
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
  std::unique_ptr<Wave> wave_;
};

}  // namespace pelmaro::test
