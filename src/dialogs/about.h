#pragma once

// The about box's texts. Plain C++, so that any front end can show them.

#include <string>

namespace pelmaro {

struct ProgramState;

// "Über Pelmaro" with the German interface, "About Pelmaro" with the English one.
std::string AboutCaption(const ProgramState& state);

// "Version ", the major number, ".", the minor number in two digits: 1.2 gives "Version 1.02".
std::string VersionText(int major, int minor);

// The frame's caption and the three static lines, in the interface's language.
struct AboutTexts {
  std::string Frame1;  // "Written by:"
  std::string Label4;
  std::string Label5;
  std::string Label1;  // what the program is
};
AboutTexts AboutTextTable(bool german);

}  // namespace pelmaro
