#include "player/recent_files.h"

#include <algorithm>
#include <variant>

#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "text/ascii.h"

namespace pelmaro {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return SameIgnoringAsciiCase(a, b);
#else
  return a == b;
#endif
}

std::string ValueName(std::size_t index) { return "File" + std::to_string(index + 1); }

}  // namespace

void RecentFiles::Add(const std::string& path) {
  if (path.empty()) return;
  Remove(path);
  paths_.insert(paths_.begin(), path);
  if (paths_.size() > kMaxFiles) paths_.resize(kMaxFiles);
}

void RecentFiles::Remove(const std::string& path) {
  std::erase_if(paths_, [&](const std::string& entry) { return SameFile(entry, path); });
}

void RecentFiles::Load() {
  paths_.clear();
  for (std::size_t i = 0; i < kMaxFiles; ++i) {
    const RegValue value = QueryValue(kRecentKey, ValueName(i), HKEY_CURRENT_USER);
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr || text->empty()) continue;
    const bool seen = std::any_of(paths_.begin(), paths_.end(),
                                  [&](const std::string& entry) { return SameFile(entry, *text); });
    if (!seen) paths_.push_back(*text);
  }
}

void RecentFiles::Store() const {
  if (CreateKey(kRecentKey, HKEY_CURRENT_USER) != kErrorSuccess) return;
  for (std::size_t i = 0; i < kMaxFiles; ++i) {
    SetValue(kRecentKey, ValueName(i), i < paths_.size() ? paths_[i] : std::string(),
             HKEY_CURRENT_USER, REG_SZ);
  }
}

std::string RecentFileCaption(std::size_t index, const std::string& path) {
  std::string caption = "&" + std::to_string(index + 1) + " ";
  for (const char c : path) {
    if (c == '&') caption += '&';
    caption += c;
  }
  return caption;
}

std::string RecentFileGoneText(const std::string& path, bool german) {
  return german ? "Die Datei " + path + " ist nicht mehr da. Sie wurde aus der Liste genommen."
                : "The file " + path + " is no longer there. It was taken off the list.";
}

}  // namespace pelmaro
