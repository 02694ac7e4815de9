// The main window: a top-level Win32 window whose client area is the web engine, the
// geometry the window-state store reads and restores, and the web view the application sees.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message_window.h"
#include "popup_window.h"
#include "shell/app_base.h"
#include "shell/webview_base.h"
#include "taskbar.h"
#include "web_engine.h"
#include "win_handle.h"

namespace norvo::win {

inline constexpr wchar_t window_class_name[] = L"NorvoWindow";

// The web view over the window's engine. Until the engine exists the calls wait here.
class Win32WebView final : public shell::WebViewBase {
 public:
  Win32WebView(std::shared_ptr<shell::detail::AppLink> link, std::string local_origin)
      : WebViewBase(std::move(link), std::move(local_origin)) {}
  std::string address() const override;

  // Main thread. The engine stays owned by the window.
  void attach(WebEngine* engine);
  // The engine ended: calls wait for the next one, and until that one shows a document the
  // address is the one the lost engine showed.
  void lose_engine();

 protected:
  void native_navigate(const std::string& address) override;
  void native_evaluate(const std::string& script) override;
  void native_detach() override;

 private:
  enum class Op { navigate, script };
  void run(Op op, const std::string& text);

  WebEngine* engine_ = nullptr;  // main thread only
  std::string last_address_;      // what a lost engine showed
  std::vector<std::pair<Op, std::string>> waiting_;
};

class Win32Window final : public shell::WindowBase {
 public:
  struct Icons {
    HICON large = nullptr;  // both owned by the application and outliving the window
    HICON small = nullptr;
  };
  // Builds the window on the main thread, hidden, sized for its monitor's DPI.
  static Result<std::shared_ptr<Win32Window>> create(std::shared_ptr<shell::detail::AppLink> link,
                                                     const shell::WindowDescription& description,
                                                     Icons icons, std::string local_origin);
  ~Win32Window() override;

  // Starts the web engine in the window and waits, handling messages, until it is ready or
  // has failed, at most `limit`. Main thread.
  Status start_engine(WebEngineSettings settings, std::chrono::milliseconds limit);
  // The engine, then the native window. Main thread; later calls do nothing.
  void close();

  HWND hwnd() const { return hwnd_.get(); }
  UINT dpi() const;
  // The unread count on the taskbar button (0: none). Main thread.
  void show_unread(int count);

  // window_state::Window, in physical pixels
  std::optional<window_state::Size> inner_size() const override;
  std::optional<window_state::Position> outer_position() const override;
  std::optional<bool> is_maximized() const override;
  std::optional<bool> is_minimized() const override;
  std::optional<bool> is_decorated() const override;
  std::optional<bool> is_fullscreen() const override;
  std::vector<window_state::MonitorRect> monitors() const override;
  window_state::Size frame_size() const override;
  bool set_decorations(bool decorated) override;
  bool set_position(window_state::Position position) override;
  bool set_inner_size(window_state::Size size) override;
  bool maximize() override;
  bool set_fullscreen(bool fullscreen) override;
  window_state::Size minimum_size() const override;

 protected:
  void native_unminimize() override;
  void native_minimize() override;
  void native_show() override;
  void native_hide() override;
  void native_focus() override;
  void engine_visibility(bool visible) override;
  bool native_alive() const override { return static_cast<bool>(hwnd_); }
  void open(const std::string& address, bool visible) override;

 private:
  Win32Window(std::shared_ptr<shell::detail::AppLink> link, const shell::WindowDescription& description)
      : WindowBase(std::move(link), description) {}
  Status build(Icons icons, std::string local_origin);
  friend class MessageWindow<Win32Window>;
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  WebEngineEvents engine_events();
  void attach_engine(std::unique_ptr<WebEngine> engine);
  // After the engine's own end: a new engine in its place, then the page loaded again the
  // way a lost page is. Failed starts are tried again a few times.
  void restart_engine();
  void fit_engine();
  // A window for a pop-up of the page's; its navigations pass this window's policy.
  std::shared_ptr<PopupHost> open_popup(const PopupRequest& request);
  // Every pop-up closes with its view: none outlives the engine it came from.
  void close_popups();
  SIZE logical_to_outer(double width, double height) const;

  std::shared_ptr<Win32WebView> view_;
  std::unique_ptr<WebEngine> engine_;  // destroyed before the window it lives in
  std::vector<std::shared_ptr<PopupWindow>> popups_;  // closed before the engine
  WebEngineSettings engine_settings_;  // kept for a restart
  int restarts_failed_ = 0;
  bool maximize_when_shown_ = false;   // a maximize asked of the hidden window
  bool fullscreen_ = false;
  LONG_PTR style_before_fullscreen_ = 0;
  WINDOWPLACEMENT placement_before_fullscreen_{};
  std::unique_ptr<TaskbarOverlay> overlay_;  // before the window it draws on
  UniqueWindow hwnd_;
};

// Handles messages on this thread until `done` says so or `limit` passes; false when the
// time ran out or the loop was asked to end meanwhile (that request is kept for the loop).
[[nodiscard]] bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace norvo::win
