#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "text/wide.h"

namespace pelmaro::test {

// Dismisses every message box captioned "Pelmaro" that comes up while this lives, keeping its text.
class MessageBoxes {
 public:
  MessageBoxes()
      : thread_([this] {
          HWND answered = nullptr;  // until it is gone, as it may be a moment after its OK
          while (!stop_) {
            HWND box = FindWindowW(L"#32770", L"Pelmaro");
            if (box != nullptr && box != answered) {
              wchar_t text[1024] = L"";
              GetDlgItemTextW(box, 0xFFFF, text, 1024);
              last_ = Narrow(text);
              ++count_;
              SendMessageW(box, WM_COMMAND, IDOK, 0);
              answered = box;
            } else if (box == nullptr) {
              answered = nullptr;
            }
            Sleep(20);
          }
        }) {}
  ~MessageBoxes() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Read once stopped.
  int count() const { return count_; }
  std::string last() const { return last_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::string last_;
  std::thread thread_;
};

}  // namespace pelmaro::test
