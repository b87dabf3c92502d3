#include "player/file_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "text/ascii.h"
#include "text/fs_path.h"
#include "text/paths.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shlwapi.h needs its types.
#include <shlwapi.h>

#include "text/wide.h"
#else
#include <glib.h>
#endif

namespace pelmaro {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Index just past the UTF-8 character that starts at `pos`. A stray continuation byte (a name
// that is not UTF-8) is a character of its own, so that such a name still matches itself.
std::size_t NextCharacter(std::string_view text, std::size_t pos) {
  const bool lead = static_cast<unsigned char>(text[pos]) >= 0xC0;
  ++pos;
  while (lead && pos < text.size() && IsContinuationByte(text[pos])) ++pos;
  return pos;
}

// One entry with the key it sorts by, computed once per name rather than once per comparison.
struct SortEntry {
  std::string name;
#ifdef _WIN32
  std::wstring wide;
#else
  bool utf8 = false;
  std::string key;  // the file manager's collation key; empty for a name that is not UTF-8
#endif
};

#ifdef _WIN32
SortEntry MakeSortEntry(std::string name) {
  std::wstring wide = Wide(name);
  return {std::move(name), std::move(wide)};
}

// Explorer's order: digits as numbers, letters by the user's locale. Names it holds equal keep
// a byte order, so that the listing is the same on every run.
bool SortLess(const SortEntry& a, const SortEntry& b) {
  const int order = StrCmpLogicalW(a.wide.c_str(), b.wide.c_str());
  return order != 0 ? order < 0 : a.name < b.name;
}
#else
SortEntry MakeSortEntry(std::string name) {
  SortEntry entry;
  entry.name = std::move(name);
  entry.utf8 = g_utf8_validate(entry.name.data(), static_cast<gssize>(entry.name.size()), nullptr);
  if (entry.utf8) {
    gchar* key =
        g_utf8_collate_key_for_filename(entry.name.data(), static_cast<gssize>(entry.name.size()));
    entry.key = key;
    g_free(key);
  }
  return entry;
}

// The file manager's order (digits as numbers, letters by the locale's collation); names it
// holds equal keep a byte order. Names that are not UTF-8 have no collation and follow the rest
// in byte order.
bool SortLess(const SortEntry& a, const SortEntry& b) {
  if (a.utf8 != b.utf8) return a.utf8;
  if (a.key != b.key) return a.key < b.key;
  return a.name < b.name;
}
#endif

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  std::size_t p = 0;
  // Where the last '*' was seen and how much of the name it took; backtracking only ever
  // widens the last star, which keeps this linear in practice and never exponential.
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n = NextCharacter(name, n);
    } else if (p < pattern.size() && FoldAscii(pattern[p]) == FoldAscii(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      star_name = NextCharacter(name, star_name);
      n = star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsHiddenFile(const std::string& path, std::string_view name) {
  if (name.empty() || name.front() == '.') return true;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(FsPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
#else
  static_cast<void>(path);
  return false;
#endif
}

const std::string& FileList::Path() const { return path_; }

void FileList::SetPath(std::string path) {
  path_ = std::move(path);
  Changed();
}

const std::string& FileList::Pattern() const { return pattern_; }

void FileList::SetPattern(std::string pattern) {
  pattern_ = std::move(pattern);
  Changed();
}

int FileList::ListCount() const { return static_cast<int>(Entries().size()); }

const std::string& FileList::List(int index) const { return Entries().at(index); }

int FileList::ListIndex() const { return list_index_; }

std::string FileList::FileName() const {
  return list_index_ < 0 ? std::string() : Entries()[list_index_];
}

bool FileList::Select(int index) {
  if (index < 0 || index >= ListCount()) return false;
  list_index_ = index;
  return true;
}

void FileList::Changed() {
  stale_ = true;
  entries_.clear();
  list_index_ = -1;
}

// A folder that cannot be read lists nothing.
const std::vector<std::string>& FileList::Entries() const {
  namespace fs = std::filesystem;
  if (!stale_) return entries_;
  stale_ = false;
  std::error_code ec;
  fs::path folder = FsPath(path_);
#ifdef _WIN32
  // A bare drive letter with its colon means the drive's root, not its working directory.
  if (path_.size() == 2 && path_.back() == ':') folder += kPathSeparator;
#endif
  std::vector<SortEntry> found;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = Utf8Path(it->path().filename());
    if (!MatchesPattern(name, pattern_) || IsHiddenFile(Utf8Path(it->path()), name)) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;  // follows links, as opening the file does
    found.push_back(MakeSortEntry(std::move(name)));
  }
  std::sort(found.begin(), found.end(), SortLess);
  entries_.reserve(found.size());
  for (SortEntry& entry : found) entries_.push_back(std::move(entry.name));
  return entries_;
}

}  // namespace pelmaro
