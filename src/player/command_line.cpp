/*
 * Turns the start-up arguments into a flag request or the path of a WAV file, and composes the
 * replies to the flags. Arguments are joined into one string before they are classified or
 * normalised, so both steps judge the same text. For a path, NormaliseArgument strips the quotes,
 * makes it absolute and has FirstNormalFile look the name up on disk. For the help, HelpSections
 * gathers the texts, HelpColumns finds where the right-hand texts start, and HelpText pads the
 * rows to fit.
 */
#include "player/command_line.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "player/file_list.h"
#include "player/key_map.h"
#include "player/texts.h"
#include "text/formats.h"
#include "text/fs_path.h"
#include "text/paths.h"
#include "version.h"

namespace pelmaro {
namespace {

// Returns a view into the caller's text, which has to outlive it. A lone quote is both front and
// back, so the length test keeps it as it is.
std::string_view WithoutEnclosingQuotes(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string JoinedBySingleBlanks(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return joined;
}

// The name of the first normal file that a search for `path` finds, empty when there is none.
std::string FirstNormalFile(const std::string& path) {
  // The path has to contain a separator: without one, folder and name would both be the whole
  // path. For "/a.wav" the separator is at 0 and the folder would come out empty, so the root is
  // named explicitly.
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::string folder = slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  if (name.empty()) return {};
  if (name.find_first_of("*?") != std::string::npos) {
    FileList search;
    search.SetPattern(name);
    search.SetPath(folder);
    return search.ListCount() > 0 ? search.List(0) : std::string();
  }
  // Any file but a folder: one that is no regular file (a FIFO, a device) is opened, so that the
  // device says why it does not play.
  std::error_code ec;
  // Follows symbolic links: a link to a folder is refused like the folder, and a dangling one
  // counts as missing. With ec a failed lookup is no exception.
  const auto status = std::filesystem::status(FsPath(path), ec);
  if (IsHiddenFile(path, name) || !std::filesystem::exists(status) ||
      std::filesystem::is_directory(status)) {
    return {};
  }
  return name;
}

}  // namespace

std::string NormaliseArgument(std::string_view command_line, std::string_view working_directory) {
  const std::string_view text = WithoutEnclosingQuotes(command_line);
  if (text.empty()) return {};
  std::string path;
  if (!IsAbsolutePath(text)) {
    // NormaliseCommandLine passes an empty directory when the current one cannot be determined; a
    // relative path then has nothing to resolve against, while an absolute one still works.
    if (!IsAbsolutePath(working_directory)) return {};
    path = working_directory;
    if (path.back() != kPathSeparator) path += kPathSeparator;
  }
  path += text;
  // The extension is tested after the lookup, because a pattern such as "song.*" gets one only
  // from the file it matches. When no file is found, the string ends in the separator and fails
  // the same test.
  const std::string normalised = DirectoryPart(path) + kPathSeparator + FirstNormalFile(path);
  return HasExtension(normalised, ".wav") ? normalised : std::string();
}

std::string AskedPath(std::string_view command_line) {
  return std::string(WithoutEnclosingQuotes(command_line));
}

std::string AskedPath(const std::vector<std::string>& args_after_program) {
  return AskedPath(JoinedBySingleBlanks(args_after_program));
}

std::string NormaliseCommandLine(const std::vector<std::string>& args_after_program) {
  std::error_code ec;
  const std::string working_directory = Utf8Path(std::filesystem::current_path(ec));
  return NormaliseArgument(JoinedBySingleBlanks(args_after_program),
                           ec ? std::string() : working_directory);
}

CommandLineRequest ClassifyCommandLine(std::string_view command_line) {
  if (command_line == "--help" || command_line == "-h") return CommandLineRequest::kHelp;
#ifdef _WIN32
  if (command_line == "/?") return CommandLineRequest::kHelp;
#endif
  if (command_line == "--version") return CommandLineRequest::kVersion;
  return CommandLineRequest::kPath;
}

CommandLineRequest ClassifyCommandLine(const std::vector<std::string>& args_after_program) {
  return ClassifyCommandLine(JoinedBySingleBlanks(args_after_program));
}

std::string VersionText() {
  return "Pelmaro " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor);
}

std::string LicenceText(bool german) {
  return "Copyright (C) 2024-2027 Brindlex\n" + TextOf(Text::kLicence, german) + "\n";
}

std::vector<HelpSection> HelpSections(bool german) {
#ifdef _WIN32
  const std::string program = "Pelmaro";
  const std::string help_flags = "/? | --help | -h";
  const std::string help_option = "/?, -h, --help";
#else
  const std::string program = "pelmaro";
  const std::string help_flags = "--help | -h";
  const std::string help_option = "-h, --help";
#endif
  HelpSection usage;
  // The empty left-hand text puts the second command form in the same column as the first.
  usage.rows = {
      {TextOf(Text::kUsage, german), program + " [" + TextOf(Text::kFileArgument, german) + "]"},
      {"", program + " " + help_flags + " | --version"}};
  HelpSection description;
  const std::string paragraph = TextOf(Text::kHelpDescription, german);
  // Splits at newlines and keeps empty lines: "a\n\nb" gives "a", "" and "b". At the last line
  // find returns npos, which min turns into the text's length, and begin then passes the end and
  // stops the loop.
  for (std::size_t begin = 0; begin <= paragraph.size();) {
    const std::size_t end = std::min(paragraph.find('\n', begin), paragraph.size());
    description.lines.push_back(paragraph.substr(begin, end - begin));
    begin = end + 1;
  }
  HelpSection options{TextOf(Text::kOptionsHeading, german),
                      {},
                      {{help_option, TextOf(Text::kHelpOption, german)},
                       {"--version", TextOf(Text::kVersionOption, german)}}};
  HelpSection keys{TextOf(Text::kKeysHeading, german), {}, {}};
  // The key list follows the menu's order and wording; an item without a command or without a key
  // binding gets no row.
  for (const MenuItem& item : PlaybackMenu()) {
    if (!item.command) continue;
    if (const KeyBinding* binding = KeyOf(*item.command)) {
      keys.rows.push_back(
          {KeyText(*binding, german), WithoutAccessKey(german ? item.german : item.english)});
    }
  }
  return {usage, description, options, keys};
}

std::vector<int> HelpColumns(const std::vector<HelpSection>& sections,
                             const std::function<int(const std::string&)>& width, int gap,
                             int space) {
  const auto widest_left = [&](const HelpSection& section) {
    int widest = 0;
    for (const HelpRow& row : section.rows) widest = std::max(widest, width(row.left));
    return widest;
  };
  // The shared column needs the widest text of all headed sections, so it is found in a pass of
  // its own. With widths 6 and 13 under two headings and a gap of 2, both sections get column 15.
  int widest_under_heading = 0;
  for (const HelpSection& section : sections) {
    if (!section.heading.empty())
      widest_under_heading = std::max(widest_under_heading, widest_left(section));
  }
  std::vector<int> columns;
  columns.reserve(sections.size());
  for (const HelpSection& section : sections) {
    columns.push_back(section.heading.empty() ? widest_left(section) + space
                                              : widest_under_heading + gap);
  }
  return columns;
}

std::string HelpText(bool german) {
  const std::vector<HelpSection> sections = HelpSections(german);
  // Counts terminal columns rather than bytes, as an umlaut takes more than one byte in UTF-8 and
  // would shift its row.
  const auto columns_of = [](const std::string& text) {
    return static_cast<int>(DisplayWidth(text));
  };
  const std::vector<int> columns = HelpColumns(sections, columns_of, 2, 1);
  std::string text;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const HelpSection& section = sections[i];
    if (!text.empty()) text += '\n';
    if (!section.heading.empty()) text += section.heading + '\n';
    for (const std::string& line : section.lines) text += line + '\n';
    const std::string indent = section.heading.empty() ? "" : "  ";
    for (const HelpRow& row : section.rows) {
      // Not negative, since the column lies past the section's widest left-hand text: column 15
      // and a text of 6 give 9 blanks. The indent is left out of the sum because it moves both
      // columns alike.
      const auto pad = static_cast<std::size_t>(columns[i] - columns_of(row.left));
      text += indent + row.left + std::string(pad, ' ') + row.right + '\n';
    }
  }
  return text;
}

std::string AnswerText(CommandLineRequest request, bool german) {
  switch (request) {
    case CommandLineRequest::kHelp:
      return HelpText(german);
    case CommandLineRequest::kVersion:
      return VersionText() + "\n" + LicenceText(german);
    case CommandLineRequest::kPath:
      break;
  }
  return {};
}

}  // namespace pelmaro
