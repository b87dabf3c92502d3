#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmaro {

// The program keeps paths as UTF-8 text. std::filesystem takes narrow text in the system's code
// page on Windows, where "ä" comes out as two other letters and "–" not at all, so paths cross
// over as UTF-8 code units.
#ifdef _WIN32
// A full path of MAX_PATH characters or more in the "\\?\" form, in which the wide-character calls
// take up to 32,767 of them also where the system's long-path setting is off; the path is made
// full first, as that form is taken literally. Any other path as it is.
std::filesystem::path LongPathForm(const std::filesystem::path& path);
#endif

inline std::filesystem::path FsPath(std::string_view utf8) {
  std::filesystem::path path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#ifdef _WIN32
  return LongPathForm(path);
#else
  return path;
#endif
}

inline std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace pelmaro
