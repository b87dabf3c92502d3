#pragma once

// The desktop's handler of WAV files and Pelmaro's desktop entry, through GIO: what the
// ".wav" and "Pelmaro" keys under HKEY_CLASSES_ROOT stand for on Linux.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/store_failure.h"

namespace pelmaro {

// What Pelmaro's desktop entry is made of.
struct PelmaroEntry {
  std::string program;    // the path that Exec runs, unquoted
  std::string verb_text;  // the play verb's text, "Play" or "Wiedergabe"
};

// The program of a play command in its quoted form `"PROGRAM" "%1"` or the older `PROGRAM %1`;
// nothing when the command has another shape or a program that an Exec line cannot hold.
std::optional<std::string> ProgramOfCommand(std::string_view command);

// `PROGRAM %f`, the program quoted and escaped only when it holds a reserved character, as
// readers that split at blanks (xdg-mime) cannot take quotes.
std::string ExecLine(std::string_view program);

// A file's bytes, or that there was no file.
struct FileState {
  bool exists = false;
  std::string bytes;
  bool operator==(const FileState&) const = default;
};

// The desktop id of Pelmaro's entry, "com.brindlex.Pelmaro.desktop".
std::string PelmaroDesktopId();

class DesktopAssociation {
 public:
  // `config_home` is $XDG_CONFIG_HOME with the user's mimeapps.list; `data_home` is
  // $XDG_DATA_HOME, whose applications/ folder gets the entry and whose pelmaro/ folder the link
  // that the entry runs; `data_dirs` are those of $XDG_DATA_DIRS, where the installed entry is.
  // `failed` gets the file and reason of each write that failed.
  DesktopAssociation(std::string config_home, std::string data_home,
                     std::vector<std::string> data_dirs, FailureSink failed);

  const std::string& entry_path() const { return entry_path_; }
  const std::string& link_path() const { return link_path_; }
  const std::string& backup_path() const { return backup_path_; }
  const std::string& mimeapps_path() const { return mimeapps_path_; }

  // The MIME type the desktop gives *.wav files; empty when it knows none.
  std::string WavType() const;

  // "Pelmaro" while Pelmaro's entry is the default for WAV files, the default application's
  // desktop id when another one is, empty when none is.
  std::string Handler() const;

  // "Pelmaro" makes Pelmaro's entry (written from `entry` first) the default for the WAV types
  // and keeps what the user had for them. Anything else gives that back exactly when it was
  // kept; otherwise an existing desktop id becomes the default, and anything else removes the
  // user's own default so that the system's applies. Returns 0 or a registry code.
  long SetHandler(std::string_view handler, const PelmaroEntry& entry);

  // Writes Pelmaro's desktop entry, keeping what the user's or else the installed entry holds
  // besides, as the user's entry hides the installed one. Its Exec names a link to the program
  // in a folder of ours, as the program's own path may need quotes that xdg-mime cannot read.
  // Returns 0 or a registry code.
  long WriteEntry(const PelmaroEntry& entry);

  // The files that the association is made of, to be put back whole after a failed change.
  struct Files {
    FileState mimeapps, entry, link, backup, cache;
  };
  Files Keep() const;
  void PutBack(const Files& files);
  // Starts a new change: what the user has is kept afresh at its first write.
  void BeginChange() { before_.reset(); }

 private:
  struct Before {
    FileState mimeapps, entry;
    std::optional<int> mimeapps_mode;
    std::vector<std::string> missing_folders;  // that a take-over may make, deepest last
  };

  std::vector<std::string> FoldersWeMayMake() const;

  std::vector<std::string> WavTypes() const;
  void NoteBefore();
  long SaveBackup() const;
  long GiveBack();
  long MakeLink(const std::string& program) const;

  FailureSink failed_;
  std::string config_home_;
  std::string data_home_;
  std::vector<std::string> data_dirs_;
  std::string entry_path_;
  std::string private_dir_;
  std::string link_path_;
  std::string backup_path_;
  std::string mimeapps_path_;
  std::string cache_path_;
  std::optional<Before> before_;
};

}  // namespace pelmaro
