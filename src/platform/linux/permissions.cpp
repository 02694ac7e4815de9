/*
 * Decides the engine's permission requests for the microphone, camera, notifications and location.
 * A request from a document outside the site's origin is denied without a question. When the kept
 * answers already settle a request, they decide it. Otherwise a modal question is shown, and its
 * response resolves the request later through a heap-allocated Pending that holds its own
 * reference to the request. Answers are loaded from a JSON object file when the set is built and
 * rewritten after each kept answer. A file-scope pointer names the current set; dialog responses
 * and the tray's forget go through it.
 */
#include "permissions.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "core/files/atomic_file.h"
#include "core/url/url.h"
#include "gobject_ptr.h"
#include "shell/diagnostics.h"

namespace norvo::gtk {
namespace {

// Null until set_site_permissions is called. A dialog response compares its own set against this
// pointer, so an answer that arrives after the set was replaced is not recorded.
Permissions* current = nullptr;

// The kinds are the keys used in answers_ and in the file.
struct Ask {
  std::vector<std::string> kinds;  // every one must be allowed for the request to be
  std::string question;            // after "Разрешить <site> "
};

// A media request for neither audio nor video, or any other request type, gives nullopt, so handle
// returns false and the engine decides.
std::optional<Ask> what_is_asked(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return Ask{{"microphone", "camera"}, "доступ к микрофону и камере?"};
    if (video) return Ask{{"camera"}, "доступ к камере?"};
    if (audio) return Ask{{"microphone"}, "доступ к микрофону?"};
    return std::nullopt;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return Ask{{"notifications"}, "показывать уведомления?"};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return Ask{{"geolocation"}, "доступ к вашему местоположению?"};
  }
  return std::nullopt;
}

// A null or unparseable address gives an empty origin.
std::string origin_of(const char* address) {
  const auto parsed = url::parse(address ? address : "");
  return parsed ? parsed->origin() : std::string();
}

// Owned by the dialog's response handler, which deletes it. The added reference keeps the request
// alive until the user answers.
struct Pending {
  Permissions* permissions;
  GObjectPtr<WebKitPermissionRequest> request;
  std::vector<std::string> kinds;
};

}  // namespace

Permissions* site_permissions() { return current; }

// Does nothing until a set has been registered.
void SitePermissionAnswers::forget() {
  if (current) current->forget();
}
void set_site_permissions(Permissions* permissions) { current = permissions; }

// If the path is empty, the file cannot be read or it holds no JSON object, answers_ stays empty.
// Non-boolean values are skipped, so {"camera": true, "x": 1} loads only camera.
Permissions::Permissions(std::string site_origin, std::string site_host, std::filesystem::path file)
    : site_origin_(std::move(site_origin)), site_host_(std::move(site_host)), file_(std::move(file)) {
  gchar* text = nullptr;
  gsize length = 0;
  if (file_.empty() || !g_file_get_contents(file_.c_str(), &text, &length, nullptr)) return;
  GCharPtr owned(text);
  // With exceptions off, bad JSON yields a discarded value rather than throwing, and the is_object
  // check below rejects it.
  const auto json = nlohmann::json::parse(std::string_view(text, length), nullptr, false);
  if (!json.is_object()) return;  // unreadable: asked again, as on a first start
  for (const auto& [kind, allowed] : json.items()) {
    if (allowed.is_boolean()) answers_[kind] = allowed.get<bool>();
  }
}

bool Permissions::handle(GtkWindow* parent, WebKitWebView* view, WebKitPermissionRequest* request) {
  const auto ask = what_is_asked(request);
  if (!ask) return false;
  // The engine names no origin for a request; it comes from the document shown, or from a
  // frame that document delegated the permission to.
  if (origin_of(webkit_web_view_get_uri(view)) != site_origin_) {
    webkit_permission_request_deny(request);
    return true;
  }
  // A request is decided without asking when every kind has an answer, or when any known answer is
  // a refusal. Example: for microphone and camera with microphone=false and camera unknown, it is
  // denied at once. With microphone=true and camera unknown, the user is asked, and the reply is
  // stored for both kinds.
  bool all_known = true;
  bool all_allowed = true;
  for (const auto& kind : ask->kinds) {
    const auto it = answers_.find(kind);
    if (it == answers_.end()) all_known = false;
    else all_allowed = all_allowed && it->second;
  }
  if (all_known || !all_allowed) {
    if (all_allowed) webkit_permission_request_allow(request);
    else webkit_permission_request_deny(request);
    return true;
  }

  const std::string question = "Разрешить " + site_host_ + " " + ask->question;
  // The dialog is modal and destroyed with its parent. Its default response is the refusal.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Norvo — разрешение");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Запретить", GTK_RESPONSE_REJECT, "Разрешить", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // The request stays pending after handle returns true; only the response handler allows or
  // denies it.
  auto* pending = new Pending{this, GObjectPtr<WebKitPermissionRequest>::ref(request), ask->kinds};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     // Taking ownership here frees Pending whatever the response was.
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     const bool allowed = response == GTK_RESPONSE_ACCEPT;
                     // Closing the question answers this request only; the next one asks again.
                     const bool keep = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
                     if (allowed) webkit_permission_request_allow(p->request.get());
                     else webkit_permission_request_deny(p->request.get());
                     // The request itself is still answered even when the set is no longer
                     // current; only the recording is skipped.
                     if (current == p->permissions) p->permissions->answer(p->kinds, allowed, keep);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
  return true;
}

// When keep is false, stored answers are left untouched. Otherwise every kind of the request gets
// the same answer, and the whole map is saved.
void Permissions::answer(const std::vector<std::string>& kinds, bool allowed, bool keep) {
  if (!keep) return;
  for (const auto& kind : kinds) answers_[kind] = allowed;
  save();
}

// The memory is cleared first, so this session asks again even if the file cannot be removed. A
// missing file sets no error.
void Permissions::forget() {
  answers_.clear();
  if (file_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(file_, ec);
  if (ec) shell::report_failure("the kept permissions were not removed", failure(ec.message()));
}

// Writes every kind as a JSON object with two-space indent and a trailing newline, creating parent
// directories. If writing fails, the answers are still kept in memory.
void Permissions::save() const {
  if (file_.empty()) return;
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [kind, allowed] : answers_) json[kind] = allowed;
  shell::check(files::write_file_atomically(file_, json.dump(2) + "\n", {.create_parents = true}),
               "the permissions were not kept");
}

}  // namespace norvo::gtk
