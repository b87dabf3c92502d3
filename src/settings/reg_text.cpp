/*
 * Turns .reg text into a tree of keys and values and back. Parsing decodes the bytes to UTF-8,
 * cuts them into lines and feeds each line to a loop that carries the current key and the comments
 * not yet placed; the finished tree goes into the result only after the last line, so a problem
 * leaves the tree empty and names its cause. Writing walks the tree in path order and picks for
 * each value the most readable form that reads back to the same bytes. Keys live in a map under
 * their case-folded path, so lookup, creation and removal must all fold the path the same way.
 */
#include "settings/reg_text.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/ascii.h"

namespace pelmaro {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's characters, which must
// outlive it.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// GLib counts a NUL inside the given length as invalid, so a text with one fails here too.
bool IsValidUtf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

// A quoted text starting at text[0] == '"'; `rest` gets what follows the closing quote. A
// backslash escapes a quote or a backslash; any other backslash stands for itself, as people
// write Windows paths by hand.
std::optional<std::string> ReadQuoted(std::string_view text, std::string_view& rest) {
  // Starts after the opening quote. In "C:\Music" the backslash before M is kept as it stands,
  // while "C:\" has no closing quote, because its last quote counts as escaped.
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      rest = text.substr(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      out += text[++i];
    } else {
      out += c;
    }
  }
  // The text ended before a closing quote; `rest` is left untouched.
  return std::nullopt;
}

// The inverse of ReadQuoted: C:\a becomes "C:\\a", which reads back as C:\a.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// With at most 8 digits the value cannot overflow 32 bits, so callers must not pass a larger
// limit. "1F" gives 1 * 16 + 15 = 31; an empty text is refused.
std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// An empty list is a value of no bytes, but an empty item is an error, so both "01,,02" and "01,"
// fail.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  text = TrimRight(TrimLeft(text));
  if (text.empty()) return bytes;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma substr takes all that is left, which is then the last item.
    const std::string_view item = TrimRight(TrimLeft(text.substr(0, comma)));
    const auto byte = ParseHexNumber(item, 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    if (comma == std::string_view::npos) return bytes;
    text = text.substr(comma + 1);
  }
}

// regedit keeps text values of a UTF-16 file in UTF-16 inside hex(1), hex(2) and hex(7); each
// NUL-separated piece is converted, the NULs kept.
void Utf16TextToUtf8(RegData& data) {
  // 1, 2 and 7 are the types of the hex forms named above; the bytes of other types are not text
  // and stay as read.
  if (data.type != 1 && data.type != 2 && data.type != 7) return;
  // An odd number of bytes cannot be whole UTF-16 units; such data is kept unchanged.
  if (data.bytes.empty() || data.bytes.size() % 2 != 0) return;
  std::vector<gunichar2> units(data.bytes.size() / 2);
  std::memcpy(units.data(), data.bytes.data(), data.bytes.size());
  std::vector<std::uint8_t> converted;
  for (std::size_t start = 0; start < units.size();) {
    std::size_t end = start;
    while (end < units.size() && units[end] != 0) ++end;
    glong written = 0;
    gchar* utf8 = g_utf16_to_utf8(units.data() + start, static_cast<glong>(end - start), nullptr,
                                  &written, nullptr);
    // On an unpaired surrogate the value keeps its original bytes whole, since `data` is replaced
    // only after the last piece.
    if (utf8 == nullptr) return;
    converted.insert(converted.end(), utf8, utf8 + written);
    g_free(utf8);
    // A last piece without a NUL gets none added: 41 00 00 00 becomes 41 00, while 41 00 alone
    // becomes 41.
    if (end < units.size()) converted.push_back(0);
    start = end + 1;
  }
  data.bytes = std::move(converted);
}

// The number of the line that `offset` of `text` is on.
std::size_t LineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// The text as UTF-8, or none with the problem in `result`.
std::optional<std::string> DecodeFile(std::string_view bytes, bool& was_utf16,
                                      RegParseResult& result) {
  was_utf16 = false;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    was_utf16 = true;
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
      result.problem = RegProblem::kHalfUtf16Character;
      return std::nullopt;
    }
    // Leaves before the conversion, as an empty vector may have no buffer to point at.
    // ParseRegText then reports the file as empty.
    if (bytes.empty()) return std::string();
    std::vector<gunichar2> units(bytes.size() / 2);
    // Copied rather than cast, because the bytes of a string view need not be aligned for 16-bit
    // units.
    std::memcpy(units.data(), bytes.data(), bytes.size());
    // GLib would end the text there, and what follows would be lost with it.
    if (const auto nul = std::ranges::find(units, gunichar2{0}); nul != units.end()) {
      result.problem = RegProblem::kNul;
      result.line = 1 + static_cast<std::size_t>(std::count(units.begin(), nul, gunichar2{'\n'}));
      return std::nullopt;
    }
    glong written = 0;
    gchar* utf8 =
        g_utf16_to_utf8(units.data(), static_cast<glong>(units.size()), nullptr, &written, nullptr);
    if (utf8 == nullptr) {
      result.problem = RegProblem::kInvalidUtf16;
      return std::nullopt;
    }
    std::string text(utf8, static_cast<std::size_t>(written));
    g_free(utf8);
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // A NUL is not UTF-8 to GLib; it is told as what it is.
  if (bytes.find('\0') == std::string_view::npos && !IsValidUtf8(bytes)) {
    result.problem = RegProblem::kInvalidUtf8;
    return std::nullopt;
  }
  // A text with a NUL gets through here unchecked; ParseRegText looks for the NUL next and reports
  // its line.
  return std::string(bytes);
}

}  // namespace

// The pointer is into `values` and is good only until that vector changes.
const RegData* RegTreeKey::FindValue(std::string_view name) const {
  for (const auto& [value_name, data] : values) {
    if (SameIgnoringAsciiCase(value_name, name)) return &data;
  }
  return nullptr;
}

// Replacing happens in place, so the value keeps its position and the spelling its name was first
// written with.
void RegTreeKey::SetValue(std::string_view name, RegData data) {
  for (auto& [value_name, old] : values) {
    if (SameIgnoringAsciiCase(value_name, name)) {
      // A new value keeps the comments written above the old one.
      if (data.comments.empty()) data.comments = std::move(old.comments);
      old = std::move(data);
      return;
    }
  }
  values.emplace_back(std::string(name), std::move(data));
}

const RegTreeKey* RegTree::Find(std::string_view path) const {
  const auto it = keys_.find(FoldAsciiCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

RegTreeKey* RegTree::Find(std::string_view path) {
  const auto it = keys_.find(FoldAsciiCase(path));
  return it == keys_.end() ? nullptr : &it->second;
}

// An existing key is returned with its values and first spelling untouched, as try_emplace does
// nothing for a path already there. The reference stays good while other keys are added, until
// this key itself is removed.
RegTreeKey& RegTree::Ensure(std::string_view path) {
  // Parents below the hive come into being with their child, as a regedit import makes them.
  const std::size_t hive_end = path.find('\\');
  if (hive_end != std::string_view::npos) {
    // For "HKEY_CURRENT_USER\A\B" the search starts behind the hive, so the loop adds
    // "HKEY_CURRENT_USER\A" and the last line the full path. The hive gets no entry of its own
    // here.
    for (std::size_t sep = path.find('\\', hive_end + 1); sep != std::string_view::npos;
         sep = path.find('\\', sep + 1)) {
      const std::string_view parent = path.substr(0, sep);
      keys_.try_emplace(FoldAsciiCase(parent), RegTreeKey{std::string(parent), {}});
    }
  }
  return keys_.try_emplace(FoldAsciiCase(path), RegTreeKey{std::string(path), {}}).first->second;
}

void RegTree::Remove(std::string_view path) {
  const std::string folded = FoldAsciiCase(path);
  const std::string below = folded + '\\';
  // The subkeys need not follow their key directly: "x\a b" sorts between "x\a" and "x\a\c", as a
  // space comes before a backslash. The loop therefore passes over such neighbours and ends only
  // where the common prefix does.
  for (auto it = keys_.lower_bound(folded); it != keys_.end() && it->first.starts_with(folded);) {
    if (it->first == folded || it->first.starts_with(below)) {
      it = keys_.erase(it);
    } else {
      ++it;
    }
  }
}

RegParseResult ParseRegText(std::string_view file_bytes) {
  RegParseResult result;
  bool was_utf16 = false;
  const auto text = DecodeFile(file_bytes, was_utf16, result);
  if (!text) return result;
  if (const std::size_t nul = text->find('\0'); nul != std::string::npos) {
    result.problem = RegProblem::kNul;
    result.line = LineAt(*text, nul);
    return result;
  }

  // The lines are views into `text`, which stays unchanged to the end of the function.
  std::vector<std::string_view> lines;
  // With <= a text ending in a line feed yields one more, empty line, which the loop below skips,
  // and an empty text yields one empty line.
  for (std::size_t start = 0; start <= text->size();) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }

  RegTree tree;
  // Points into the tree's map, whose entries stay in place while others are added; a removal must
  // reset it.
  RegTreeKey* key = nullptr;
  bool header_seen = false;
  std::vector<std::string> comments;  // not yet placed above a key or value
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Fixed before a hex list moves `i` on, so a problem in a continued list is reported at the
    // line where its value starts.
    const std::size_t line_number = i + 1;
    const std::string_view line = TrimRight(TrimLeft(lines[i]));
    auto fail = [&](RegProblem why) {
      result.problem = why;
      result.line = line_number;
      return result;
    };
    if (line.empty()) continue;
    // Comments are taken before the header is checked, so those above the header are kept and go
    // to the first key.
    if (line.front() == ';') {
      // Written back with a line end of its own, a comment keeps no carriage return at its end.
      std::string_view comment = line;
      while (comment.back() == '\r' || comment.back() == ' ' || comment.back() == '\t') {
        comment.remove_suffix(1);
      }
      comments.emplace_back(comment);
      continue;
    }
    if (!header_seen) {
      if (line != kRegFileHeader && line != "REGEDIT4") return fail(RegProblem::kNotARegistryFile);
      header_seen = true;
      continue;
    }
    if (line.front() == '[') {
      // A lone "[" fails here as well, so the length less 2 below cannot wrap around.
      if (line.back() != ']') return fail(RegProblem::kKeyWithoutBracket);
      std::string_view path = line.substr(1, line.size() - 2);
      const bool remove = !path.empty() && path.front() == '-';
      if (remove) path.remove_prefix(1);
      // Ensure and Remove split and compare paths at single backslashes and rely on there being no
      // empty names between them.
      if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
          path.find("\\\\") != std::string_view::npos) {
        return fail(RegProblem::kEmptyNameInKeyPath);
      }
      if (remove) {
        tree.Remove(path);
        // The removal may have erased the current key. Without one, a value line that follows is
        // refused until the next key line.
        key = nullptr;
      } else {
        key = &tree.Ensure(path);
        // Appended, because a key may stand in the file more than once; its sections are merged
        // into one.
        key->comments.insert(key->comments.end(), comments.begin(), comments.end());
        comments.clear();
      }
      continue;
    }

    std::string name;
    std::string_view rest;
    // For "@" the name stays empty, which is how the tree stores the default value.
    if (line.front() == '@') {
      rest = line.substr(1);
    } else if (line.front() == '"') {
      auto quoted = ReadQuoted(line, rest);
      if (!quoted) return fail(RegProblem::kNameWithoutQuote);
      name = std::move(*quoted);
    } else {
      return fail(RegProblem::kNeitherKeyNorValue);
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return fail(RegProblem::kValueWithoutEquals);
    rest = TrimLeft(rest.substr(1));
    if (key == nullptr) return fail(RegProblem::kValueOutsideKey);

    if (rest == "-") {
      auto& values = key->values;
      // Deleting a value that is not there is no error. Comments waiting at this point go to the
      // next value or key.
      std::erase_if(values, [&](const auto& v) { return SameIgnoringAsciiCase(v.first, name); });
      continue;
    }
    RegData data;
    if (!rest.empty() && rest.front() == '"') {
      std::string_view after;
      auto value = ReadQuoted(rest, after);
      if (!value) return fail(RegProblem::kTextWithoutQuote);
      if (!TrimLeft(after).empty()) return fail(RegProblem::kSomethingAfterQuote);
      data.type = REG_SZ;
      data.bytes.assign(value->begin(), value->end());
      // The stored form includes the NUL, so "Audio" becomes 6 bytes.
      data.bytes.push_back(0);
    } else if (rest.compare(0, 6, "dword:") == 0) {
      const auto number = ParseHexNumber(rest.substr(6), 8);
      if (!number) return fail(RegProblem::kBadDword);
      data.type = REG_DWORD;
      data.bytes.resize(4);
      // The number is stored in the machine's byte order, the same way DataText reads it back.
      std::memcpy(data.bytes.data(), &*number, 4);
    } else if (rest.compare(0, 3, "hex") == 0) {
      std::string_view after_hex = rest.substr(3);
      data.type = REG_BINARY;
      if (!after_hex.empty() && after_hex.front() == '(') {
        const std::size_t close = after_hex.find(')');
        if (close == std::string_view::npos) return fail(RegProblem::kHexTypeWithoutParenthesis);
        // The type is a hexadecimal number: in "(b):" the closing parenthesis is at 2, one
        // character is taken, and the type is 11.
        const auto type = ParseHexNumber(after_hex.substr(1, close - 1), 8);
        if (!type) return fail(RegProblem::kBadValueType);
        data.type = *type;
        after_hex = after_hex.substr(close + 1);
      }
      if (after_hex.empty() || after_hex.front() != ':') return fail(RegProblem::kHexWithoutColon);
      std::string list(after_hex.substr(1));
      // Joins continuation lines: "01,\" followed by "  02" becomes "01,02". Moving the outer
      // index keeps the main loop from reading the joined lines again as values.
      while (!TrimRight(list).empty() && TrimRight(list).back() == '\\') {
        // The trimmed view points into `list` itself, so it is copied to a string of its own
        // before the assignment.
        list = std::string(TrimRight(list));
        list.pop_back();
        if (++i >= lines.size()) return fail(RegProblem::kContinuedAtEnd);
        list += TrimRight(TrimLeft(lines[i]));
      }
      auto bytes = ParseHexBytes(list);
      if (!bytes) return fail(RegProblem::kBadByteList);
      data.bytes = std::move(*bytes);
      // Needed for UTF-16 files only; in a UTF-8 file, as WriteRegText makes it, the bytes are
      // already in their stored form.
      if (was_utf16) Utf16TextToUtf8(data);
    } else {
      return fail(RegProblem::kUnknownValue);
    }
    data.comments = std::move(comments);
    comments.clear();
    key->SetValue(name, std::move(data));
  }
  tree.trailing_comments = std::move(comments);
  // Reached without a header when the file holds nothing but blank lines and comments; no line is
  // given.
  if (!header_seen) {
    result.problem = RegProblem::kEmpty;
    return result;
  }
  result.tree = std::move(tree);
  return result;
}

namespace {

// Whether a value can stand as a quoted string and read back to the same bytes. A line break would
// split the line, and an inner NUL or invalid UTF-8 would make ParseRegText refuse the whole file.
bool IsPlainText(const RegData& data) {
  if (data.type != REG_SZ || data.bytes.empty() || data.bytes.back() != 0) return false;
  const std::string_view text(reinterpret_cast<const char*>(data.bytes.data()),
                              data.bytes.size() - 1);
  // The length 3 is given because the literal starts with a NUL and would otherwise count as
  // empty.
  return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos &&
         IsValidUtf8(text);
}

std::string DataText(const RegData& data) {
  if (IsPlainText(data)) {
    return Quote(
        std::string_view(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size() - 1));
  }
  // Large enough for the longest text printed into it, "hex(ffffffff):" with its NUL, 15
  // characters.
  char buffer[32];
  // A REG_DWORD of another size falls through to hex(4):, which keeps its bytes as they are.
  if (data.type == REG_DWORD && data.bytes.size() == 4) {
    std::uint32_t number = 0;
    std::memcpy(&number, data.bytes.data(), 4);
    std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
    return buffer;
  }
  std::string out;
  if (data.type == REG_BINARY) {
    out = "hex:";
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", data.type);
    out = buffer;
  }
  for (std::size_t i = 0; i < data.bytes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x", data.bytes[i]);
    out += buffer;
  }
  return out;
}

}  // namespace

// Keys come out sorted by folded path, whatever their order in the file read, while values keep
// theirs.
std::string WriteRegText(const RegTree& tree) {
  std::string out(kRegFileHeader);
  out += "\n\n";
  for (const auto& [folded, key] : tree.keys()) {
    for (const std::string& comment : key.comments) out += comment + '\n';
    out += '[' + key.path + "]\n";
    for (const auto& [name, data] : key.values) {
      for (const std::string& comment : data.comments) out += comment + '\n';
      out += name.empty() ? std::string("@") : Quote(name);
      out += '=' + DataText(data) + '\n';
    }
    out += '\n';
  }
  for (const std::string& comment : tree.trailing_comments) out += comment + '\n';
  return out;
}

}  // namespace pelmaro
