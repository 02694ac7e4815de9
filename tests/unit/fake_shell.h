// A recording platform under the shared shell layer, for testing the application's rules and
// the layer itself: every native effect is journalled instead of done.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "norvo/identity.h"
#include "shell/app_base.h"

namespace norvo::testing {

// Every effect, in order, as text ("window main: show", "open https://...").
class Journal {
 public:
  void add(std::string entry) {
    if (echo) echo->add(entry);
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
  Journal* echo = nullptr;  // also receives every entry (outlives an application under test)

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeWebView : public shell::WebView {
 public:
  explicit FakeWebView(Journal& journal) : journal_(journal) {}
  ~FakeWebView() override {
    if (released_on) *released_on = std::this_thread::get_id();
  }
  Status navigate(std::string_view address) override {
    journal_.add("navigate " + std::string(address));
    shown = std::string(address);
    return {};
  }
  Status evaluate_script(std::string_view script) override {
    journal_.add("eval " + std::string(script));
    return {};
  }
  std::string address() const override { return shown; }

  std::string shown;
  std::shared_ptr<std::thread::id> released_on;  // set: records the thread that destroys it

 private:
  Journal& journal_;
};

class FakeWindow : public shell::WindowBase {
 public:
  FakeWindow(std::shared_ptr<shell::detail::AppLink> link, Journal& journal,
             shell::WindowDescription description, std::vector<std::string> scripts)
      : WindowBase(std::move(link), std::move(description)),
        journal_(journal),
        page_scripts(std::move(scripts)),
        view(std::make_shared<FakeWebView>(journal)) {
    set_webview(view);
  }

  // What the platform would report.
  bool request_close() { return close_requested(); }
  void report_change() { changed(); }
  shell::Reply message(std::string_view json, std::string_view shown_address) {
    return page_message(json, shown_address);
  }
  void report_page_gone() { page_gone(); }
  void report_session_end() { session_ending(); }

  // window_state::Window
  std::optional<window_state::Size> inner_size() const override { return size; }
  std::optional<window_state::Position> outer_position() const override { return position; }
  std::optional<bool> is_maximized() const override { return false; }
  std::optional<bool> is_minimized() const override { return false; }
  std::optional<bool> is_decorated() const override { return true; }
  std::optional<bool> is_fullscreen() const override { return false; }
  std::vector<window_state::MonitorRect> monitors() const override { return {{0, 0, 1920, 1080}}; }
  bool set_decorations(bool) override { return true; }
  bool set_position(window_state::Position p) override {
    position = p;
    return true;
  }
  bool set_inner_size(window_state::Size s) override {
    size = s;
    return true;
  }
  bool maximize() override { return true; }
  bool set_fullscreen(bool) override { return true; }

  Journal& journal_;
  std::vector<std::string> page_scripts;
  std::shared_ptr<FakeWebView> view;
  bool fail_operations = false;
  std::string opened_address;
  window_state::Size size{1200, 800};
  window_state::Position position{10, 20};

 protected:
  void native_unminimize() override { act("unminimize"); }
  void native_minimize() override { act("minimize"); }
  void native_show() override { act("show"); }
  void native_hide() override { act("hide"); }
  void native_focus() override { act("focus"); }
  bool native_alive() const override { return true; }
  void open(const std::string& address, bool) override {
    opened_address = address;
    view->shown = address;
  }

 private:
  void act(const char* what) { journal_.add("window " + label() + ": " + what); }
};

class FakeTray : public shell::Tray {
 public:
  explicit FakeTray(shell::TrayDescription d) : description(std::move(d)) {
    for (const auto& e : description.menu) {
      if (e.kind == shell::MenuEntry::Kind::check) checks[e.id] = e.checked;
    }
  }
  Status set_checked(std::string_view id, bool value) override {
    const auto it = checks.find(std::string(id));
    if (it == checks.end()) return failure("no such entry");
    it->second = value;
    return {};
  }
  bool shown() const override { return on_desktop; }
  shell::TrayDescription description;
  bool on_desktop = true;
  std::map<std::string, bool> checks;
};

class FakeAutostart : public shell::Autostart {
 public:
  explicit FakeAutostart(Journal& journal) : journal_(journal) {}
  Status enable() override {
    journal_.add("autostart enable");
    if (fail_enable) return failure(ErrorKind::access_denied);
    enabled = true;
    return {};
  }
  Status disable() override {
    journal_.add("autostart disable");
    enabled = false;
    return {};
  }
  Result<bool> is_enabled() override {
    if (fail_query) return failure(ErrorKind::failed);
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
  Status open_url(const policy::ExternalTarget& target) override {
    journal_.add("open " + target.href());
    return failure("no handler");  // callers must not depend on the outcome
  }

 private:
  Journal& journal_;
};

class FakeNotifier : public shell::Notifier {
 public:
  explicit FakeNotifier(Journal& journal) : journal_(journal) {}
  Status show(const shell::Notification& n, std::function<void()> on_click) override {
    journal_.add("notify " + n.title + " | " + n.body);
    if (fail) return failure("Класс не зарегистрирован");
    clicks.push_back(std::move(on_click));
    return {};
  }
  bool fail = false;
  std::vector<std::function<void()>> clicks;

 private:
  Journal& journal_;
};

inline shell::Context fake_context() {
  return {std::string(identity::identifier), std::string(identity::product_name),
          std::string(identity::version), std::string(identity::local_origin)};
}

class FakeApp : public shell::AppBase {
 public:
  // `bare`: no services yet, for a builder to register them.
  explicit FakeApp(std::vector<std::string> args = {"norvo"}, bool bare = false)
      : AppBase(std::move(args), fake_context()), opener_(journal), notifier_(journal) {
    icon_ = shell::Image{1, 1, {0x72, 0x69, 0xef, 0xff}};
    if (!bare) use_autostart({"--minimized"});
    journal.clear();
  }
  ~FakeApp() override { detach(); }

  const std::optional<shell::Image>& default_window_icon() const override { return icon_; }
  shell::Opener& opener() override { return opener_; }
  shell::Notifier& notifier() override { return notifier_; }

  std::shared_ptr<FakeWindow> main_window() {
    auto it = windows.find("main");
    return it == windows.end() ? nullptr : it->second;
  }
  FakeAutostart& fake_autostart() { return *autostart_; }
  void remove_icon() { icon_.reset(); }
  void choose(std::string_view item) { tray->description.on_menu(*this, *tray, item); }
  using AppBase::use_command_handler;
  using AppBase::use_window_state;

  // Runs what was queued to the main thread, in order, including what those tasks queue.
  void run_posted() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(posted_mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }

  Journal journal;
  std::optional<std::filesystem::path> data_dir;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::shared_ptr<FakeTray> tray;
  bool fail_open = false;
  bool fail_window = false;
  bool fail_tray = false;
  bool tray_on_desktop = true;  // the tray icon the platform creates is shown on the desktop
  bool second_start = false;  // the single-instance service finds a running instance
  FakeOpener opener_;
  FakeNotifier notifier_;

 protected:
  Status open() override {
    journal.add("open");
    return fail_open ? Status(failure("no display")) : Status{};
  }
  Result<bool> claim_single_instance() override {
    journal.add(second_start ? "single-instance: handed over" : "single-instance");
    return !second_start;
  }
  std::unique_ptr<shell::Autostart> create_autostart(std::vector<std::string> launch_args) override {
    std::string entry = "autostart";
    for (const auto& a : launch_args) entry += " " + a;
    journal.add(entry);
    auto created = std::make_unique<FakeAutostart>(journal);
    autostart_ = created.get();
    return created;
  }
  Status ready() override {
    journal.add("ready");
    return {};
  }
  std::optional<os::FilePath> data_folder() override { return data_dir; }
  Result<std::shared_ptr<shell::WindowBase>> create_native_window(
      const shell::WindowDescription& d, std::vector<std::string> scripts) override {
    if (fail_window) return failure("no web engine");
    journal.add("create window " + d.label + (d.visible ? " visible" : " hidden"));
    auto window = std::make_shared<FakeWindow>(link(), journal, d, std::move(scripts));
    windows[window->label()] = window;
    return std::shared_ptr<shell::WindowBase>(window);
  }
  Result<std::shared_ptr<shell::Tray>> create_native_tray(shell::TrayDescription d) override {
    if (fail_tray) return failure("no notification area");
    journal.add("create tray " + d.id);
    tray = std::make_shared<FakeTray>(std::move(d));
    tray->on_desktop = tray_on_desktop;
    return std::shared_ptr<shell::Tray>(tray);
  }
  bool post_to_main(std::function<void()> task) override {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
    return true;
  }
  void run_loop() override {
    journal.add("run");
    quit_ = false;
    loop_ready();
    while (!quit_) {
      {
        std::lock_guard lock(posted_mutex_);
        if (posted_.empty()) break;
      }
      run_posted();
    }
  }
  void quit_loop() override {
    journal.add("quit");
    quit_ = true;
  }

 private:
  FakeAutostart* autostart_ = nullptr;
  std::optional<shell::Image> icon_;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
};

}  // namespace norvo::testing
