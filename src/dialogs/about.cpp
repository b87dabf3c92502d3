/*
 * Builds the about box's caption, texts and version line from the program state, the language flag
 * and two version numbers.
 */
#include "dialogs/about.h"

#include <cstdio>

#include "player/program_state.h"
#include "player/texts.h"

namespace pelmaro {

std::string AboutCaption(const ProgramState& state) {
  return (state.German ? "Über " : "About ") + state.AppTitle;
}

AboutTexts AboutTextTable(bool german) {
  return {TextOf(Text::kAboutWrittenBy, german), TextOf(Text::kAboutAuthor, german),
          TextOf(Text::kAboutDevelopers, german), TextOf(Text::kAboutDescription, german)};
}

std::string VersionText(int major, int minor) {
  char minor_digits[16];
  // The field is at least two digits wide: 5 gives "05", while 123 stays "123".
  std::snprintf(minor_digits, sizeof minor_digits, "%02d", minor);
  return "Version " + std::to_string(major) + "." + minor_digits;
}

}  // namespace pelmaro
