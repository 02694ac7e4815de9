#include <nlohmann/json.hpp>

#include <norvo/identity.h>

#include <filesystem>

#include "app/app.h"
#include "core/files/atomic_file.h"
#include "core/web_assets.h"
#include "os/files.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

std::string json_literal(std::string_view value) {
  try {
    return nlohmann::json(std::string(value)).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"\"";
  }
}

}  // namespace

std::string compose_init_script(std::string_view base_url, std::string_view start_page,
                                std::string_view bridge_script) {
  std::string script;
  script.reserve(bridge_script.size() + 128);
  script += "window.__NORVO_BASE__ = ";
  script += json_literal(base_url);
  script += ";\nwindow.__NORVO_START__ = ";
  script += json_literal(start_page);
  script += ";\n";
  script += bridge_script;
  return script;
}

Status create_main_window(shell::App& app, bool minimized) {
  shell::WindowDescription description;
  description.label = std::string(kMainLabel);
  description.address = "index.html";
  description.title = std::string(identity::product_name);
  description.user_agent = std::string(identity::user_agent);
  description.init_script =
      compose_init_script(identity::base_url, identity::start_page_url, web::bridge_script);
  description.on_navigation = [&app](const url::Url& url) { return handle_navigation(app, url); };
  const auto unread = std::make_shared<UnreadSource>();
  description.on_page_load = [handle = app.handle(), trail = std::make_shared<PageTrail>(), unread, &app](
                                 const std::shared_ptr<shell::WebView>& webview, const url::Url& url,
                                 shell::PageLoad event) {
    unread_page_load(*unread, app, url, event);
    handle_page_load(process_watchdog(), handle, webview, url, event);
    follow_page_load(*trail, handle, webview, url, event);
  };
  auto recovery = std::make_shared<PageRecovery>();
  recovery->later = [handle = app.handle()](PageRecovery::Clock::duration delay, std::function<void()> task) {
    return spawn_timer(handle, delay, std::move(task));
  };
  description.on_page_gone = [recovery, unread, &app](const std::shared_ptr<shell::WebView>& webview) {
    unread_page_gone(*unread, app);
    handle_page_gone(recovery, webview);
  };
  description.on_title_changed = [unread, &app](const std::shared_ptr<shell::WebView>&, const url::Url& page,
                                                const std::string& title) {
    unread_from_title(*unread, app, page, title);
  };
  description.inner_size = {1200, 800};
  description.min_inner_size = {420, 500};
  description.visible = !minimized;

  auto window = app.create_window(std::move(description));
  if (!window) return window.error();
  std::weak_ptr<shell::Window> weak = *window;
  (*window)->on_window_event([weak, &app](shell::WindowEvent& event) {
    if (auto self = weak.lock()) handle_window_event(app, *self, event);
  });
  return {};
}

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  // Closing hides to the tray; the page keeps running, so notifications keep arriving. With
  // no tray icon on the desktop to come back from, the window is minimised instead.
  event.close_prevented = true;
  const bool to_tray = app.tray_shown();
  shell::check(to_tray ? window.hide() : window.minimize(), "the window could not be put away");
  explain_first_close(app, to_tray);
}

void explain_first_close(shell::App& app, bool to_tray) {
  const auto folder = app.app_data_dir();
  if (!folder) return;
  const auto marker = *folder / std::string(kCloseExplainedMarker);
  if (os::entry_type(marker, false) != os::EntryType::none) return;
  shell::Notification note;
  note.title = std::string(identity::product_name);
  note.body = to_tray ? "Norvo продолжает работать в области уведомлений"
                      : "Norvo продолжает работать: окно свёрнуто, значка в области уведомлений на этом рабочем столе нет";
  if (!shell::check(app.notifier().show(note, [handle = app.handle()] { handle.post(show_main_window); }),
                    "the first close was not explained")) {
    return;  // explained at a later close
  }
  shell::check(files::write_file_atomically(marker, "1", {.create_parents = true, .sync = {}}),
               "the first close's explanation was not remembered");
}

void show_main_window(shell::App& app) {
  const auto window = app.get_window(kMainLabel);
  if (!window) return;
  shell::check(window->unminimize(), "restoring the window");
  shell::check(window->show(), "showing the window");
  shell::check(window->set_focus(), "focusing the window");
  // Back in view (the tray, a notification's click, a second start): a start page waiting
  // for the site looks again now.
  check_site_now(app);
}

}  // namespace norvo::app
