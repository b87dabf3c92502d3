/*
 * Moves work onto the thread that made the loop: Post queues a task under the mutex and posts a
 * message, and the window procedure answers by running what is queued, oldest first. Timers share
 * the same message-only window, and a WM_TIMER goes to the timer object whose address is its id.
 * The window finds its loop through its user data, so messages that arrive during creation, before
 * that is set, get default handling.
 */
#include "win32/win32_ui_loop.h"

#include <utility>

namespace pelmaro {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kLoopClass[] = L"PelmaroUiLoop";

// SetTimer on the loop's window; the timer's id is its own address, so ticks find it.
class Win32Timer final : public UiTimer {
 public:
  Win32Timer(HWND window, std::function<void()> on_tick)
      : window_(window), on_tick_(std::move(on_tick)) {}
  ~Win32Timer() override { Stop(); }

  void Start(int interval_ms) override {
    // Calling this again with the same window and id replaces the running timer, so a second Start
    // restarts it with the new interval.
    SetTimer(window_, Id(), static_cast<UINT>(interval_ms), nullptr);
  }
  void Stop() override { KillTimer(window_, Id()); }
  void Tick() const {
    if (on_tick_) on_tick_();
  }

 private:
  UINT_PTR Id() const { return reinterpret_cast<UINT_PTR>(this); }

  HWND window_;
  std::function<void()> on_tick_;
};

}  // namespace

Win32UiLoop::Win32UiLoop() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kLoopClass;
  RegisterClassW(&window_class);
  window_ = CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32UiLoop::~Win32UiLoop() { DestroyWindow(window_); }

void Win32UiLoop::Post(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  PostMessageW(window_, kRunPosted, 0, 0);
}

std::unique_ptr<UiTimer> Win32UiLoop::CreateTimer(std::function<void()> on_tick) {
  return std::make_unique<Win32Timer>(window_, std::move(on_tick));
}

void Win32UiLoop::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released and the task already off the queue, so a task may call Post
    // without deadlock, and one that pumps messages and re-enters here is not run twice. One
    // message may drain several tasks; the later messages then find the queue empty.
    task();
  }
}

LRESULT CALLBACK Win32UiLoop::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* loop = reinterpret_cast<Win32UiLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (loop != nullptr && message == kRunPosted) {
    loop->RunPosted();
    return 0;
  }
  if (loop != nullptr && message == WM_TIMER) {
    // A timer is only ever set by a live Win32Timer, which kills it before it goes.
    reinterpret_cast<const Win32Timer*>(wparam)->Tick();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace pelmaro
