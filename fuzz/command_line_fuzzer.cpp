// Arbitrary command lines normalised against a folder of real files, and the path helpers they
// use. Whatever the text, the result is empty or the absolute path of a normal WAV file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "player/command_line.h"
#include "player/file_list.h"
#include "text/paths.h"

namespace {

// Set once by LLVMFuzzerInitialize, then read by every input's checks.
std::string g_folder;

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// reports the input as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Splits the path at its last slash and expects the two parts to rebuild it: "x/y.wav" gives "x"
// and "y.wav". A slash only at the very start does not split, so "/a.wav" must come back whole as
// the name, with an empty folder.
void CheckPathHelpers(std::string_view path) {
  const std::string name = pelmaro::FileNamePart(path, '/');
  const std::string folder = pelmaro::DirectoryPart(path, '/');
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    Check(folder + "/" + name == path);
  } else {
    Check(folder.empty() && name == path);
  }
  // Holds even for a name that itself contains wildcard characters.
  Check(pelmaro::MatchesPattern(name, name));
  Check(pelmaro::MatchesPattern(name, "*"));
  if (pelmaro::HasExtension(path, ".wav")) Check(pelmaro::MatchesPattern(path, "*.wav"));
}

void CheckNormalised(const std::string& result) {
  if (result.empty()) return;
  Check(result.front() == '/');
  Check(pelmaro::HasExtension(result, ".wav"));
  const std::string name = pelmaro::FileNamePart(result, '/');
  Check(!name.empty() && name.front() != '.');
  struct stat status {};
  // stat follows links, so link.wav passes through its target, while folder.wav and dangling.wav
  // would fail here.
  Check(stat(result.c_str(), &status) == 0 && S_ISREG(status.st_mode));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder that holds each kind of entry the normalisation tells apart.
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmaro-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  g_folder = pattern;
  // Besides plain names there are quotes, a space, a leading dash, a hidden file, a byte that is
  // not valid UTF-8, a wrong extension and a subfolder.
  for (const char* name : {"a.wav", "B.WAV", "x y.wav", ".hidden.wav", "\"q\".wav", "-n.wav",
                           "\xC3\xA4.wav", "\xFF.wav", "notes.txt", "sub/c.wav"}) {
    const std::filesystem::path file = g_folder + "/" + name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF";
  }
  std::filesystem::create_directory(g_folder + "/folder.wav");
  std::filesystem::create_symlink("a.wav", g_folder + "/link.wav");
  std::filesystem::create_symlink("missing.wav", g_folder + "/dangling.wav");
  // NormaliseCommandLine is given no folder, yet its result is later compared with one resolved
  // against g_folder, so the working directory has to be that folder.
  if (chdir(g_folder.c_str()) != 0) std::abort();
  std::atexit([] {
    // The error code keeps a failed removal from throwing during exit.
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckPathHelpers(text);

  // The start-up path: arguments as the shell split them, joined again by the normalisation.
  std::vector<std::string> arguments;
  bool has_nul = false;
  // Splits at NUL bytes: "x", NUL, "y.wav" gives two arguments. The <= lets empty input yield one
  // empty argument and a trailing NUL add an empty last one.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    has_nul = has_nul || end < text.size();
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const std::string from_arguments = pelmaro::NormaliseCommandLine(arguments);
  CheckNormalised(from_arguments);
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) joined += (i > 0 ? " " : "") + arguments[i];
  // Split arguments and the same text joined by single spaces must agree: "x" and "y.wav" should
  // resolve just as "x y.wav" does.
  Check(pelmaro::NormaliseArgument(joined, g_folder) == from_arguments);

  if (!has_nul) {
    // The result depends on the directory, so only its form is checked here, including for the
    // root and an empty directory.
    for (const std::string& directory : {g_folder, std::string("/"), std::string()}) {
      CheckNormalised(pelmaro::NormaliseArgument(text, directory));
    }
  }
  return 0;
}
