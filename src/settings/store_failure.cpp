/*
 * Turns errno values and the store's failure and damage records into English or German wording for
 * the user. CauseOfErrno sorts an errno value into a cause, and the cause picks fixed words from
 * CauseText; a cause without such words falls back to the system's text or the bare code.
 * StoreFailureText joins place and reason, and StoreFailureMessage sets that into a full message.
 * StoreDamageText builds its message from the parser's problem or from what was found at the
 * file's place. No state is kept between calls.
 */
#include "settings/store_failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pelmaro {
namespace {

// Null means that there are no fixed words for the cause; ErrnoText and ReasonText test for it and
// fall back to the system's. The words start with a capital because they follow "WHERE: ".
const char* CauseText(FailureCause cause, bool german) {
  switch (cause) {
    case FailureCause::kDenied:
      return german ? "Keine Berechtigung" : "Permission denied";
    case FailureCause::kReadOnly:
      return german ? "Schreibgeschütztes Dateisystem" : "Read-only file system";
    case FailureCause::kIsFolder:
      return german ? "Ist ein Verzeichnis" : "Is a directory";
    case FailureCause::kNotFolder:
      return german ? "Ist kein Verzeichnis" : "Not a directory";
    case FailureCause::kNotFound:
      return german ? "Datei oder Verzeichnis nicht gefunden" : "No such file or directory";
    case FailureCause::kNoSpace:
      return german ? "Kein Speicherplatz mehr verfügbar" : "No space left on device";
    case FailureCause::kLinkLoop:
      return german ? "Zu viele Ebenen aus symbolischen Links"
                    : "Too many levels of symbolic links";
    // CauseOfErrno does not yield this cause or the three after it, so whoever fills in the
    // StoreFailure sets them directly.
    case FailureCause::kNamedPipe:
      return german ? "Ist eine benannte Pipe" : "Is a named pipe";
    case FailureCause::kDevice:
      return german ? "Ist ein Gerät" : "Is a device";
    case FailureCause::kSocket:
      return german ? "Ist ein Socket" : "Is a socket";
    case FailureCause::kTooLarge:
      // The limit is spelled out here and in DamageKindText, in both languages, so a change to
      // kMaxStoreBytes has to be carried into both places.
      return german ? "Größer als 4 MiB" : "Larger than 4 MiB";
    case FailureCause::kNone:
    case FailureCause::kOther:
      break;
  }
  return nullptr;
}

// The path with the home folder as "~".
std::string Shortened(const std::string& where) {
#ifdef _WIN32
  return where;
#else
  const char* home = std::getenv("HOME");
  // An empty prefix would match at the start of any path and turn "/etc/x" into "~/etc/x".
  if (home == nullptr || *home == '\0') return where;
  // Trailing slashes go, as the test below expects the slash right after the prefix: with
  // "/home/u/" it would look at the "." of "/home/u/.config". One character is left, so that "/"
  // does not become empty.
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix == "/") return where;
  // The slash after the prefix keeps "/home/u2/x" from becoming "~2/x" when the home is "/home/u".
  // The home folder itself is no longer than the prefix and stays written out.
  if (where.size() > prefix.size() && where.compare(0, prefix.size(), prefix) == 0 &&
      where[prefix.size()] == '/') {
    return "~" + where.substr(prefix.size());
  }
  return where;
#endif
}

// Fixed words come first, then the system's text, then the code: kOther with no text and code 1234
// gives "error 1234".
std::string ReasonText(const StoreFailure& failure, bool german) {
  if (const char* reason = CauseText(failure.cause, german)) return reason;
  // With neither a text nor a code the result is empty, rather than a meaningless "error 0".
  if (!failure.system_text.empty() || failure.system_code == 0) return failure.system_text;
  // The parentheses are needed: + binds tighter than ?:, so without them the German text would
  // lose its number.
  return (german ? "Fehler " : "error ") + std::to_string(failure.system_code);
}

// The problems that are found on a line of their own.
bool HasLine(RegProblem problem) {
  switch (problem) {
    case RegProblem::kNone:
    case RegProblem::kEmpty:
    case RegProblem::kHalfUtf16Character:
    case RegProblem::kInvalidUtf16:
    case RegProblem::kInvalidUtf8:
      return false;
    // A problem added to the enum is told with a line number unless it is listed above, so one
    // that concerns the whole text belongs there.
    default:
      return true;
  }
}

const char* ProblemText(RegProblem problem, bool german) {
  switch (problem) {
    case RegProblem::kNone:
      return "";
    case RegProblem::kEmpty:
      return german ? "die Datei ist leer" : "the file is empty";
    case RegProblem::kHalfUtf16Character:
      return german ? "der UTF-16-Text endet mit einem halben Zeichen"
                    : "the UTF-16 text ends in half a character";
    case RegProblem::kInvalidUtf16:
      return german ? "der UTF-16-Text ist ungültig" : "the UTF-16 text is not valid";
    case RegProblem::kInvalidUtf8:
      return german ? "der Text ist kein gültiges UTF-8" : "the text is not valid UTF-8";
    case RegProblem::kNul:
      return german ? "ein NUL-Zeichen mitten im Text" : "a NUL character in the text";
    case RegProblem::kNotARegistryFile:
      return german ? "keine Registrierungsdatei" : "not a registry file";
    case RegProblem::kKeyWithoutBracket:
      return german ? "ein Schlüssel ohne schließende Klammer"
                    : "a key without its closing bracket";
    case RegProblem::kEmptyNameInKeyPath:
      return german ? "ein Schlüsselpfad mit einem leeren Namen darin"
                    : "a key path with an empty name in it";
    case RegProblem::kNameWithoutQuote:
      return german ? "ein Wertname ohne schließendes Anführungszeichen"
                    : "a value name without its closing quote";
    case RegProblem::kNeitherKeyNorValue:
      return german ? "weder ein Schlüssel noch ein Wert" : "neither a key nor a value";
    case RegProblem::kValueWithoutEquals:
      return german ? "ein Wert ohne '='" : "a value without '='";
    case RegProblem::kValueOutsideKey:
      return german ? "ein Wert außerhalb eines Schlüssels" : "a value outside a key";
    case RegProblem::kTextWithoutQuote:
      return german ? "ein Text ohne schließendes Anführungszeichen"
                    : "a text without its closing quote";
    case RegProblem::kSomethingAfterQuote:
      return german ? "etwas nach dem schließenden Anführungszeichen"
                    : "something after the closing quote";
    case RegProblem::kBadDword:
      return german ? "ein dword, das nicht aus 1 bis 8 Hexadezimalziffern besteht"
                    : "a dword that is not 1 to 8 hex digits";
    case RegProblem::kHexTypeWithoutParenthesis:
      return german ? "hex( ohne seine ')'" : "hex( without its ')'";
    case RegProblem::kBadValueType:
      return german ? "ein Werttyp, der keine Hexadezimalzahl ist"
                    : "a value type that is not a hex number";
    case RegProblem::kHexWithoutColon:
      return german ? "hex ohne ':'" : "hex without ':'";
    case RegProblem::kContinuedAtEnd:
      return german ? "eine fortgesetzte Zeile am Ende der Datei"
                    : "a continued line at the end of the file";
    case RegProblem::kBadByteList:
      return german ? "eine Byteliste, die nicht aus zweistelligen Hexadezimalzahlen und Kommas "
                      "besteht"
                    : "a byte list that is not two-digit hex numbers and commas";
    case RegProblem::kUnknownValue:
      return german ? "ein Wert, der weder Text noch dword noch hex ist"
                    : "a value that is neither text, dword nor hex";
  }
  return "";
}

// The German words say "sie" and "ihrer" for "die Einstellungsdatei", so they fit only a sentence
// about that file.
const char* DamageKindText(DamageKind kind, bool german) {
  switch (kind) {
    // Gets no words here, since StoreDamageText asks RegProblemText about a file that does not
    // parse.
    case DamageKind::kUnparsable:
      break;
    case DamageKind::kTooLarge:
      return german ? "sie ist größer als 4 MiB" : "it is larger than 4 MiB";
    case DamageKind::kFolder:
      return german ? "an ihrer Stelle steht ein Ordner" : "a folder stands in its place";
    case DamageKind::kNamedPipe:
      return german ? "an ihrer Stelle steht eine benannte Pipe"
                    : "a named pipe stands in its place";
    case DamageKind::kDevice:
      return german ? "an ihrer Stelle steht ein Gerät" : "a device stands in its place";
    case DamageKind::kSocket:
      return german ? "an ihrer Stelle steht ein Socket" : "a socket stands in its place";
    case DamageKind::kLinkLoop:
      return german ? "sie ist ein Link, der im Kreis führt"
                    : "it is a link that leads round to itself";
  }
  return "";
}

}  // namespace

// Never gives kNone: even 0 becomes kOther, so a failure made from errno is not taken for no
// failure.
FailureCause CauseOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FailureCause::kDenied;
    case EROFS:
      return FailureCause::kReadOnly;
    case EISDIR:
      return FailureCause::kIsFolder;
    case ENOTDIR:
      return FailureCause::kNotFolder;
    case ENOENT:
      return FailureCause::kNotFound;
    case ENOSPC:
#ifdef EDQUOT
    // A used-up quota is told as a full disk. The name is guarded, as not every platform defines
    // it.
    case EDQUOT:
#endif
      return FailureCause::kNoSpace;
#ifdef ELOOP
    case ELOOP:
      return FailureCause::kLinkLoop;
#endif
    default:
      return FailureCause::kOther;
  }
}

std::string ErrnoText(int error, bool german) {
  const char* words = CauseText(CauseOfErrno(error), german);
  // The system's text follows the process's locale, not `german`. It is copied into the returned
  // string, as a later strerror call may overwrite its buffer.
  return words != nullptr ? words : std::strerror(error);
}

StoreFailure ErrnoFailure(const std::string& path, int error) {
  const FailureCause cause = CauseOfErrno(error);
  // The values follow the order of StoreFailure's fields. The remaining ones keep their defaults,
  // so `reading` and `tell` are for the caller to set.
  return {path, cause, cause == FailureCause::kOther ? std::strerror(error) : ""};
}

std::string StoreFailureText(const StoreFailure& failure, bool german) {
  // Only the cause is looked at: a failure with a system text or code but no cause counts as none,
  // so such a one needs kOther.
  if (failure.cause == FailureCause::kNone) return {};
  return Shortened(failure.where) + ": " + ReasonText(failure, german);
}

std::string StoreFailureMessage(const StoreFailure& failure, bool german) {
  const std::string detail = StoreFailureText(failure, german);
  // Must come before the test of `reading` alone, which would catch this case too and speak of
  // Pelmaro's own settings.
  if (failure.reading && failure.association) {
    return german ? "Pelmaro konnte den Standard-WAV-Player der Arbeitsumgebung nicht lesen (" +
                        detail + "). Er wird nicht geändert, bis er wieder gelesen werden kann."
                  : "Pelmaro could not read the desktop's default WAV player (" + detail +
                        "). It is not changed until it can be read.";
  }
  if (failure.reading) {
    return german ? "Pelmaro konnte seine Einstellungen nicht lesen (" + detail +
                        "). Es fährt mit den Standardeinstellungen fort und speichert keine "
                        "Änderungen, bis sie wieder lesbar sind."
                  : "Pelmaro could not read its settings (" + detail +
                        "). It goes on with the default settings and saves no changes until they "
                        "can be read.";
  }
  return german ? "Pelmaro konnte seine Einstellungen nicht speichern (" + detail +
                      "). Die Änderung ist nicht gespeichert."
                : "Pelmaro could not save its settings (" + detail + "). The change is not kept.";
}

std::string KeyErrorText(long code, bool german) {
  return (german ? "Fehler: " : "Error: ") + std::to_string(code);
}

std::string RegProblemText(RegProblem problem, std::size_t line, bool german) {
  const char* text = ProblemText(problem, german);
  if (!HasLine(problem)) return text;
  return (german ? "Zeile " : "line ") + std::to_string(line) + ": " + text;
}

std::string StoreDamageText(const StoreDamage& damage, bool german) {
  // `problem` and `line` count only for kUnparsable; the other kinds are told by the kind alone.
  const std::string reason = damage.kind == DamageKind::kUnparsable
                                 ? RegProblemText(damage.problem, damage.line, german)
                                 : DamageKindText(damage.kind, german);
  // An empty `kept_as` is the sign that the file was not moved; only then is `not_moved` read, and
  // it should hold a cause.
  if (!damage.kept_as.empty()) {
    return german ? "Die Einstellungsdatei " + damage.file + " konnte nicht gelesen werden (" +
                        reason + "). Sie wurde als " + damage.kept_as +
                        " aufbewahrt, und Pelmaro fährt mit neuen Einstellungen fort."
                  : "The settings file " + damage.file + " could not be read (" + reason +
                        "). It was kept as " + damage.kept_as +
                        ", and Pelmaro goes on with fresh settings.";
  }
  // Only the reason is taken, without the place in `not_moved`, as the message already names the
  // file.
  const std::string why = ReasonText(damage.not_moved, german);
  // The promise that nothing is saved rests on StoreFile: KeepAside sets blocked_ when its rename
  // fails, and Update then refuses changes.
  return german ? "Die Einstellungsdatei " + damage.file + " konnte nicht gelesen werden (" +
                      reason + ") und nicht beiseitegelegt werden (" + why +
                      "). Bis sie repariert oder entfernt ist, werden keine Einstellungen "
                      "gespeichert."
                : "The settings file " + damage.file + " could not be read (" + reason +
                      ") and could not be kept aside (" + why +
                      "). No settings are saved until it is repaired or removed.";
}

}  // namespace pelmaro
