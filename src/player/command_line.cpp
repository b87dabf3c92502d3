#include "player/command_line.h"

#include <filesystem>
#include <system_error>

#include "player/file_list.h"
#include "text/fs_path.h"
#include "text/paths.h"

namespace pelmaro {
namespace {

std::string_view WithoutEnclosingQuotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The name of the first normal file that a search for `path` finds, empty when there is none.
std::string FirstNormalFile(const std::string& path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::string folder = slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (name.empty()) return {};
  if (name.find_first_of("*?") != std::string::npos) {
    FileList search;
    search.SetPattern(name);
    search.SetPath(folder);
    return search.ListCount() > 0 ? search.List(0) : std::string();
  }
  std::error_code ec;
  if (IsHiddenFile(path, name) || !std::filesystem::is_regular_file(FsPath(path), ec)) return {};
  return name;
}

}  // namespace

std::string NormaliseArgument(std::string_view command_line, std::string_view working_directory) {
  const std::string_view text = WithoutEnclosingQuotes(command_line);
  if (text.empty()) return {};
  std::string path;
  if (!IsAbsolutePath(text)) {
    if (!IsAbsolutePath(working_directory)) return {};
    path = working_directory;
    if (path.back() != kPathSeparator) path += kPathSeparator;
  }
  path += text;
  const std::string normalised = DirectoryPart(path) + kPathSeparator + FirstNormalFile(path);
  return HasExtension(normalised, ".wav") ? normalised : std::string();
}

std::string NormaliseCommandLine(const std::vector<std::string>& args_after_program) {
  std::string joined;
  for (std::size_t i = 0; i < args_after_program.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args_after_program[i];
  }
  std::error_code ec;
  const std::string working_directory = Utf8Path(std::filesystem::current_path(ec));
  return NormaliseArgument(joined, ec ? std::string() : working_directory);
}

}  // namespace pelmaro
