// The application over Win32: a message loop on the main thread, work from other threads
// through a message-only window, one instance per user through a named mutex.
#include <objbase.h>

#include <functional>
#include <memory>
#include <string>

#include "toast/com.h"
#include "toast/toast_notifier.h"
#include "core/autostart/registry_autostart.h"
#include "norvo/identity.h"
#include "dpi.h"
#include "icons.h"
#include "main_queue.h"
#include "message_window.h"
#include "registry_store.h"
#include "services.h"
#include "shell/diagnostics.h"
#include "single_instance.h"
#include "text.h"
#include "tray.h"
#include "win32_shell.h"
#include "window.h"

namespace norvo::win {
namespace {

// The program's .ico file as the icon list names it; an installation puts it beside the
// executable under this name.
std::string_view icon_file_name() {
  for (const std::string_view icon : identity::icons) {
    if (icon.ends_with(".ico")) return icon.substr(icon.find_last_of('/') + 1);
  }
  return {};
}

// Switches off WebView2's own pop-up UI, PDF UI and SmartScreen checks.
constexpr wchar_t kBrowserArguments[] = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The main thread's COM apartment: single-threaded, as the web engine and the shell's
// opener need it. Joined once; left when the application has let go of every COM object.
class ComApartment {
 public:
  ComApartment() = default;
  ~ComApartment() {
    if (joined_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  Status join() {
    if (joined_) return {};
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    joined_ = SUCCEEDED(hr);
    if (!joined_) return failure(winrt::system_message(hr));
    return {};
  }

 private:
  bool joined_ = false;
};

inline constexpr wchar_t kPowerWindowClass[] = L"NorvoPower";

// Hears the system's power broadcasts, which reach top-level windows only (a message-only one
// gets none): a hidden one of its own, whatever windows the application has.
class PowerWindow {
 public:
  explicit PowerWindow(std::function<void()> resumed) : resumed_(std::move(resumed)) {}
  ~PowerWindow() {
    if (window_) MessageWindow<PowerWindow>::forget(window_.get());
  }
  PowerWindow(const PowerWindow&) = delete;
  PowerWindow& operator=(const PowerWindow&) = delete;

  Status create() {
    if (!MessageWindow<PowerWindow>::register_class(kPowerWindowClass)) {
      return failure("the power window's class cannot be registered");
    }
    window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, kPowerWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this));
    if (!window_) return failure("the power window cannot be created (error " + std::to_string(GetLastError()) + ")");
    return {};
  }

 private:
  friend class MessageWindow<PowerWindow>;
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_POWERBROADCAST) return DefWindowProcW(window, message, wparam, lparam);
    // One resume is announced as "automatic" and, once the user is back, again as "suspend
    // resumed": it counts once, until the next suspend.
    if (wparam == PBT_APMSUSPEND) {
      resume_reported_ = false;
    } else if ((wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND) && !resume_reported_) {
      resume_reported_ = true;
      if (resumed_) resumed_();
    }
    return TRUE;
  }

  std::function<void()> resumed_;
  bool resume_reported_ = false;
  UniqueWindow window_;
};

class Win32App final : public shell::AppBase {
 public:
  Win32App(std::vector<std::string> args, const shell::Context& context) : AppBase(std::move(args), context) {}

  ~Win32App() override {
    detach();
    // Everything that holds COM objects or windows goes before the apartment and the queue.
    for (auto& window : native_windows_) {
      if (auto alive = window.lock()) alive->close();
    }
    for (auto& tray : native_trays_) {
      if (auto alive = tray.lock()) alive->close();
    }
    instance_.reset();
    queue_.reset();
  }

  const std::optional<shell::Image>& default_window_icon() const override { return icon_image_; }
  shell::Opener& opener() override { return opener_; }
  shell::Notifier& notifier() override { return *notifier_; }

 protected:
  Status open() override {
    // Before the first window of the process, the message-only ones included.
    set_process_dpi_awareness();
    // Failing to join is not fatal here: the engine says so itself when it needs COM.
    shell::check(com_.join(), "joining the main thread's COM apartment");
    // Toasts of an unpackaged program appear when its identifier is known to the system and
    // set on the process; without it they fail later with an error line of their own.
    shell::check(set_process_app_id(context().identifier), "setting the process's application identifier");
    shell::check(register_app_id(context().identifier, context().product_name,
                                 icon_beside_executable(icon_file_name())),
                 "registering the application identifier for notifications");
    auto queue = MainQueue::create();
    if (!queue) return queue.error();
    queue_ = std::move(*queue);
    // The default window icon, made once before any window exists.
    const SIZE large = large_icon_size();
    const SIZE small = small_icon_size();
    icon_large_ = load_app_icon(large.cx, large.cy);
    icon_small_ = load_app_icon(small.cx, small.cy);
    if (icon_large_) icon_image_ = image_from_icon(icon_large_.get());
    // Without it the program only misses the wake-up, which the page notices later itself.
    shell::check(power_.create(), "listening for the system's resume");
    return {};
  }

  Result<bool> claim_single_instance() override {
    const auto identifier = to_wide(context().identifier);
    if (!identifier || identifier->empty()) return failure("invalid application identifier");
    // Second starts arrive as WM_COPYDATA on this (the main) thread's message window.
    auto acquired = SingleInstance::acquire(*identifier, [this](const std::vector<std::string>& args,
                                                                const std::string& cwd) {
      second_instance(args, cwd);
    });
    if (!acquired) return false;  // handed over
    instance_ = std::move(acquired);
    return true;
  }

  std::unique_ptr<shell::Autostart> create_autostart(std::vector<std::string> launch_args) override {
    // The installed copy keeps the start-up entry pointing at itself, whichever copy made it.
    return std::make_unique<autostart::RegistryAutostart>(registry_, context().product_name, executable_path(),
                                                          std::move(launch_args),
                                                          is_installed_copy(context().identifier));
  }

  std::optional<os::FilePath> data_folder() override { return app_data_folder(context().identifier); }

  Result<std::shared_ptr<shell::WindowBase>> create_native_window(const shell::WindowDescription& description,
                                                                  std::vector<std::string> page_scripts) override {
    auto window = Win32Window::create(link(), description, {icon_large_.get(), icon_small_.get()},
                                      context().local_origin);
    if (!window) return window.error();
    WebEngineSettings settings;
    if (const auto folder = engine_data_folder(context().identifier)) settings.user_data_folder = folder->native();
    settings.browser_arguments = kBrowserArguments;
    settings.user_agent = description.user_agent;
    settings.page_scripts = std::move(page_scripts);
    settings.local_origin = context().local_origin;
    // Set-up waits here for the engine, handling messages meanwhile, so that an engine that
    // cannot start fails set-up with its own message instead of leaving an empty window.
    if (auto started = (*window)->start_engine(std::move(settings), web_engine_start_limit); !started) {
      (*window)->close();
      return started.error();
    }
    if (unread() > 0) (*window)->show_unread(unread());
    native_windows_.push_back(*window);
    return std::shared_ptr<shell::WindowBase>(*window);
  }

  Result<std::shared_ptr<shell::Tray>> create_native_tray(shell::TrayDescription description) override {
    auto tray = Win32Tray::create(std::move(description), *this);
    if (!tray) return tray.error();
    if (unread() > 0) (*tray)->show_unread(unread());
    native_trays_.push_back(*tray);
    return std::shared_ptr<shell::Tray>(*tray);
  }

  void native_show_unread(int count) override {
    for (auto& window : native_windows_) {
      if (auto alive = window.lock()) alive->show_unread(count);
    }
    for (auto& tray : native_trays_) {
      if (auto alive = tray.lock()) alive->show_unread(count);
    }
  }

  bool post_to_main(std::function<void()> task) override { return queue_ && queue_->post(std::move(task)); }

  void run_loop() override {
    // Set-up runs inside the loop, after anything posted before it.
    if (!post_to_main([this] { loop_ready(); })) return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void quit_loop() override { PostQuitMessage(0); }

 private:
  ComApartment com_;  // first in, last out
  RegistryStore registry_;
  UniqueIcon icon_large_;
  UniqueIcon icon_small_;
  std::optional<shell::Image> icon_image_;
  ShellOpener opener_;
  // Toasts for the application identifier, which open() makes known to the system.
  std::unique_ptr<shell::Notifier> notifier_ = make_toast_notifier(context().identifier);
  std::unique_ptr<MainQueue> queue_;
  std::unique_ptr<SingleInstance> instance_;
  PowerWindow power_{[this] { system_resumed(); }};
  std::vector<std::weak_ptr<Win32Window>> native_windows_;
  std::vector<std::weak_ptr<Win32Tray>> native_trays_;
};

}  // namespace

shell::Builder make_builder() {
  return shell::Builder([](const shell::Context& context) -> std::unique_ptr<shell::AppBase> {
    return std::make_unique<Win32App>(command_line_args(), context);
  });
}

}  // namespace norvo::win
