#pragma once

// The .reg text that regedit writes and reads, as the store of keys and values on disk.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/registry.h"

namespace pelmaro {

struct RegData {
  RegType type = REG_NONE;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> comments = {};  // the ';' lines written by hand above the value
  bool operator==(const RegData&) const = default;
};

struct RegTreeKey {
  std::string path;  // full path as first written, "HKEY_CURRENT_USER\Software\..."
  std::vector<std::pair<std::string, RegData>> values;  // in the order written; "" is the default
  std::vector<std::string> comments = {};  // the ';' lines written by hand above the key

  const RegData* FindValue(std::string_view name) const;
  void SetValue(std::string_view name, RegData data);
  bool operator==(const RegTreeKey&) const = default;
};

// Keys by full path; letter case is ignored in paths and value names, as the registry does.
class RegTree {
 public:
  const RegTreeKey* Find(std::string_view path) const;
  RegTreeKey* Find(std::string_view path);
  // The key with any missing parents below the hive.
  RegTreeKey& Ensure(std::string_view path);
  // The key and everything below it.
  void Remove(std::string_view path);
  // The ';' lines at the end of the file.
  std::vector<std::string> trailing_comments;
  const std::map<std::string, RegTreeKey>& keys() const { return keys_; }
  bool operator==(const RegTree&) const = default;

 private:
  std::map<std::string, RegTreeKey> keys_;  // by folded path: parents sort before children
};

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

struct RegParseResult {
  std::optional<RegTree> tree;             // empty when the text does not parse
  RegProblem problem = RegProblem::kNone;  // why (settings/store_failure.h has its words)
  std::size_t line = 0;                    // where, for a problem found on a line
};

// Reads UTF-8 (with or without a byte order mark) and UTF-16LE with its byte order mark, with LF
// or CRLF line ends, continuation lines, comments and the deletion forms [-KEY] and "name"=-.
RegParseResult ParseRegText(std::string_view file_bytes);

// UTF-8 text with LF line ends, each comment above the key or value it stood above: texts ending in
// their NUL as "..." strings, 4-byte numbers as dword:, everything else as hex(N): with the bytes
// as they are.
std::string WriteRegText(const RegTree& tree);

}  // namespace pelmaro
