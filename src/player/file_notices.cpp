/*
 * Puts together the one-line messages about files that cannot be found or played, choosing German
 * or English by a flag and inserting the given name, path or reason unchanged.
 */
#include "player/file_notices.h"

namespace pelmaro {

std::string NotFoundText(const std::string& asked, bool german) {
  return (german ? "Nicht gefunden: " : "Not found: ") + asked;
}

std::string UnplayableNotice(const std::string& name, bool german) {
  return (german ? "Nicht abspielbar: " : "Not playable: ") + name;
}

std::string UnplayableText(const std::string& path, const std::string& reason, bool german) {
  return path + (german ? " kann nicht abgespielt werden. " : " cannot be played. ") + reason;
}

// The text says the entry is already off the list, but nothing here removes it; that is up to the
// caller.
std::string RecentFileGoneText(const std::string& path, bool german) {
  return german ? "Die Datei " + path + " ist nicht mehr da. Sie wurde aus der Liste genommen."
                : "The file " + path + " is no longer there. It was taken off the list.";
}

}  // namespace pelmaro
