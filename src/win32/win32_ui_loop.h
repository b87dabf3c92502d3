#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "device/ui_loop.h"

namespace pelmaro {

// The UI thread's message loop as the plain C++ parts see it: posted tasks and timers arrive as
// messages to a message-only window made on the thread that creates the loop.
class Win32UiLoop final : public UiLoop {
 public:
  Win32UiLoop();
  ~Win32UiLoop() override;
  Win32UiLoop(const Win32UiLoop&) = delete;
  Win32UiLoop& operator=(const Win32UiLoop&) = delete;

  void Post(std::function<void()> task) override;
  std::unique_ptr<UiTimer> CreateTimer(std::function<void()> on_tick) override;

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void RunPosted();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

}  // namespace pelmaro
