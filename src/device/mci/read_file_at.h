#pragma once

// Reading a file at an offset on Windows, for the chunk walk and what reads the walked file.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pelmaro {

// Reads `size` bytes at `offset` of `file` into `out`; how many it read, fewer at the end or on an
// error.
inline std::size_t ReadFileAt(HANDLE file, std::uint64_t offset, void* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
    if (!ReadFile(file, static_cast<char*>(out) + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace pelmaro
