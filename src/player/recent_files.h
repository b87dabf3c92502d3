#pragma once

// The files played last, for the File menu: newest first, each once, a handful at most, kept in
// the settings store. UI thread only.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "settings/registry.h"

namespace pelmaro {

class RecentFiles {
 public:
  static constexpr std::size_t kMaxFiles = 5;

  const std::vector<std::string>& Paths() const { return paths_; }

  // A file played: to the front, out of its older place (the same path; on Windows without regard
  // to ASCII letter case, as its file system compares), the oldest dropped beyond kMaxFiles.
  void Add(const std::string& path);
  // The path and any entry naming the same file gone.
  void Remove(const std::string& path);

  // Read from the settings store; an entry that is empty, damaged or repeated is left out.
  void Load(SettingsStore& store);
  // Written back as the system's own lists of recent files are kept: each path in a value of its
  // own ("a" to "e") and their order, newest first, in "MRUList" ("cab"). Only what changed is
  // written, in one change of the store however many values it takes.
  void Store(SettingsStore& store);

 private:
  void ListPaths();

  std::array<std::string, kMaxFiles> slots_;         // the path of each value, "" for none
  std::string order_;                                // the values' letters, newest first
  std::array<std::string, kMaxFiles> stored_slots_;  // as the store holds them
  std::string stored_order_;
  std::vector<std::string> paths_;  // in order
};

// The menu item's text of the entry at `index` (from 0): "&1 " and the path, its ampersands
// doubled, so that none of them is read as an access key.
std::string RecentFileCaption(std::size_t index, const std::string& path);

}  // namespace pelmaro
