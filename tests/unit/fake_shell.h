// A recording stand-in for the desktop shell, for testing the application's rules.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace norvo::testing {

// Every effect, in order, as text ("window main: show", "open https://...").
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeWebView : public shell::WebView {
 public:
  explicit FakeWebView(Journal& journal) : journal_(journal) {}
  shell::Status navigate(std::string_view address) override {
    journal_.add("navigate " + std::string(address));
    return shell::Status::success();
  }
  shell::Status evaluate_script(std::string_view script) override {
    journal_.add("eval " + std::string(script));
    return shell::Status::success();
  }

 private:
  Journal& journal_;
};

class FakeWindow : public shell::Window {
 public:
  FakeWindow(Journal& journal, shell::WindowDescription description)
      : journal_(journal), description(std::move(description)),
        view(std::make_shared<FakeWebView>(journal)) {}
  const std::string& label() const override { return description.label; }
  shell::Status unminimize() override { return act("unminimize"); }
  shell::Status show() override { return act("show"); }
  shell::Status hide() override { return act("hide"); }
  shell::Status set_focus() override { return act("focus"); }
  std::shared_ptr<shell::WebView> webview() override { return view; }
  void on_window_event(std::function<void(shell::WindowEvent&)> handler) override {
    event_handler = std::move(handler);
  }

  Journal& journal_;
  shell::WindowDescription description;
  std::shared_ptr<FakeWebView> view;
  std::function<void(shell::WindowEvent&)> event_handler;
  bool fail_operations = false;

 private:
  shell::Status act(const char* what) {
    journal_.add("window " + description.label + ": " + what);
    return fail_operations ? shell::Status::failure("refused") : shell::Status::success();
  }
};

class FakeCheckItem : public shell::CheckMenuItem {
 public:
  explicit FakeCheckItem(bool checked) : checked(checked) {}
  shell::Status set_checked(bool value) override {
    checked = value;
    return shell::Status::success();
  }
  bool checked;
};

class FakeMenu : public shell::Menu {
 public:
  std::shared_ptr<shell::CheckMenuItem> check_item(std::string_view id) override {
    auto it = checks.find(std::string(id));
    return it == checks.end() ? nullptr : it->second;
  }
  std::vector<shell::MenuEntry> entries;
  std::map<std::string, std::shared_ptr<FakeCheckItem>> checks;
};

class FakeAutostart : public shell::Autostart {
 public:
  explicit FakeAutostart(Journal& journal) : journal_(journal) {}
  state::Status enable() override {
    journal_.add("autostart enable");
    if (fail_enable) return state::StoreError::access_denied;
    enabled = true;
    return {};
  }
  state::Status disable() override {
    journal_.add("autostart disable");
    enabled = false;
    return {};
  }
  state::Result<bool> is_enabled() override {
    if (fail_query) return state::StoreError::other;
    return enabled;
  }
  bool enabled = false;
  bool fail_enable = false;
  bool fail_query = false;

 private:
  Journal& journal_;
};

class FakeOpener : public shell::Opener {
 public:
  explicit FakeOpener(Journal& journal) : journal_(journal) {}
  shell::Status open_url(std::string_view address) override {
    journal_.add("open " + std::string(address));
    return shell::Status::failure("no handler");  // callers must not depend on the outcome
  }

 private:
  Journal& journal_;
};

class FakeNotifier : public shell::Notifier {
 public:
  explicit FakeNotifier(Journal& journal) : journal_(journal) {}
  shell::Status show(const shell::Notification& n, std::function<void()> on_click) override {
    journal_.add("notify " + n.title + " | " + n.body);
    if (fail) return shell::Status::failure("Класс не зарегистрирован");
    clicks.push_back(std::move(on_click));
    return shell::Status::success();
  }
  bool fail = false;
  std::vector<std::function<void()>> clicks;

 private:
  Journal& journal_;
};

class FakeApp : public shell::App {
 public:
  FakeApp() : autostart_(journal), opener_(journal), notifier_(journal) {
    icon_ = shell::Image{1, 1, {0x72, 0x69, 0xef, 0xff}};
  }

  const std::vector<std::string>& args() const override { return arguments; }
  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }
  shell::Result<std::shared_ptr<shell::Window>> create_window(shell::WindowDescription d) override {
    if (fail_window) return shell::Result<std::shared_ptr<shell::Window>>::fail("no web engine");
    journal.add("create window " + d.label + (d.visible ? " visible" : " hidden"));
    auto window = std::make_shared<FakeWindow>(journal, std::move(d));
    windows[window->label()] = window;
    return shell::Result<std::shared_ptr<shell::Window>>::ok(window);
  }
  shell::Result<std::shared_ptr<shell::Menu>> create_menu(std::vector<shell::MenuEntry> entries) override {
    auto created = std::make_shared<FakeMenu>();
    for (const auto& e : entries) {
      if (e.kind == shell::MenuEntry::Kind::check) created->checks[e.id] = std::make_shared<FakeCheckItem>(e.checked);
    }
    created->entries = std::move(entries);
    menu = created;
    return shell::Result<std::shared_ptr<shell::Menu>>::ok(created);
  }
  shell::Status create_tray(shell::TrayDescription d) override {
    if (fail_tray) return shell::Status::failure("no notification area");
    journal.add("create tray " + d.id);
    tray = std::move(d);
    return shell::Status::success();
  }
  const std::optional<shell::Image>& default_window_icon() const override { return icon_; }
  std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }
  shell::Autostart& autostart() override { return autostart_; }
  shell::Opener& opener() override { return opener_; }
  shell::Notifier& notifier() override { return notifier_; }
  bool exit(int code) override {
    journal.add("exit " + std::to_string(code));
    return true;
  }

  std::shared_ptr<FakeWindow> main_window() {
    auto it = windows.find("main");
    return it == windows.end() ? nullptr : it->second;
  }
  void remove_icon() { icon_.reset(); }

  Journal journal;
  std::vector<std::string> arguments{"norvo"};
  std::optional<std::filesystem::path> data_dir;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::shared_ptr<FakeMenu> menu;
  std::optional<shell::TrayDescription> tray;
  bool fail_window = false;
  bool fail_tray = false;
  FakeAutostart autostart_;
  FakeOpener opener_;
  FakeNotifier notifier_;

 private:
  std::optional<shell::Image> icon_;
};

}  // namespace norvo::testing
