#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmaro {

// What a command line asks for: a file to open (or nothing), or one of the program's own answers.
enum class CommandLineRequest { kPath, kHelp, kVersion };

// "--help", "-h" and "--version" (on Windows "/?" too) are answered only when one of them is the
// whole command line, exactly; anything else is a path as NormaliseArgument takes it, so no file
// name changes meaning.
CommandLineRequest ClassifyCommandLine(std::string_view command_line);
// The same for the program's arguments after its own name, joined as NormaliseCommandLine joins
// them: a flag only when it is the one argument.
CommandLineRequest ClassifyCommandLine(const std::vector<std::string>& args_after_program);

// "Pelmaro <major>.<minor>".
std::string VersionText();
// The copyright and the licence, GNU GPL version 3 or later, after the version for --version, in
// the interface's language.
std::string LicenceText(bool german);

// A row of the help's tables: what to type or press, and what it does.
struct HelpRow {
  std::string left;
  std::string right;
};
// A part of the help: a heading, the lines of a paragraph and the rows of a table, each of them
// possibly empty.
struct HelpSection {
  std::string heading;
  std::vector<std::string> lines;
  std::vector<HelpRow> rows;
};
// The help in the interface's language and with the platform's spelling ("pelmaro" and its flags
// on Linux, "Pelmaro" with "/?" on Windows): how to start the program, what it does, its flags,
// and the window's keys as its menu writes them.
std::vector<HelpSection> HelpSections(bool german);
// Where each section's right-hand texts begin, from the start of its rows, in the units `width`
// measures: the rows under a heading share one column, `gap` past the widest left-hand text of
// them all; a section without a heading (the usage) has its own, `space` past its left-hand text.
std::vector<int> HelpColumns(const std::vector<HelpSection>& sections,
                             const std::function<int(const std::string&)>& width, int gap,
                             int space);
// The help laid out for a terminal: the sections a blank line apart; the usage's rows one blank
// apart, the rows under a heading indented by two with their second column two blanks after the
// widest first one of all of them, counted in the terminal's columns.
std::string HelpText(bool german);
// What the program shows for a flag: the help, or the version line and the licence, ending in a
// newline. Empty for kPath.
std::string AnswerText(CommandLineRequest request, bool german);

// The start-up argument from the program's arguments after its own name: they are joined by
// single blanks into one path, so that a path with blanks that the shell split arrives whole, and
// normalised as NormaliseArgument does against the working directory. Empty when there is nothing
// to open.
std::string NormaliseCommandLine(const std::vector<std::string>& args_after_program);

// What the command line asked for, for telling the user when NormaliseArgument found nothing to
// open: its text without one pair of enclosing quotes. Empty for an empty command line.
std::string AskedPath(std::string_view command_line);
std::string AskedPath(const std::vector<std::string>& args_after_program);

// The whole command line as one path, normalised to an absolute path of an existing file:
//  - one pair of quotes around all of it is taken away;
//  - a relative path (a bare file name too) resolves against `working_directory`;
//  - the file name part may hold '*' and '?': the first file of the file list that matches, in
//    its order, takes its place; without wildcards the name must be that of a normal file, one
//    that is no folder (a FIFO or a device too, which the device then refuses) and whose name
//    does not begin with a dot;
//  - the result is empty unless it names such a file and ends in ".wav" in any letter case.
// Nothing in the text is interpreted beyond this: no shell, no other pattern characters.
std::string NormaliseArgument(std::string_view command_line, std::string_view working_directory);

}  // namespace pelmaro
