#pragma once

// The about box's texts. Plain C++, so that any front end can show them.

#include <string>

namespace pelmaro {

struct ProgramState;

// "Über Pelmaro" with the German interface, "About Pelmaro" with the English one.
std::string AboutCaption(const ProgramState& state);

// "Version ", the major number, ".", the minor number in two digits: 1.2 gives "Version 1.02".
std::string VersionText(int major, int minor);

// The frame's caption and the three static lines, the same in both languages.
inline constexpr const char* kAboutFrameCaption = "Written by:";
inline constexpr const char* kAboutLine1 = "Brindlex";
inline constexpr const char* kAboutLine2 = "the Pelmaro developers";
inline constexpr const char* kAboutLine3 = "A small, fast player for WAV files";

}  // namespace pelmaro
