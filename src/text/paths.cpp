#include "text/paths.h"

#include <cctype>

#include "text/ascii.h"

namespace pelmaro {
namespace {

// Byte offset where the last `count` code points of `text` begin (0 if it has fewer).
std::size_t LastCharactersStart(std::string_view text, std::size_t count) {
  std::size_t pos = text.size();
  while (pos > 0 && count > 0) {
    --pos;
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
  return std::string(p > 1 ? path.substr(p) : path);
}

std::string DirectoryPart(std::string_view path, char separator) {
  const std::size_t p = LastSeparator(path, separator);
  return std::string(p > 1 ? path.substr(0, p - 1) : std::string_view{});
}

}  // namespace pelmaro
