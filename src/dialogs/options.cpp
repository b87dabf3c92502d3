#include "dialogs/options.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "player/program_state.h"
#include "settings/store_failure.h"
#include "text/ascii.h"
#include "text/clean_text.h"
#include "text/paths.h"

namespace pelmaro {

namespace {

std::string ValueText(const RegValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  return {};
}

RegValue WavDefault(SettingsStore& store) {
  return store.QueryValue(kWavKey, "", HKEY_CLASSES_ROOT);
}

struct TextWrite {
  std::string_view key;
  std::string_view value_name;
  Hive hive;
  std::string text;
  // A ".wav" gone while the association is given back is left gone.
  bool may_be_missing = false;
};

// Opens the key for writing and closes it again, writing nothing.
long WriteAccess(SettingsStore& store, std::string_view key_path, Hive hive) {
  RegKey key = 0;
  const long code = store.Backend().OpenKeyEx(hive, key_path, kKeyAccess, &key);
  if (code == kErrorSuccess) store.Backend().CloseKey(key);
  return code;
}

// A key that may be read but not changed is found before anything is written. A write that fails
// later on gives the earlier ones back what they replaced (the empty text where there was nothing),
// so that the stored settings stay as they were. Returns the code of the refused open or write.
long WriteAllOrNothing(SettingsStore& store, const std::vector<TextWrite>& writes) {
  std::vector<const TextWrite*> todo;
  for (const TextWrite& write : writes) {
    const long code = WriteAccess(store, write.key, write.hive);
    if (code == kErrorFileNotFound && write.may_be_missing) continue;
    if (code != kErrorSuccess) return code;
    todo.push_back(&write);
  }
  std::vector<std::string> before;
  for (const TextWrite* write : todo) {
    before.push_back(ValueText(store.QueryValue(write->key, write->value_name, write->hive)));
    const long code =
        store.SetValue(write->key, write->value_name, write->text, write->hive, REG_SZ);
    if (code == kErrorSuccess) continue;
    for (std::size_t i = before.size() - 1; i-- > 0;) {
      store.SetValue(todo[i]->key, todo[i]->value_name, before[i], todo[i]->hive, REG_SZ);
    }
    return code;
  }
  return kErrorSuccess;
}

// The code, then the file or key and the system's reason where the store knows them.
std::string FailureText(const SettingsStore& store, bool german, bool taking_over, long code) {
  std::string detail = StoreFailureText(store.LastFailure(), german);
  if (!detail.empty()) detail = " " + detail + ".";
  std::string text;
  if (german) {
    text = taking_over ? "Pelmaro konnte nicht Standard-WAV-Player werden"
                       : "Der vorherige WAV-Player konnte nicht wiederhergestellt werden";
    text += " (Fehler " + std::to_string(code) + ")." + detail +
            " Die Einstellungen bleiben, wie sie waren.";
  } else {
    text = taking_over ? "Pelmaro could not become the default WAV player"
                       : "The previous WAV player could not be put back";
    text += " (error " + std::to_string(code) + ")." + detail + " The settings stay as they were.";
  }
  return text;
}

// Like CreateKey, but silent: the take-over reports its failure once, in its own words.
long MakeKey(SettingsStore& store, std::string_view key_path, Hive hive) {
  RegKey key = 0;
  const long code = store.Backend().CreateKeyEx(hive, key_path, kKeyAccess, &key);
  if (code == kErrorSuccess) store.Backend().CloseKey(key);
  return code;
}

// The handler's keys go in before ".wav" names it: the desktop only accepts an application as
// the default once its entry exists. A system without ".wav" gets it, as the user asked for the
// association: left out, the take-over would write the handler alone, say nothing, and the box
// would be clear again the next time. Where ".wav" cannot be made (a desktop that knows no type
// for WAV files), the take-over fails and says so.
long TakeOverSteps(SettingsStore& store, const RegValue& previous, bool german,
                   std::string_view program_path) {
  // A refused association is found before any key is made.
  if (const long code = WriteAccess(store, kWavKey, HKEY_CLASSES_ROOT);
      code != kErrorSuccess && code != kErrorFileNotFound) {
    return code;
  }
  for (const auto& [key, hive] : {std::pair{kBackupKey, HKEY_CURRENT_USER},
                                  {kCommandKey, HKEY_CLASSES_ROOT},
                                  {kDefaultIconKey, HKEY_CLASSES_ROOT},
                                  {kWavKey, HKEY_CLASSES_ROOT}}) {
    if (const long code = MakeKey(store, key, hive); code != kErrorSuccess) return code;
  }
#ifdef _WIN32
  if (const long code = MakeKey(store, kOpenCommandKey, HKEY_CLASSES_ROOT); code != kErrorSuccess) {
    return code;
  }
#endif
  std::string path(program_path);
  std::vector<TextWrite> writes{
      {kBackupKey, kWavAssocValue, HKEY_CURRENT_USER, ValueText(previous)},
      {kCommandKey, "", HKEY_CLASSES_ROOT, PlayCommand(path)},
      {kDefaultIconKey, "", HKEY_CLASSES_ROOT, path + ",0"},
      {kShellKey, "", HKEY_CLASSES_ROOT, "play"},
      {kHandlerKey, "", HKEY_CLASSES_ROOT, "Audio"},
      {kPlayKey, "", HKEY_CLASSES_ROOT, german ? "Wiedergabe" : "Play"},
      {kWavKey, "", HKEY_CLASSES_ROOT, std::string(kHandlerKey)},
  };
#ifdef _WIN32
  writes.insert(writes.begin() + 2, {kOpenCommandKey, "", HKEY_CLASSES_ROOT, PlayCommand(path)});
#endif
  return WriteAllOrNothing(store, writes);
}

long RestoreSteps(SettingsStore& store) {
  std::string handler = ValueText(store.QueryValue(kBackupKey, kWavAssocValue, HKEY_CURRENT_USER));
  if (handler.empty()) handler = kSystemHandler;
  return WriteAllOrNothing(store, {{kWavKey, "", HKEY_CLASSES_ROOT, handler, true}});
}

// A change that fails leaves the store as it found it, keys made on the way included, and is
// told once, by the caller in its own words.
long AllOrNothing(SettingsStore& store, const std::function<long()>& steps) {
  const SettingsStore::CallerTells caller_tells(store);
  store.ClearFailure();
  store.Backend().BeginChanges();
  const long code = steps();
  if (code != kErrorSuccess) store.Backend().UndoChanges();
  return code;
}

}  // namespace

bool IsOurAssociation(const RegValue& wav_default) {
  const auto* text = std::get_if<std::string>(&wav_default);
  return text != nullptr && SameIgnoringAsciiCase(*text, kHandlerKey);
}

OptionsChoice OpenOptions(const ProgramState& state, SettingsStore& store) {
  return {state.German, IsOurAssociation(WavDefault(store))};
}

std::string ProgramPath(std::string_view folder, std::string_view file_name) {
  std::string path(folder);
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
#ifdef _WIN32
  std::size_t dot = file_name.rfind('.');
  path += file_name.substr(0, dot);
  path += ".exe";
#else
  path += file_name;
#endif
  return path;
}

std::string PlayCommand(std::string_view program_path) {
  return "\"" + std::string(program_path) + "\" \"%1\"";
}

std::string AcceptOptions(ProgramState& state, SettingsStore& store, const OptionsChoice& choice,
                          std::string_view program_path,
                          const std::function<void()>& apply_captions) {
  if (choice.german != state.German) {
    state.German = choice.german;
    store.CreateKey(kInitializeKey, HKEY_CURRENT_USER);
    store.SetValue(kInitializeKey, kLanguageValue, std::int32_t{state.German ? -1 : 0},
                   HKEY_CURRENT_USER, REG_DWORD);
    apply_captions();
  }
  RegValue wav = WavDefault(store);
  bool ours = IsOurAssociation(wav);
  long code = kErrorSuccess;
  bool taking_over = choice.default_wav && !ours;
  if (taking_over) {
    code =
        AllOrNothing(store, [&] { return TakeOverSteps(store, wav, state.German, program_path); });
  } else if (!choice.default_wav && ours) {
    code = AllOrNothing(store, [&store] { return RestoreSteps(store); });
  }
  if (code == kErrorSuccess) return {};
  std::string text = FailureText(store, state.German, taking_over, code);
  // On the terminal first, then in the box the window shows.
  std::fprintf(stderr, "pelmaro: %s\n", TerminalText(text).c_str());
  std::fflush(stderr);
  return text;
}

}  // namespace pelmaro
