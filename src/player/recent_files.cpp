/*
 * Keeps the recent files as fixed slots plus a string of slot letters, newest first, so that
 * reordering moves letters and leaves the paths where they are. Changes are made in memory and end
 * by rebuilding the vector that Paths() returns. Load also copies what the store held, and Store
 * writes only what differs from that copy, so Load belongs before the first Store.
 */
#include "player/recent_files.h"

#include <variant>

#include "settings/registry.h"
#include "settings/stored_layout.h"
#include "text/ascii.h"

namespace pelmaro {
namespace {

constexpr std::string_view kOrderValue = "MRUList";

bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return SameIgnoringAsciiCase(a, b);
#else
  return a == b;
#endif
}

char Letter(std::size_t slot) { return static_cast<char>('a' + slot); }

std::string Text(SettingsStore& store, std::string_view value_name) {
  const RegValue value = store.QueryValue(kRecentKey, value_name, HKEY_CURRENT_USER);
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr ? *text : std::string();
}

}  // namespace

void RecentFiles::Add(const std::string& path) {
  if (path.empty()) return;
  for (const char letter : order_) {
    if (SameFile(slots_[static_cast<std::size_t>(letter - 'a')], path)) {
      // Only the letter moves; the slot keeps the spelling it already had. Erasing alters the
      // string being looped over, so the loop has to end here.
      order_.erase(order_.find(letter), 1);
      order_.insert(order_.begin(), letter);
      ListPaths();
      return;
    }
  }
  // A value the list does not use, or else the oldest one's.
  char letter = order_.empty() ? 'a' : order_.back();
  // With the order "cab", slot d is the first free one; with all five letters in use the last,
  // oldest letter stays chosen and its path is overwritten.
  for (std::size_t slot = 0; slot < kMaxFiles; ++slot) {
    if (order_.find(Letter(slot)) == std::string::npos) {
      letter = Letter(slot);
      break;
    }
  }
  if (const std::size_t at = order_.find(letter); at != std::string::npos) order_.erase(at, 1);
  slots_[static_cast<std::size_t>(letter - 'a')] = path;
  order_.insert(order_.begin(), letter);
  ListPaths();
}

// `path` may be an element of Paths(): it is last read before ListPaths rebuilds that vector.
void RecentFiles::Remove(const std::string& path) {
  std::string kept;
  for (const char letter : order_) {
    std::string& slot = slots_[static_cast<std::size_t>(letter - 'a')];
    if (SameFile(slot, path)) {
      slot.clear();
    } else {
      kept += letter;
    }
  }
  order_ = kept;
  ListPaths();
}

void RecentFiles::Load(SettingsStore& store) {
  for (std::size_t slot = 0; slot < kMaxFiles; ++slot)
    slots_[slot] = Text(store, std::string(1, Letter(slot)));
  stored_slots_ = slots_;
  stored_order_ = Text(store, kOrderValue);
  order_.clear();
  for (const char letter : stored_order_) {
    // With different paths in a and c, a stored "cxac" becomes "ca": x lies outside a to e and the
    // second c is a repeat.
    if (letter < 'a' || letter >= Letter(kMaxFiles) || order_.find(letter) != std::string::npos) {
      continue;
    }
    const std::string& path = slots_[static_cast<std::size_t>(letter - 'a')];
    bool seen = path.empty();
    for (const char earlier : order_) {
      seen = seen || SameFile(slots_[static_cast<std::size_t>(earlier - 'a')], path);
    }
    if (!seen) order_ += letter;
  }
  ListPaths();
}

void RecentFiles::Store(SettingsStore& store) {
  if (slots_ == stored_slots_ && order_ == stored_order_) return;
  if (store.CreateKey(kRecentKey, HKEY_CURRENT_USER) != kErrorSuccess) return;
  std::vector<SettingsStore::NamedValue> changed;
  for (std::size_t slot = 0; slot < kMaxFiles; ++slot) {
    if (slots_[slot] != stored_slots_[slot]) {
      changed.push_back({std::string(1, Letter(slot)), slots_[slot]});
    }
  }
  if (order_ != stored_order_) changed.push_back({std::string(kOrderValue), order_});
  if (store.SetValues(kRecentKey, changed, HKEY_CURRENT_USER) != kErrorSuccess) return;
  // The copies follow only after a successful write, so the next Store tries a failed one again.
  stored_slots_ = slots_;
  stored_order_ = order_;
}

void RecentFiles::ListPaths() {
  paths_.clear();
  for (const char letter : order_) paths_.push_back(slots_[static_cast<std::size_t>(letter - 'a')]);
}

std::string RecentFileCaption(std::size_t index, const std::string& path) {
  std::string caption = "&" + std::to_string(index + 1) + " ";
  for (const char c : path) {
    if (c == '&') caption += '&';
    caption += c;
  }
  return caption;
}

}  // namespace pelmaro
