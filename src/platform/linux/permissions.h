// What a page may use beyond the page itself (microphone, camera, notifications, location):
// the site's pages ask the user once per kind and the answer is kept; any other origin is
// refused without a question. Other kinds of request get the engine's own answer.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace norvo::gtk {

class Permissions {
 public:
  // `site_host` names the site in the question; `file` keeps the answers ("" keeps none).
  Permissions(std::string site_origin, std::string site_host, std::filesystem::path file);

  // Handles one request of `view` shown in `parent`; false leaves it to the engine.
  bool handle(GtkWindow* parent, WebKitWebView* view, WebKitPermissionRequest* request);
  // Forgets every kept answer: the next request of each kind asks again.
  void forget();

 private:
  void answer(const std::vector<std::string>& kinds, bool allowed, bool keep);
  void save() const;

  std::string site_origin_;
  std::string site_host_;
  std::filesystem::path file_;
  std::map<std::string, bool> answers_;  // kind -> allowed
};

// The answers of the main window's site, for the tray's "forget" entry.
class SitePermissionAnswers final : public shell::PermissionAnswers {
 public:
  void forget() override;
};

// The process's one set of answers for the site's pages (null until the main window exists).
Permissions* site_permissions();
void set_site_permissions(Permissions* permissions);

}  // namespace norvo::gtk
