/*
 * Supplies one table of registry writes and their expected reads, so that different stores can be
 * held to the same behaviour. A test creates the keys, then writes and reads back the rows one at
 * a time and in order.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/registry.h"

namespace pelmaro::test {

inline constexpr std::string_view kInitializeKeyPath = "Software\\Brindlex\\Pelmaro\\Initialize";
inline constexpr std::string_view kBackupKeyPath = "Software\\Brindlex\\Pelmaro\\Backup";

// Everything the program stores, as written and as it reads back; every store passes the same
// table. The keys must exist first: the last four under HKEY_CLASSES_ROOT and the two under
// HKEY_CURRENT_USER.
struct LayoutCase {
  Hive hive;
  std::string_view key;
  std::string_view name;
  // The written value need not match the type: the string "7" as REG_DWORD reads back as the
  // number 7, and an empty RegValue as REG_SZ reads back as "".
  RegValue written;
  RegType type;
  RegValue read;
};

inline std::vector<LayoutCase> LayoutCases(const std::string& program) {
  const std::string command = "\"" + program + "\" \"%1\"";
  // Several rows reuse one value, such as Language with -1, 0 and then 7, so each row has to be
  // read back before the next is written.
  return {
      {HKEY_CURRENT_USER, kInitializeKeyPath, "Language", std::int32_t{-1}, REG_DWORD,
       std::int32_t{-1}},
      {HKEY_CURRENT_USER, kInitializeKeyPath, "Language", std::int32_t{0}, REG_DWORD,
       std::int32_t{0}},
      {HKEY_CURRENT_USER, kInitializeKeyPath, "Language", std::string("7"), REG_DWORD,
       std::int32_t{7}},
      {HKEY_CURRENT_USER, kBackupKeyPath, "WAVAssoc", std::string(""), REG_SZ, std::string("")},
      {HKEY_CURRENT_USER, kBackupKeyPath, "WAVAssoc", RegValue(), REG_SZ, std::string("")},
      {HKEY_CURRENT_USER, kBackupKeyPath, "WAVAssoc", std::string("Klänge.desktop"), REG_SZ,
       std::string("Klänge.desktop")},
      {HKEY_CLASSES_ROOT, "Pelmaro", "", std::string("Audio"), REG_SZ, std::string("Audio")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell", "", std::string("play"), REG_SZ, std::string("play")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell\\play", "", std::string("Wiedergabe"), REG_SZ,
       std::string("Wiedergabe")},
      {HKEY_CLASSES_ROOT, "Pelmaro\\shell\\play\\command", "", command, REG_SZ, command},
      {HKEY_CLASSES_ROOT, "Pelmaro\\defaulticon", "", program + ",0", REG_SZ, program + ",0"},
  };
}

}  // namespace pelmaro::test
