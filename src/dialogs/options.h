#pragma once

// The options dialog's logic: its texts, what it shows when it opens, and what OK does to the
// language and to the desktop's WAV association. Plain C++, so that any front end can show it.

#include <functional>
#include <string>
#include <string_view>

#include "settings/registry.h"
#include "settings/stored_layout.h"

namespace pelmaro {

struct ProgramState;

// The dialog's texts in one language; '&' marks the access key.
struct OptionsTexts {
  const char* caption;
  const char* FRM_LANGUAGE;
  const char* OPT_GERMAN;
  const char* OPT_ENGLISH;
  const char* FRM_OPTIONS;
  const char* CHK_DEFAULTWAV;
  const char* BTN_OK;
  const char* BTN_CANCEL;
};

inline constexpr OptionsTexts kGermanOptionsTexts{
    "Optionen",  "Sprache:",  "&Deutsch",
    "&Englisch", "Optionen:", "Pelmaro ist Standard WAV-Player",
    "&OK",       "&Abbrechen"};
inline constexpr OptionsTexts kEnglishOptionsTexts{
    "Options", "Language:", "&German", "&English", "Options:", "Pelmaro is default WAV-Player",
    "&OK",     "&Cancel"};

inline constexpr const OptionsTexts& OptionsTextTable(bool german) {
  return german ? kGermanOptionsTexts : kEnglishOptionsTexts;
}

// What ".wav" holds after giving the association back when no earlier handler was kept.
inline constexpr std::string_view kSystemHandler = "soundrec";

// The state of the dialog's controls: the language picked and whether the box is ticked.
struct OptionsChoice {
  bool german = false;
  bool default_wav = false;
  bool operator==(const OptionsChoice&) const = default;
};

// What the dialog shows when it opens: the current language, and the box ticked when ".wav" is
// ours in `store`. Reads only; a file of the association that cannot be read leaves the box
// clear, and `store` tells why.
OptionsChoice OpenOptions(const ProgramState& state, SettingsStore& store);

// True when ".wav" names Pelmaro, in any letter case.
bool IsOurAssociation(const RegValue& wav_default);

// The program's folder, one separator (none added when the folder already ends with one) and its
// file name; on Windows the file name's extension becomes ".exe".
std::string ProgramPath(std::string_view folder, std::string_view file_name);

// The play verb: the program and the file, each quoted, so that blanks in either cannot make
// another command. A program path holding a quote cannot be written so; the store refuses it.
std::string PlayCommand(std::string_view program_path);

// OK: the language first (kept in `store`, captions applied at once through
// `apply_captions`), then the association taken over or given back as the box asks. Returns the
// text for a plain message box when the association could not be changed, in which case the
// stored settings are as they were and the text is on stderr already; empty otherwise.
std::string AcceptOptions(ProgramState& state, SettingsStore& store, const OptionsChoice& choice,
                          std::string_view program_path,
                          const std::function<void()>& apply_captions);

}  // namespace pelmaro
