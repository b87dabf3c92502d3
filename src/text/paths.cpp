/*
 * Takes paths apart at their last separator, recognises absolute paths and extensions, and on
 * Windows rewrites long paths for the wide-character calls.
 */
#include "text/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cctype>

#include "text/ascii.h"
#include "text/fs_path.h"

namespace pelmaro {
namespace {

// Byte offset where the last `count` code points of `text` begin (0 if it has fewer).
std::size_t LastCharactersStart(std::string_view text, std::size_t count) {
  std::size_t pos = text.size();
  while (pos > 0 && count > 0) {
    --pos;
    // UTF-8 continuation bytes have the form 10xxxxxx; only a byte that begins a code point is
    // counted.
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) --count;
  }
  return pos;
}

// Position of the last separator counted from 1, or 0 when there is none.
std::size_t LastSeparator(std::string_view path, char separator) {
  const std::size_t found = path.rfind(separator);
  return found == std::string_view::npos ? 0 : found + 1;
}

}  // namespace

bool IsAbsolutePath(std::string_view path) {
#ifdef _WIN32
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && path[2] == '\\';
  return drive || path.starts_with("\\\\");
#else
  return path.starts_with('/');
#endif
}

bool HasExtension(std::string_view text, std::string_view extension) {
  return SameIgnoringAsciiCase(text.substr(LastCharactersStart(text, 4)), extension);
}

std::string FileNamePart(std::string_view path, char separator) {
  const std::size_t p = LastSeparator(path, separator);
  // For "/a/b" p is 3 and the name is "b"; for "/b" p is 1 and the whole path stays.
  return std::string(p > 1 ? path.substr(p) : path);
}

std::string DirectoryPart(std::string_view path, char separator) {
  const std::size_t p = LastSeparator(path, separator);
  return std::string(p > 1 ? path.substr(0, p - 1) : std::string_view{});
}

#ifdef _WIN32
std::filesystem::path LongPathForm(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.size() < MAX_PATH || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) {
    return path;
  }
  // Without a buffer the call returns the length with the closing zero, with a sufficient one the
  // length without it. So `written >= needed` means that the full path has grown between the two
  // calls.
  const DWORD needed = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  // The two leading backslashes are replaced, as the UNC form goes straight on with the server's
  // name.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return path;
}
#endif

}  // namespace pelmaro
