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

// Where the desktop keeps its applications and their defaults: the XDG folders and the desktop's
// names, as the environment gives them.
struct DesktopFolders {
  std::string config_home;               // $XDG_CONFIG_HOME, with the user's mimeapps.list
  std::vector<std::string> config_dirs;  // $XDG_CONFIG_DIRS, the system's lists
  std::string data_home;                 // $XDG_DATA_HOME
  std::vector<std::string> data_dirs;    // $XDG_DATA_DIRS, where the installed entry is
  std::vector<std::string> desktops;     // $XDG_CURRENT_DESKTOP's names, lower case
};

class DesktopAssociation {
 public:
  // The user's choice is the first of the user's lists in `folders.config_home` (the desktop's
  // own before mimeapps.list) that names a default for a type; the take-over writes mimeapps.list,
  // through a link to wherever it is kept. A program run from a build folder gets an entry of its
  // own in the applications/ folder of `folders.data_home`, and a link in its pelmaro/ folder that
  // the entry runs. Every file is read as the settings file is (ReadStoreFile): a regular file of
  // bounded size, or nothing; a read or change that meets anything else in a file's place gives
  // a code and tells why. `failed` gets the file and reason of each read or write that failed.
  DesktopAssociation(DesktopFolders folders, FailureSink failed);

  const std::string& entry_path() const { return entry_path_; }
  const std::string& link_path() const { return link_path_; }
  const std::string& backup_path() const { return backup_path_; }
  const std::string& mimeapps_path() const { return mimeapps_path_; }

  // The MIME type the desktop gives *.wav files; empty when it knows none.
  std::string WavType() const;

  // "Pelmaro" while the user's own choice names Pelmaro's entry, installed, for the WAV types;
  // else the desktop id of the application that the user's or else the system's lists name for
  // WAV files, or that the desktop picks without them; empty when there is none, or when only
  // the system names Pelmaro. Returns 0 or the code of a list that could not be read.
  long Handler(std::string& handler) const;

  // 0 when the files that a read or change of the handler reads can be read; else the code of
  // the first that cannot, whose failure is told. Reads only.
  long Readable() const;

  // "Pelmaro" makes Pelmaro's entry (the installed one when it runs `entry.program`, else one
  // written from `entry`) the user's choice for every WAV type and keeps what the user had for
  // them. Anything else gives that back exactly when it was kept; otherwise an existing desktop
  // id becomes the user's choice, and anything else removes the user's own choice so that the
  // system's applies. Returns 0 or a registry code.
  long SetHandler(std::string_view handler, const PelmaroEntry& entry);

  // Writes Pelmaro's desktop entry, keeping what the user's or else the installed entry holds
  // besides, as the user's entry hides the installed one. Its Exec names a link to the program
  // in a folder of ours, as the program's own path may need quotes that xdg-mime cannot read.
  // Writes nothing when the installed entry runs the program already. Returns 0 or a registry
  // code.
  long WriteEntry(const PelmaroEntry& entry);

  // The files that the association is made of, to be put back whole after a failed change; one
  // that could not be read is nothing here, and is left as it is.
  struct Files {
    std::optional<FileState> mimeapps, entry;
    FileState link;
    std::optional<FileState> backup, cache;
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

  // What each read or change reads first, before GIO looks up an application and before anything
  // is written: the desktop's lists of defaults as GIO reads them, the entry and the backup.
  struct Known {
    std::vector<FileState> user;    // the user's lists, the desktop's own first
    std::vector<FileState> system;  // the system's, in the order they count
    FileState backup;
  };

  std::vector<std::string> FoldersWeMayMake() const;

  long Read(const std::string& path, FileState& state) const;
  std::optional<FileState> ReadOrNothing(const std::string& path) const;
  std::vector<std::string> WavTypes() const;
  long RunsInstalled(const std::string& program, bool& runs) const;
  bool IsInstalled(const std::string& desktop_id) const;
  std::vector<std::string> Lists(const std::vector<std::string>& folders) const;
  long ReadKnown(Known& known) const;
  std::optional<std::string> DefaultIn(const std::vector<FileState>& lists,
                                       const std::string& type) const;
  std::string HandlerIn(const Known& known, const std::string& type) const;
  long WriteChoice(const std::optional<std::string>& desktop_id);
  long NoteBefore();
  long SaveBackup() const;
  long GiveBack(const FileState& kept);
  long MakeLink(const std::string& program) const;

  FailureSink failed_;
  std::string config_home_;
  std::vector<std::string> config_dirs_;
  std::string data_home_;
  std::vector<std::string> data_dirs_;
  std::vector<std::string> desktops_;
  std::string entry_path_;
  std::string private_dir_;
  std::string link_path_;
  std::string backup_path_;
  std::string mimeapps_path_;
  std::string cache_path_;
  std::optional<Before> before_;
};

}  // namespace pelmaro
