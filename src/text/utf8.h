#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmaro {

// What one UTF-8 character at the start of `bytes` (not empty) is: a valid one with its code
// point and length; bytes that are no UTF-8 (an overlong form, a surrogate, a stray byte), of
// length 1; or the first bytes of a character cut off at the end of `bytes`.
struct Utf8Char {
  enum { kValid, kInvalid, kCutAtEnd } kind;
  char32_t code = 0;
  std::size_t length = 1;
};
Utf8Char DecodeUtf8Char(std::string_view bytes);

void AppendUtf8(std::string& out, char32_t c);

}  // namespace pelmaro
