#include "desktop_entry.h"

#include <glib.h>

#include "gobject_ptr.h"

namespace norvo::gtk {
namespace {

// Characters that force quoting of an Exec argument.
bool reserved(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '\\': case '>':
    case '<': case '~': case '|': case '&': case ';': case '$': case '*': case '?': case '#':
    case '(': case ')': case '`':
      return true;
    default:
      return false;
  }
}

// The string-value escapes of a key file, applied over the Exec quoting.
void append_value_escaped(std::string& out, char c) {
  switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
  }
}

}  // namespace

std::string exec_argument(std::string_view argument, bool always_quote) {
  bool quote = always_quote || argument.empty();
  for (char c : argument) quote = quote || reserved(c);

  std::string exec;  // the argument as the Exec key's unescaped value holds it
  if (quote) exec += '"';
  for (char c : argument) {
    if (c == '%') {
      exec += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    exec += c;
  }
  if (quote) exec += '"';

  std::string out;
  for (char c : exec) append_value_escaped(out, c);
  return out;
}

std::string exec_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = exec_argument(program, true);
  for (const auto& arg : args) {
    line += ' ';
    line += exec_argument(arg, false);
  }
  return line;
}

std::string autostart_entry(std::string_view name, std::string_view program, std::string_view exec) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  for (char c : name) append_value_escaped(text, c);
  text += "\nTryExec=";
  for (char c : program) append_value_escaped(text, c);
  text += "\nExec=";
  text += exec;
  text += "\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<bool> entry_enabled(std::string_view text) {
  GKeyFile* file = g_key_file_new();
  GErrorHolder load_error;
  const bool loaded = g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE,
                                                load_error.out());
  Result<bool> result = failure("no [Desktop Entry] group", ErrorKind::wrong_type);
  if (!loaded) {
    result = failure(load_error.message(), ErrorKind::wrong_type);
  } else if (g_key_file_has_group(file, "Desktop Entry")) {
    // A value that is not a boolean does not switch the entry off.
    auto flag = [&](const char* key, bool fallback) {
      GErrorHolder e;
      const gboolean value = g_key_file_get_boolean(file, "Desktop Entry", key, e.out());
      return e ? fallback : value != FALSE;
    };
    result = !flag("Hidden", false) && flag("X-GNOME-Autostart-enabled", true);
  }
  g_key_file_unref(file);
  return result;
}

}  // namespace norvo::gtk
