#pragma once

#include <string>
#include <string_view>

namespace pelmaro {

// The separator of the platform this build runs on.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kFileSystemRoot = "C:\\";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kFileSystemRoot = "/";
#endif

// True for a path that names its place without a working directory: "/x" here, "C:\x" or
// "\\server\x" on Windows.
bool IsAbsolutePath(std::string_view path);

// True when the last four characters of `text` equal `extension`, ignoring letter case. Always
// four characters, whatever the extension's length; a shorter text is compared whole. Texts are
// UTF-8: a character is a code point.
bool HasExtension(std::string_view text, std::string_view extension);

// What follows the last separator; the whole path when the only separator is the first
// character or there is none.
std::string FileNamePart(std::string_view path, char separator = kPathSeparator);

// What precedes the last separator; empty when the only separator is the first character or
// there is none.
std::string DirectoryPart(std::string_view path, char separator = kPathSeparator);

}  // namespace pelmaro
