#pragma once

// The program's sentences in both languages, in one table: what its message boxes, its about
// box, its help and its lines on stderr say, for both windows and the command line. The
// captions of the windows' controls are in captions.h and the dialogs' own tables.

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelmaro {

enum class Text {
  // The help (--help, /?).
  kUsage,
  kFileArgument,
  kHelpDescription,
  kOptionsHeading,
  kHelpOption,
  kVersionOption,
  kKeysHeading,
  kLicence,
  // The about box.
  kAboutWrittenBy,
  kAboutAuthor,
  kAboutDevelopers,
  kAboutDescription,
  // On stderr before the window or instead of it.
  kNoDisplaySet,
  kNoDisplayAnswers,  // {1}: the display's name
  kNoDisplayName,
  kWindowModuleMissing,  // {1}: the module's file, {2}: the folder it was looked for in
  kWindowModuleMismatch,
  kLockUnopenable,        // {1}: the lock file, {2}: the system's reason
  kLockNotOurs,           // {1}: the lock file
  kInstanceNotAnswering,  // {1}: the running instance's socket
  kInstanceCannotListen,  // {1}: the socket, {2}: the reason
  // The device's failures that the window names by number.
  kInvalidDeviceId,
  kDeviceNotOpen,
  kCannotLoadDriver,
  kUnsupportedFunction,
  kInvalidFilename,
  kUnknownDeviceError,  // {1}: the number with a blank for its plus sign
  // A file asked for that does not play.
  kNotFound,          // {1}: what the command line asked for
  kUnplayableNotice,  // {1}: the file's name
  kUnplayable,        // {1}: the file, {2}: the device's reason
  kRecentFileGone,    // {1}: the file
  // The association that Options could not change, the settings left as they were.
  kTakeOverFailed,  // {1}: the code, {2}: the file or key and the reason, or nothing
  kGiveBackFailed,  // the same
  // What a program on the session bus hears when it asks to open anything but a local WAV file.
  kOnlyLocalWavFiles,
  kCount,  // how many there are
};

// The text in the interface's language, each "{N}" in it replaced by the Nth of `args`.
std::string TextOf(Text text, bool german, std::initializer_list<std::string_view> args = {});

}  // namespace pelmaro
