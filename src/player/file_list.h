#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmaro {

// True when `name` matches `pattern`: '*' stands for any run of characters, '?' for one, and
// ASCII letters match in either case. Nothing else is special.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// True for a file the listing leaves out: a name beginning with a dot here, the hidden or system
// attribute on Windows.
bool IsHiddenFile(const std::string& path, std::string_view name);

// FLST_WAV: a listing of the files of one folder that match a pattern, in the order the
// platform's file manager shows them (numbers in names compared as numbers, letters by the
// locale's collation: GLib's for file names here, Explorer's on Windows), hidden files and anything
// but regular files left out. Setting Path or Pattern drops the selection; the folder is listed
// again when the listing is next read, so setting both lists once.
class FileList {
 public:
  const std::string& Path() const;
  void SetPath(std::string path);
  const std::string& Pattern() const;
  void SetPattern(std::string pattern);  // '*' and '?' wildcards, any letter case
  int ListCount() const;
  const std::string& List(int index) const;  // bare file names
  int ListIndex() const;                     // -1 when none is selected
  std::string FileName() const;              // the selected entry's name, empty when none
  // Selects the entry; returns false (selecting nothing new) when index is outside the list.
  bool Select(int index);

 private:
  void Changed();
  const std::vector<std::string>& Entries() const;
  std::string path_;
  std::string pattern_ = "*.*";
  mutable std::vector<std::string> entries_;
  mutable bool stale_ = true;
  int list_index_ = -1;
};

}  // namespace pelmaro
