#pragma once

#include <windows.h>

#include <functional>

namespace pelmaro::test {

// Runs the thread's messages until `done` holds or `timeout_ms` has passed; true when it held.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
  return true;
}

}  // namespace pelmaro::test
