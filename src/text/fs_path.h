#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmaro {

// The program keeps paths as UTF-8 text. std::filesystem takes narrow text in the system's code
// page on Windows, where "ä" comes out as two other letters and "–" not at all, so paths cross
// over as UTF-8 code units.
inline std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace pelmaro
