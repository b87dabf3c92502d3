#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace pelmaro::test {

// Runs `drive` on the ticks of a thread timer while a dialog of this thread is up, with the dialog
// and the number of ticks since it came up. The timer runs inside the dialog's own modal loop; a
// dialog still up after about five seconds is ended, and timed_out() tells.
class DialogDriver {
 public:
  explicit DialogDriver(std::function<void(HWND dialog, int tick)> drive)
      : drive_(std::move(drive)) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 50, Tick);
  }
  ~DialogDriver() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool came_up() const { return dialog_ != nullptr; }
  bool timed_out() const { return timed_out_; }

 private:
  static BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    wchar_t kind[16] = L"";
    GetClassNameW(window, kind, 16);
    if (lstrcmpW(kind, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogDriver* self = current_;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
    if (self == nullptr || dialog == nullptr) return;
    if (dialog != self->dialog_) {
      self->dialog_ = dialog;
      self->ticks_ = 0;
    }
    if (++self->ticks_ > 100) {
      self->timed_out_ = true;
      EndDialog(dialog, IDCANCEL);
      return;
    }
    self->drive_(dialog, self->ticks_);
  }

  static inline DialogDriver* current_ = nullptr;
  std::function<void(HWND, int)> drive_;
  UINT_PTR timer_ = 0;
  HWND dialog_ = nullptr;
  int ticks_ = 0;
  bool timed_out_ = false;
};

}  // namespace pelmaro::test
