#include "player/command_line.h"

#include <filesystem>
#include <system_error>

#include "player/file_list.h"
#include "player/key_map.h"
#include "text/fs_path.h"
#include "text/paths.h"
#include "version.h"

namespace pelmaro {
namespace {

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
    if (!IsAbsolutePath(working_directory)) return {};
    path = working_directory;
    if (path.back() != kPathSeparator) path += kPathSeparator;
  }
  path += text;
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
  const std::string copyright = "Copyright (C) 2024-2027 Brindlex\n";
  if (german) {
    return copyright +
           "Lizenz GPLv3+: GNU GPL Version 3 oder neuer <https://gnu.org/licenses/gpl.html>.\n"
           "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
           "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n";
  }
  return copyright +
         "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string UsageText(bool german) {
#ifdef _WIN32
  const std::string program = "Pelmaro";
  const std::string help_flags = "/? | --help | -h";
  const std::string help_option = "  /?, -h, --help   ";
  const std::string version_option = "  --version        ";
#else
  const std::string program = "pelmaro";
  const std::string help_flags = "--help | -h";
  const std::string help_option = "  -h, --help   ";
  const std::string version_option = "  --version    ";
#endif
  const std::string indent(german ? 8 : 7, ' ');
  if (german) {
    return "Aufruf: " + program + " [DATEI]\n" + indent + program + " " + help_flags +
           " | --version\n"
           "\n"
           "Spielt die WAV-Datei DATEI im Fenster des Players; ohne DATEI öffnet sich das Fenster\n"
           "leer. Die ganze Befehlszeile ist ein Pfad, Leerzeichen eingeschlossen, und ihr Name\n"
           "darf * und ? enthalten. Ein zweiter Start holt das laufende Fenster nach vorn.\n"
           "\n" +
           help_option + "diese Hilfe zeigen und beenden\n" + version_option +
           "die Version zeigen und beenden\n";
  }
  return "Usage: " + program + " [FILE]\n" + indent + program + " " + help_flags +
         " | --version\n"
         "\n"
         "Plays the WAV file FILE in the player's window; without FILE the window opens empty.\n"
         "The whole command line is one path, blanks included, and its name may hold * and ?.\n"
         "A second start brings the running window to the front.\n"
         "\n" +
         help_option + "show this help and end\n" + version_option + "show the version and end\n";
}

std::string KeysHelpText(bool german) {
  return (german ? "Tasten im Fenster:\n" : "Keys in the window:\n") + KeyListText(german);
}

std::string AnswerText(CommandLineRequest request, bool german) {
  switch (request) {
    case CommandLineRequest::kHelp:
      return UsageText(german) + "\n" + KeysHelpText(german);
    case CommandLineRequest::kVersion:
      return VersionText() + "\n" + LicenceText(german);
    case CommandLineRequest::kPath:
      break;
  }
  return {};
}

}  // namespace pelmaro
