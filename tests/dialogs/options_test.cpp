/*
 * Checks the text helpers behind the dialogs by handing literal values to free functions and
 * comparing what comes back, with no window opened and no registry backend involved.
 */
#include "dialogs/options.h"

#include <gtest/gtest.h>

#include "dialogs/about.h"
#include "player/program_state.h"

namespace pelmaro {
namespace {

TEST(ProgramPath, JoinsFolderAndNameWithOneSeparator) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  // A folder that already ends in a slash gets no second one, so "/" and "pelmaro" give
  // "/pelmaro", not "//pelmaro".
  for (const Case& c :
       {Case{"/usr/bin", "pelmaro", "/usr/bin/pelmaro"}, Case{"/", "pelmaro", "/pelmaro"},
        Case{"/opt/my apps", "pelmaro", "/opt/my apps/pelmaro"},
        Case{"/usr/bin/", "pelmaro.bin", "/usr/bin/pelmaro.bin"}}) {
    EXPECT_EQ(ProgramPath(c.folder, c.name), c.path) << c.folder << " + " << c.name;
  }
}

TEST(PlayCommand, QuotesProgramAndFile) {
  EXPECT_EQ(PlayCommand("/usr/bin/pelmaro"), "\"/usr/bin/pelmaro\" \"%1\"");
  EXPECT_EQ(PlayCommand("/opt/my apps/pelmaro; rm -rf ~"),
            "\"/opt/my apps/pelmaro; rm -rf ~\" \"%1\"");
}

TEST(IsOurAssociation, PelmaroInAnyLetterCase) {
  for (const char* ours : {"Pelmaro", "PELMARO", "pelmaro", "pElMaRo"}) {
    EXPECT_TRUE(IsOurAssociation(std::string(ours))) << ours;
  }
  // Only the letter case may differ: a trailing blank, a longer text containing the name, an empty
  // text, a number and a default value are all refused.
  for (const RegValue& other :
       {RegValue{}, RegValue{std::string()}, RegValue{std::string("Pelmaro ")},
        RegValue{std::string("com.brindlex.Pelmaro.desktop")}, RegValue{std::int32_t{0}}}) {
    EXPECT_FALSE(IsOurAssociation(other));
  }
}

TEST(AboutTexts, CaptionFollowsTheLanguageAndVersionShowsTwoMinorDigits) {
  ProgramState state{"Pelmaro", true, 0};
  EXPECT_EQ(AboutCaption(state), "Über Pelmaro");
  state.German = false;
  EXPECT_EQ(AboutCaption(state), "About Pelmaro");
  // The minor number is padded, so 2 reads "1.02" and cannot be taken for 1.20.
  EXPECT_EQ(VersionText(1, 2), "Version 1.02");
  EXPECT_EQ(VersionText(1, 12), "Version 1.12");
  EXPECT_EQ(VersionText(2, 0), "Version 2.00");
}

}  // namespace
}  // namespace pelmaro
