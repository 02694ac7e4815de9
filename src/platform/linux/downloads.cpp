// Files a site offers for download: saved in the user's Downloads folder under a name that
// takes nothing's place, the page staying where it is; a notification says where it went, or
// that it failed, and a click on it shows the file in the file manager.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/files/download_name.h"
#include "guarded.h"
#include "internal.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;

shell::Notifier* notices = nullptr;

// What one download keeps on its object: the name it reserved and whether it failed.
constexpr const char* kReservedKey = "norvo-reserved-path";
constexpr const char* kFailedKey = "norvo-failed";

fs::path downloads_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
  return fs::path(g_get_home_dir()) / "Downloads";
}

// Creates `path` only when nothing is there: the name is this download's from now on, so
// downloads of one name at the same time each get their own.
enum class Claim { claimed, taken, failed };
Claim claim(const fs::path& path) {
  const int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    g_close(fd, nullptr);
    return Claim::claimed;
  }
  return errno == EEXIST ? Claim::taken : Claim::failed;
}

const char* reserved_path(WebKitDownload* download) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), kReservedKey));
}

bool decide_destination(WebKitDownload* download, const gchar* suggested) {
  const fs::path folder = downloads_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string name = files::download_name(suggested ? suggested : "");
  for (unsigned n = 1; n < 1000; ++n) {
    const fs::path candidate = folder / files::numbered_name(name, n);
    const Claim claimed = claim(candidate);
    if (claimed == Claim::taken) continue;
    if (claimed == Claim::failed) break;
    GCharPtr uri(g_filename_to_uri(candidate.c_str(), nullptr, nullptr));
    if (!uri) {
      g_remove(candidate.c_str());
      break;
    }
    g_object_set_data_full(G_OBJECT(download), kReservedKey, g_strdup(candidate.c_str()), g_free);
    // The empty file made above is ours to replace.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
    return true;
  }
  return false;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const bool decided = guarded("a download's destination", false,
                               [download, suggested] { return decide_destination(download, suggested); });
  if (!decided) webkit_download_cancel(download);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
}

void open_folder(const char* uri) {
  GErrorHolder error;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out())) {
    shell::report_failure("the downloads folder cannot be opened", failure(error.message()));
  }
}

void on_shown_in_file_manager(GObject* source, GAsyncResult* result, gpointer data) {
  GCharPtr folder(static_cast<char*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) g_variant_unref(reply);
  else guarded("opening the downloads folder", [&folder] { open_folder(folder.get()); });
}

// Asks the desktop's file manager to show the file selected; opens its folder when no file
// manager answers.
void show_in_file_manager(const std::string& path) {
  GCharPtr file_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr folder_uri(g_filename_to_uri(fs::path(path).parent_path().c_str(), nullptr, nullptr));
  if (!file_uri || !folder_uri) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    open_folder(folder_uri.get());
    return;
  }
  const char* items[] = {file_uri.get(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_shown_in_file_manager,
                         g_strdup(folder_uri.get()));
  g_object_unref(bus);
}

void tell_finished(WebKitDownload* download) {
  const char* reserved = reserved_path(download);
  if (!reserved) return;  // cancelled before it had a name: nothing was announced or made
  const std::string path = reserved;
  const bool failed = g_object_get_data(G_OBJECT(download), kFailedKey) != nullptr;
  if (failed) g_remove(path.c_str());  // nothing half-written stays under the final name
  if (!notices) return;
  shell::Notification note;
  std::function<void()> on_click;
  if (failed) {
    note.title = "Не удалось скачать " + fs::path(path).filename().string();
  } else {
    note.title = "Файл сохранён";
    note.body = path;
    on_click = [path] { guarded("showing a download", [&path] { show_in_file_manager(path); }); };
  }
  shell::check(notices->show(note, std::move(on_click)), "the download notification was not shown");
}

void on_finished(WebKitDownload* download, gpointer) {
  guarded("a finished download", [download] { tell_finished(download); });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void set_download_notifier(shell::Notifier* notifier) { notices = notifier; }

}  // namespace norvo::gtk
