#include "settings/desktop_association.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>

#include "settings/reg_text.h"
#include "settings/registry.h"
#include "text/ascii.h"
#include "version.h"

namespace pelmaro {

namespace {

constexpr const char* kWavMimeTypes[] = {"audio/x-wav", "audio/wav", "audio/vnd.wave"};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

bool IsDesktopId(std::string_view text) {
  return text.size() > 8 && text.ends_with(".desktop") && text.find('/') == std::string::npos &&
         !HasControlCharacter(text) && g_utf8_validate_len(text.data(), text.size(), nullptr);
}

long CodeForGError(const GError* error) {
  const bool denied = (error->domain == G_FILE_ERROR &&
                       (error->code == G_FILE_ERROR_ACCES || error->code == G_FILE_ERROR_PERM ||
                        error->code == G_FILE_ERROR_ROFS)) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_READ_ONLY);
  return denied ? kErrorAccessDenied : kErrorRegistryIoFailed;
}

}  // namespace

std::optional<std::string> ProgramOfCommand(std::string_view command) {
  command = Trim(command);
  std::string_view program;
  std::string_view rest;
  if (command.starts_with('"')) {
    const std::size_t close = command.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    program = command.substr(1, close - 1);
    rest = Trim(command.substr(close + 1));
  } else if (command.ends_with(" \"%1\"")) {
    program = Trim(command.substr(0, command.size() - 5));
    rest = "%1";
  } else if (command.ends_with(" %1")) {
    program = Trim(command.substr(0, command.size() - 3));
    rest = "%1";
  } else {
    program = command;
  }
  if (rest != "" && rest != "%1" && rest != "\"%1\"") return std::nullopt;
  // The desktop entry format has no way to write '=' in a program.
  if (program.empty() || program.find_first_of("\"=") != std::string_view::npos ||
      program.find("%1") != std::string_view::npos || HasControlCharacter(program) ||
      !g_utf8_validate_len(program.data(), program.size(), nullptr)) {
    return std::nullopt;
  }
  return std::string(program);
}

std::string ExecLine(std::string_view program) {
  const bool quote = program.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (const char c : program) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out + " %f";
}

std::string PelmaroDesktopId() { return std::string(kAppId) + ".desktop"; }

DesktopAssociation::DesktopAssociation(std::string data_home, std::vector<std::string> data_dirs)
    : data_home_(std::move(data_home)),
      data_dirs_(std::move(data_dirs)),
      entry_path_(data_home_ + "/applications/" + PelmaroDesktopId()) {}

std::string DesktopAssociation::WavType() const {
  gboolean uncertain = TRUE;
  gchar* type = g_content_type_guess("sound.wav", nullptr, 0, &uncertain);
  std::string result;
  if (type != nullptr && !uncertain && !g_content_type_is_unknown(type)) result = type;
  g_free(type);
  return result;
}

std::vector<std::string> DesktopAssociation::WavTypes() const {
  std::vector<std::string> types(std::begin(kWavMimeTypes), std::end(kWavMimeTypes));
  const std::string guessed = WavType();
  if (!guessed.empty() && std::find(types.begin(), types.end(), guessed) == types.end()) {
    types.push_back(guessed);
  }
  return types;
}

std::string DesktopAssociation::Handler() const {
  const std::string type = WavType();
  if (type.empty()) return {};
  GAppInfo* app = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (app == nullptr) return {};
  const char* id = g_app_info_get_id(app);
  std::string handler = id == nullptr ? "" : id;
  g_object_unref(app);
  return handler == PelmaroDesktopId() ? "Pelmaro" : handler;
}

long DesktopAssociation::SetHandler(std::string_view handler, const PelmaroEntry& entry) {
  GDesktopAppInfo* app = nullptr;
  if (SameIgnoringAsciiCase(handler, "Pelmaro") || handler == PelmaroDesktopId()) {
    if (const long code = WriteEntry(entry); code != 0) return code;
    // By file: GIO's listing of the folder may not have seen the new entry yet.
    app = g_desktop_app_info_new_from_filename(entry_path_.c_str());
    if (app == nullptr) return kErrorFileNotFound;
  } else if (IsDesktopId(handler)) {
    app = g_desktop_app_info_new(std::string(handler).c_str());
  }
  const std::vector<std::string> types = WavTypes();
  if (app == nullptr) {
    for (const std::string& type : types) g_app_info_reset_type_associations(type.c_str());
    return 0;
  }
  long code = 0;
  for (const std::string& type : types) {
    GError* error = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(app), type.c_str(), &error)) {
      code = CodeForGError(error);
      g_error_free(error);
      break;
    }
  }
  g_object_unref(app);
  return code;
}

long DesktopAssociation::WriteEntry(const PelmaroEntry& entry) const {
  const std::string folder = data_home_ + "/applications";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return kErrorAccessDenied;
  const std::string exec = ExecLine(entry.program);
  const char* const group = G_KEY_FILE_DESKTOP_GROUP;
  const char* const action = "Desktop Action play";
  GKeyFile* file = g_key_file_new();
  constexpr auto kKeep =
      static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
  if (!g_key_file_load_from_file(file, entry_path_.c_str(), kKeep, nullptr)) {
    for (const std::string& dir : data_dirs_) {
      const std::string installed = dir + "/applications/" + PelmaroDesktopId();
      if (g_key_file_load_from_file(file, installed.c_str(), kKeep, nullptr)) break;
    }
  }
  // Either would keep the desktop from running the program named here.
  g_key_file_remove_key(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
  g_key_file_remove_key(file, group, G_KEY_FILE_DESKTOP_KEY_DBUS_ACTIVATABLE, nullptr);
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, "Pelmaro");
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_string(file, group, G_KEY_FILE_DESKTOP_KEY_ICON, kAppId);
  g_key_file_set_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  const char* categories[] = {"AudioVideo", "Audio", "Player"};
  g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, categories, 3);
  g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, kWavMimeTypes, 3);
  const char* actions[] = {"play"};
  g_key_file_set_string_list(file, group, G_KEY_FILE_DESKTOP_KEY_ACTIONS, actions, 1);
  g_key_file_set_string(file, action, G_KEY_FILE_DESKTOP_KEY_NAME,
                        entry.verb_text.empty() ? "Play" : entry.verb_text.c_str());
  g_key_file_set_string(file, action, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  GError* error = nullptr;
  const bool saved = g_key_file_save_to_file(file, entry_path_.c_str(), &error);
  g_key_file_free(file);
  if (saved) return 0;
  const long code = CodeForGError(error);
  g_error_free(error);
  return code;
}

}  // namespace pelmaro
