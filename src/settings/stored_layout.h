#pragma once

// The names under which the program keeps its settings and the WAV association; registry.h lists
// what each holds.

#include <string_view>

namespace pelmaro {

inline constexpr std::string_view kInitializeKey = "Software\\Brindlex\\Pelmaro\\Initialize";
inline constexpr std::string_view kLanguageValue = "Language";
inline constexpr std::string_view kLoopModeValue = "LoopMode";
// The volume in percent, 0 to 100, and whether it is muted (1) or not (0).
inline constexpr std::string_view kVolumeValue = "Volume";
inline constexpr std::string_view kMuteValue = "Mute";
inline constexpr std::string_view kBackupKey = "Software\\Brindlex\\Pelmaro\\Backup";
inline constexpr std::string_view kWavAssocValue = "WAVAssoc";
inline constexpr std::string_view kWavKey = ".wav";
// The handler's own key; ".wav" names it while the association is ours.
inline constexpr std::string_view kHandlerKey = "Pelmaro";
inline constexpr std::string_view kShellKey = "Pelmaro\\shell";
inline constexpr std::string_view kPlayKey = "Pelmaro\\shell\\play";
inline constexpr std::string_view kCommandKey = "Pelmaro\\shell\\play\\command";
inline constexpr std::string_view kDefaultIconKey = "Pelmaro\\defaulticon";

}  // namespace pelmaro
