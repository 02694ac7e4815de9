// Files a site offers for download: saved in the user's Downloads folder under a name that
// takes nothing's place, the page staying where it is; a notification says where it went.
#include <libnotify/notify.h>

#include <filesystem>
#include <string>

#include "core/files/download_name.h"
#include "guarded.h"
#include "internal.h"
#include "norvo/identity.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;

fs::path downloads_folder() {
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
  return fs::path(g_get_home_dir()) / "Downloads";
}

void decide_destination(WebKitDownload* download, const gchar* suggested) {
  const fs::path folder = downloads_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string name = files::download_name(suggested ? suggested : "");
  for (unsigned n = 1; n < 1000; ++n) {
    const fs::path candidate = folder / files::numbered_name(name, n);
    if (fs::exists(fs::symlink_status(candidate, ec))) continue;
    GCharPtr uri(g_filename_to_uri(candidate.c_str(), nullptr, nullptr));
    if (!uri) break;
    // Never over an existing file: one made meanwhile fails the download instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return;
  }
  webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const bool decided = guarded("a download's destination", false, [download, suggested] {
    decide_destination(download, suggested);
    return true;
  });
  if (!decided) webkit_download_cancel(download);
  return TRUE;
}

void tell_finished(WebKitDownload* download) {
  const char* uri = webkit_download_get_destination(download);
  GCharPtr path(uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
  if (!path || !notify_is_initted()) return;
  NotifyNotification* note = notify_notification_new("Файл сохранён", path.get(), nullptr);
  notify_notification_set_hint(note, "desktop-entry", g_variant_new_string(std::string(identity::identifier).c_str()));
  GErrorHolder error;
  if (!notify_notification_show(note, error.out())) {
    shell::report_failure("the download's notification", failure(error.message()));
  }
  g_object_unref(note);
}

void on_finished(WebKitDownload* download, gpointer) {
  guarded("a finished download", [download] { tell_finished(download); });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace norvo::gtk
