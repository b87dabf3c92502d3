#pragma once

// The names under which the program keeps its settings and the WAV association; registry.h lists
// what each holds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmaro {

inline constexpr std::string_view kInitializeKey = "Software\\Brindlex\\Pelmaro\\Initialize";
inline constexpr std::string_view kLanguageValue = "Language";
inline constexpr std::string_view kLoopModeValue = "LoopMode";
// The volume in percent, 0 to 100, and whether it is muted (1) or not (0).
inline constexpr std::string_view kVolumeValue = "Volume";
inline constexpr std::string_view kMuteValue = "Mute";
// The files played last: a path in each of "a" to "e", and "MRUList", their letters newest first.
inline constexpr std::string_view kRecentKey = "Software\\Brindlex\\Pelmaro\\Recent";
// Any number but 0 stored as the language is German; nothing, 0 or another type is English.
constexpr bool IsGermanLanguage(std::optional<std::int32_t> stored) {
  return stored.has_value() && *stored != 0;
}
inline constexpr std::string_view kBackupKey = "Software\\Brindlex\\Pelmaro\\Backup";
inline constexpr std::string_view kWavAssocValue = "WAVAssoc";
inline constexpr std::string_view kWavKey = ".wav";
// The handler's own key; ".wav" names it while the association is ours.
inline constexpr std::string_view kHandlerKey = "Pelmaro";
inline constexpr std::string_view kShellKey = "Pelmaro\\shell";
inline constexpr std::string_view kPlayKey = "Pelmaro\\shell\\play";
inline constexpr std::string_view kCommandKey = "Pelmaro\\shell\\play\\command";
// Windows only: the same command for callers that ask for the verb "open" by name (wine's start,
// ShellExecute with "open"), which the system does not take as the default verb.
inline constexpr std::string_view kOpenCommandKey = "Pelmaro\\shell\\open\\command";
inline constexpr std::string_view kDefaultIconKey = "Pelmaro\\defaulticon";

}  // namespace pelmaro
