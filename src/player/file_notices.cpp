#include "player/file_notices.h"

#include "player/texts.h"

namespace pelmaro {

std::string NotFoundText(const std::string& asked, bool german) {
  return TextOf(Text::kNotFound, german, {asked});
}

std::string UnplayableNotice(const std::string& name, bool german) {
  return TextOf(Text::kUnplayableNotice, german, {name});
}

std::string UnplayableText(const std::string& path, const std::string& reason, bool german) {
  return TextOf(Text::kUnplayable, german, {path, reason});
}

std::string RecentFileGoneText(const std::string& path, bool german) {
  return TextOf(Text::kRecentFileGone, german, {path});
}

}  // namespace pelmaro
