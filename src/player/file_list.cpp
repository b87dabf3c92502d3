#include "player/file_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>

#include "text/ascii.h"
#include "text/fs_path.h"
#include "text/paths.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shlwapi.h needs its types.
#include <shlwapi.h>

#include "text/wide.h"
#else
#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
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

// The names of a listing and what they sort by, computed once per name rather than once per
// comparison. An index is sorted rather than the names, and the keys lie in a few buffers, so that
// a folder of a hundred thousand files costs no allocation per key. A large folder is cut into
// parts that make their keys and sort on threads of their own, and are then merged.
class SortedNames {
 public:
  void Add(std::string name) { names_.push_back(std::move(name)); }
  // The names in order; empties this.
  std::vector<std::string> Take();

 private:
  // The keys of names [first, last), which make up part `part` of `parts`.
  void MakeKeys(std::size_t part, std::size_t first, std::size_t last);
  void PrepareKeys(std::size_t parts);
  bool Less(std::uint32_t a, std::uint32_t b) const;

  std::vector<std::string> names_;
#ifdef _WIN32
  std::vector<std::wstring> wide_;
#else
  struct Key {
    std::string_view text;  // into one of keys_
    bool utf8 = false;      // a name that is not UTF-8 has no collation key
  };
  std::vector<std::string> keys_;  // one buffer per part
  std::vector<Key> key_of_;
#endif
};

#ifdef _WIN32
void SortedNames::PrepareKeys(std::size_t /*parts*/) { wide_.resize(names_.size()); }

void SortedNames::MakeKeys(std::size_t /*part*/, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) wide_[i] = Wide(names_[i]);
}

// Explorer's order: digits as numbers, letters by the user's locale. Names it holds equal keep
// a byte order, so that the listing is the same on every run.
bool SortedNames::Less(std::uint32_t a, std::uint32_t b) const {
  const int order = StrCmpLogicalW(wide_[a].c_str(), wide_[b].c_str());
  return order != 0 ? order < 0 : names_[a] < names_[b];
}
#else
void SortedNames::PrepareKeys(std::size_t parts) {
  key_of_.resize(names_.size());
  keys_.resize(parts);
}

// GLib's key of a name costs more than reading the name from the folder and sorting it.
void SortedNames::MakeKeys(std::size_t part, std::size_t first, std::size_t last) {
  std::string& buffer = keys_[part];
  std::vector<std::size_t> offsets;  // where each key starts in the buffer, and its end
  offsets.reserve(last - first + 1);
  for (std::size_t i = first; i < last; ++i) {
    const std::string& name = names_[i];
    offsets.push_back(buffer.size());
    key_of_[i].utf8 = g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
    if (!key_of_[i].utf8) continue;
    gchar* key = g_utf8_collate_key_for_filename(name.data(), static_cast<gssize>(name.size()));
    buffer += key;
    g_free(key);
  }
  offsets.push_back(buffer.size());
  // The buffer is complete: views into it hold.
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t at = offsets[i - first];
    key_of_[i].text = std::string_view(buffer).substr(at, offsets[i - first + 1] - at);
  }
}

// The file manager's order (digits as numbers, letters by the locale's collation); names it
// holds equal keep a byte order. Names that are not UTF-8 have no collation and follow the rest
// in byte order.
bool SortedNames::Less(std::uint32_t a, std::uint32_t b) const {
  const Key& ka = key_of_[a];
  const Key& kb = key_of_[b];
  if (ka.utf8 != kb.utf8) return ka.utf8;
  const int order = ka.text.compare(kb.text);
  return order != 0 ? order < 0 : names_[a] < names_[b];
}
#endif

std::vector<std::string> SortedNames::Take() {
  constexpr std::size_t kNamesPerPart = 4096;
  const std::size_t count = names_.size();
  const std::size_t parts =
      std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 4), 1,
                              std::max<std::size_t>(count / kNamesPerPart, 1));
  const auto start = [&](std::size_t part) { return part * count / parts; };
  const auto less = [this](std::uint32_t a, std::uint32_t b) { return Less(a, b); };
  PrepareKeys(parts);
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  const auto at = [&](std::size_t part) {
    return order.begin() + static_cast<std::ptrdiff_t>(start(part));
  };
  const auto sort_part = [&](std::size_t part) {
    MakeKeys(part, start(part), start(part + 1));
    std::sort(at(part), at(part + 1), less);
  };
  std::vector<std::thread> helpers;
  for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(sort_part, part);
  sort_part(0);
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t width = 1; width < parts; width *= 2) {
    for (std::size_t part = 0; part + width < parts; part += 2 * width) {
      std::inplace_merge(at(part), at(part + width), at(std::min(part + 2 * width, parts)), less);
    }
  }
  std::vector<std::string> sorted;
  sorted.reserve(count);
  for (const std::uint32_t i : order) sorted.push_back(std::move(names_[i]));
  *this = SortedNames();
  return sorted;
}

#ifndef _WIN32
// Calls `found` with the name of each regular file of `folder` (links followed, as opening the
// file does) that `wanted` takes. The directory entries carry their type, so only links and
// entries of unknown type cost a stat, and only when wanted.
template <typename Wanted, typename Found>
void ForEachRegularFile(const std::string& folder, Wanted wanted, Found found) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const unsigned char type = entry->d_type;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
    std::string name(entry->d_name);
    if (!wanted(name)) continue;
    if (type != DT_REG) {
      struct stat status {};
      if (fstatat(dirfd(dir), entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) {
        continue;
      }
    }
    found(std::move(name));
  }
  closedir(dir);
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
  if (!stale_) return entries_;
  stale_ = false;
  SortedNames found;
#ifdef _WIN32
  // The system's own listing, which takes a folder of any length in the long form; the C
  // runtime's behind std::filesystem stops at MAX_PATH.
  std::string folder = path_;
  if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
  const std::wstring search = FsPath(folder + "*").native();
  WIN32_FIND_DATAW entry{};
  const HANDLE find = path_.empty() ? INVALID_HANDLE_VALUE
                                    : FindFirstFileExW(search.c_str(), FindExInfoBasic, &entry,
                                                       FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = Narrow(entry.cFileName);
      if (!MatchesPattern(name, pattern_) || name.front() == '.') continue;
      DWORD attributes = entry.dwFileAttributes;
      // A link counts as what it leads to, as opening the file does.
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        attributes = GetFileAttributesW(FsPath(folder + name).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      }
      if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_HIDDEN |
                         FILE_ATTRIBUTE_SYSTEM)) != 0) {
        continue;
      }
      found.Add(std::move(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
#else
  if (!path_.empty()) {
    ForEachRegularFile(
        path_,
        [this](const std::string& name) {
          return MatchesPattern(name, pattern_) && !IsHiddenFile(path_, name);
        },
        [&found](std::string name) { found.Add(std::move(name)); });
  }
#endif
  entries_ = found.Take();
  return entries_;
}

}  // namespace pelmaro
