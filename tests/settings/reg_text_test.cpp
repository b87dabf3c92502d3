/*
 * Turns registry text into a RegTree and back, and checks both directions against literal text.
 * Small builders make the RegData that the cases put into a tree or expect to find in one. Cases
 * for the writer compare its output with whole lines and then parse it again, so the two
 * directions also have to agree with each other. Cases for the parser feed it hand-made text:
 * loose spellings it accepts, a UTF-16 file, and malformed texts that must give a problem and a
 * line instead of a tree. No state is shared between the cases.
 */
#include "settings/reg_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>

namespace pelmaro {
namespace {

// The closing zero byte belongs to the value, so Text("") holds one byte and is not equal to a
// REG_SZ that holds none.
RegData Text(const std::string& text) {
  RegData data{REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
  data.bytes.push_back(0);
  return data;
}

// The four bytes are copied in the host's order; Number(-1) gives four bytes of 0xFF.
RegData Number(std::int32_t number) {
  RegData data{REG_DWORD, std::vector<std::uint8_t>(4)};
  std::memcpy(data.bytes.data(), &number, 4);
  return data;
}

// A failed parse is noted without ending the test, because a fatal assertion cannot stand in a
// function that returns a value. The caller then gets an empty tree, in which lookups find
// nothing.
RegTree Parsed(const std::string& text) {
  RegParseResult result = ParseRegText(text);
  EXPECT_TRUE(result.tree.has_value()) << RegProblemText(result.problem, result.line, false);
  return result.tree.value_or(RegTree());
}

// Null means that either the key or the value is missing. Callers keep the tree in a local for as
// long as they use the pointer.
const RegData* Value(const RegTree& tree, std::string_view key, std::string_view name) {
  const RegTreeKey* found = tree.Find(key);
  return found == nullptr ? nullptr : found->FindValue(name);
}

TEST(RegText, WritesTheLayoutAsRegeditDoesAndReadsItBack) {
  RegTree tree;
  // The number is written as its unsigned bit pattern: -1 becomes dword:ffffffff.
  tree.Ensure("HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize")
      .SetValue("Language", Number(-1));
  tree.Ensure("HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Backup")
      .SetValue("WAVAssoc", Text(""));
  tree.Ensure("HKEY_CLASSES_ROOT\\Pelmaro").SetValue("", Text("Audio"));
  // Both quotes and backslashes need a backslash in front in the file, so C:\Program Files inside
  // quotes comes out as \"C:\\Program Files.
  tree.Ensure("HKEY_CLASSES_ROOT\\Pelmaro\\shell\\play\\command")
      .SetValue("", Text("\"C:\\Program Files\\Pelmaro.exe\" \"%1\""));
  const std::string text = WriteRegText(tree);

  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n\n")) << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\n"
                      "\"Language\"=dword:ffffffff\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"WAVAssoc\"=\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\Pelmaro]\n@=\"Audio\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"\\\"C:\\\\Program Files\\\\Pelmaro.exe\\\" \\\"%1\\\"\"\n"),
            std::string::npos)
      << text;
  // Parents appear as keys of their own, as regedit exports them.
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\Pelmaro\\shell]\n"), std::string::npos) << text;
  // The text lists parent keys that were never asked for by themselves above, and the trees must
  // still compare equal.
  EXPECT_EQ(Parsed(text), tree);
}

TEST(RegText, KeepsValuesThatAreNoPlainTextByteForByte) {
  RegTree tree;
  RegTreeKey& key = tree.Ensure("HKEY_CURRENT_USER\\Software\\Odd");
  // Quoted text reads back with a zero byte at its end, which these three bytes lack, so they have
  // to go out as a byte list with the type in brackets.
  key.SetValue("no nul", RegData{REG_SZ, {'a', 'b', 'c'}});
  key.SetValue("two lines", Text("one\r\ntwo"));
  // 0xF6 followed by a zero is not valid UTF-8; written as quoted text it would make the whole
  // file fail the check below.
  key.SetValue("latin-1", RegData{REG_SZ, {'G', 0xF6, 0}});
  key.SetValue("binary", RegData{REG_BINARY, {0, 1, 0xFE}});
  // The type number in the brackets is hexadecimal, so 11 shows as b.
  key.SetValue("qword", RegData{11, {1, 2, 3, 4, 5, 6, 7, 8}});
  // A dword reads back as four bytes, so a single byte can only survive the round trip in another
  // form.
  key.SetValue("short dword", RegData{REG_DWORD, {7}});
  // No bytes at all must not come back as the single zero byte that an empty quoted text stands
  // for.
  key.SetValue("empty", RegData{REG_SZ, {}});
  key.SetValue("umlaut \"quoted\"", Text("Größe \\ 100 %"));
  const std::string text = WriteRegText(tree);

  EXPECT_NE(text.find("\"no nul\"=hex(1):61,62,63\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"binary\"=hex:00,01,fe\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"qword\"=hex(b):01,02,03,04,05,06,07,08\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"umlaut \\\"quoted\\\"\"=\"Größe \\\\ 100 %\"\n"), std::string::npos)
      << text;
  // Passing the length makes a NUL inside the text count as invalid too, instead of ending the
  // check early.
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
  EXPECT_EQ(Parsed(text), tree);
}

TEST(RegText, ReadsWhatRegeditAndPeopleWrite) {
  // Later lines act on earlier ones: "=-" deletes the value Gone set just before, and the minus
  // inside the bracket removes the key Old with what it holds. The list under Long runs on over a
  // line that ends in a backslash.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; kept by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Initialize]\r\n"
      "\"language\"=dword:0\r\n"
      "\"Path\"=\"C:\\Tools\\x.exe\"\r\n"
      "\"Long\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"Gone\"=\"soon\"\r\n"
      "\"Gone\"=-\r\n"
      "\r\n"
      "[HKEY_CLASSES_ROOT\\Old]\r\n"
      "@=\"x\"\r\n"
      "[-HKEY_CLASSES_ROOT\\Old]\r\n";
  const RegTree tree = Parsed(text);
  // The text spells it Software and "language"; asking for SOFTWARE and "Language" shows that keys
  // and values are found whatever their case.
  const std::string initialize = "HKEY_CURRENT_USER\\SOFTWARE\\Brindlex\\Pelmaro\\Initialize";
  ASSERT_NE(Value(tree, initialize, "Language"), nullptr);
  EXPECT_EQ(*Value(tree, initialize, "Language"), Number(0));
  // A lone backslash in a hand-written path stands for itself.
  EXPECT_EQ(*Value(tree, initialize, "Path"), Text("C:\\Tools\\x.exe"));
  EXPECT_EQ(Value(tree, initialize, "Long")->bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Value(tree, initialize, "Gone"), nullptr);
  EXPECT_EQ(tree.Find("HKEY_CLASSES_ROOT\\Old"), nullptr);
}

TEST(RegText, ReadsRegeditsUtf16Export) {
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Backup]\r\n"
      "\"WAVAssoc\"=\"Klänge\"\r\n"
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n";
  // The count is in 16-bit units and leaves out the terminator, so the file gets twice as many
  // bytes and no NUL at its end.
  glong units = 0;
  gunichar2* utf16 = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &units, nullptr);
  // This byte order mark announces little-endian units, which is what the conversion yields on a
  // little-endian host.
  std::string file = "\xFF\xFE";
  file.append(reinterpret_cast<const char*>(utf16), static_cast<std::size_t>(units) * 2);
  g_free(utf16);

  const RegTree tree = Parsed(file);
  const std::string backup = "HKEY_CURRENT_USER\\Software\\Brindlex\\Pelmaro\\Backup";
  EXPECT_EQ(*Value(tree, backup, "WAVAssoc"), Text("Klänge"));
  // Without the length the string would stop before its zero byte and hold three bytes instead of
  // four.
  const std::string percent_a("%A%\0", 4);
  // The list has eight bytes, two for each character; the parsed value holds one byte for each, so
  // 25,00,41,00,25,00,00,00 becomes '%', 'A', '%' and zero.
  EXPECT_EQ(Value(tree, backup, "Expand")->bytes,
            std::vector<std::uint8_t>(percent_a.begin(), percent_a.end()));
}

// Each text that is no store is refused with what is wrong, and the line where it was found.
TEST(RegText, RefusesTextThatIsNoStoreAndSaysWhyAndWhere) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const struct {
    const char* what;
    std::string text;
    RegProblem problem;
    std::size_t line;
  } cases[] = {
      {"empty file", "", RegProblem::kEmpty, 0},
      {"other header", "[HKEY_CURRENT_USER\\x]\n", RegProblem::kNotARegistryFile, 1},
      {"binary junk",
       std::string("\x7F"
                   "ELF\0\0\0",
                   7),
       RegProblem::kNul, 1},
      {"a NUL in the middle",
       header + "[HKEY_CURRENT_USER\\x]\n@=\"a\"\n" + std::string(1, '\0') + "\n", RegProblem::kNul,
       4},
      {"a NUL in UTF-16",
       std::string("\xFF\xFE"
                   "a\0\n\0\0\0",
                   8),
       RegProblem::kNul, 2},
      {"invalid UTF-8", header + "[HKEY_CURRENT_USER\\x]\n@=\"\xC3\x28\"\n",
       RegProblem::kInvalidUtf8, 0},
      {"half a UTF-16 character", "\xFF\xFE\x57", RegProblem::kHalfUtf16Character, 0},
      {"value outside a key", header + "@=\"x\"\n", RegProblem::kValueOutsideKey, 2},
      {"unclosed key", header + "[HKEY_CURRENT_USER\\x\n", RegProblem::kKeyWithoutBracket, 2},
      {"empty key name", header + "[HKEY_CURRENT_USER\\\\x]\n", RegProblem::kEmptyNameInKeyPath, 2},
      {"unclosed text", header + "[HKEY_CURRENT_USER\\x]\n@=\"x\n", RegProblem::kTextWithoutQuote,
       3},
      {"junk after text", header + "[HKEY_CURRENT_USER\\x]\n@=\"x\" y\n",
       RegProblem::kSomethingAfterQuote, 3},
      {"long dword", header + "[HKEY_CURRENT_USER\\x]\n@=dword:123456789\n", RegProblem::kBadDword,
       3},
      {"bad hex", header + "[HKEY_CURRENT_USER\\x]\n@=hex:1g\n", RegProblem::kBadByteList, 3},
      {"trailing comma", header + "[HKEY_CURRENT_USER\\x]\n@=hex:01,\\\n", RegProblem::kBadByteList,
       3},
      {"continued at the end", header + "[HKEY_CURRENT_USER\\x]\n@=hex:01,\\",
       RegProblem::kContinuedAtEnd, 3},
      {"no '='", header + "[HKEY_CURRENT_USER\\x]\n\"name\" \"x\"\n",
       RegProblem::kValueWithoutEquals, 3},
      {"truncated half-way", header + "[HKEY_CURRENT_USER\\Software\\Bri",
       RegProblem::kKeyWithoutBracket, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RegParseResult result = ParseRegText(c.text);
    EXPECT_FALSE(result.tree.has_value());
    EXPECT_EQ(result.problem, c.problem) << RegProblemText(result.problem, result.line, false);
    EXPECT_EQ(result.line, c.line);
  }
  EXPECT_EQ(RegProblemText(RegProblem::kNul, 4, false), "line 4: a NUL character in the text");
  EXPECT_EQ(RegProblemText(RegProblem::kNul, 4, true), "Zeile 4: ein NUL-Zeichen mitten im Text");
  EXPECT_EQ(RegProblemText(RegProblem::kEmpty, 0, true), "die Datei ist leer");
}

TEST(RegText, CommentsWrittenByHandStayAboveTheirKeyOrValueThroughAWrite) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "; above the key\n"
      "[HKEY_CURRENT_USER\\a]\n"
      "; above the value\n"
      "\"v\"=\"1\"\n"
      "\"w\"=dword:00000002\n\n"
      "; at the end\n";
  RegParseResult parsed = ParseRegText(text);
  ASSERT_TRUE(parsed.tree.has_value()) << RegProblemText(parsed.problem, parsed.line, false);
  EXPECT_EQ(WriteRegText(*parsed.tree), text);
  // A changed value keeps its comment; a new key comes without one.
  parsed.tree->Find("HKEY_CURRENT_USER\\a")->SetValue("V", RegData{REG_SZ, {'2', 0}, {}});
  // The new key has to land before the closing comment, which belongs to the end of the file and
  // not to the key above it.
  parsed.tree->Ensure("HKEY_CURRENT_USER\\b");
  // "V" changes the existing "v", whose spelling stays, and the comment survives although the new
  // data came with its last member empty.
  EXPECT_EQ(WriteRegText(*parsed.tree),
            "Windows Registry Editor Version 5.00\n\n"
            "; above the key\n"
            "[HKEY_CURRENT_USER\\a]\n"
            "; above the value\n"
            "\"v\"=\"2\"\n"
            "\"w\"=dword:00000002\n\n"
            "[HKEY_CURRENT_USER\\b]\n\n"
            "; at the end\n");
}

}  // namespace
}  // namespace pelmaro
