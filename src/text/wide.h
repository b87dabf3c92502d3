/*
 * Converts text between UTF-16 and a code page, UTF-8 unless another is named; each function asks
 * for the length first and then fills a string of that size.
 */
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace pelmaro {

// The program's text is UTF-8; Windows' own calls take UTF-16, and the ANSI ones the code page.
inline std::wstring Wide(std::string_view text, UINT code_page = CP_UTF8) {
  // The Windows call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), wide_length);
  return wide;
}

inline std::string Narrow(std::wstring_view wide, UINT code_page = CP_UTF8) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // With an explicit length no closing zero is added to the count.
  const int out_length =
      WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(out_length), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), length, out.data(), out_length, nullptr, nullptr);
  return out;
}

}  // namespace pelmaro
