// The web engine inside a Win32 window: what the window gives it and what it reports back.
// The Win32 shell is written against this; the WebView2 implementation lives in webview2/.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/shell.h"

namespace norvo::win {

class PopupHost;

// A pop-up the page asked for: its address ("" or about:blank when the page fills it itself)
// and the size of its page area in logical pixels, when the page named one (0 otherwise).
struct PopupRequest {
  std::string address;
  UINT32 width = 0;
  UINT32 height = 0;
};

struct WebEngineSettings {
  std::wstring user_data_folder;   // the engine's profile (local application data)
  std::wstring browser_arguments;  // extra command-line switches for the engine
  std::string user_agent;
  // Run at the start of every top-frame document, in order (the channel's own shim first).
  std::vector<std::string> page_scripts;
  // Requests to this origin ("http://norvo.localhost") are answered from the built-in files.
  std::string local_origin;
};

// Every callback runs on the UI thread.
struct WebEngineEvents {
  // The main frame is about to navigate; false cancels.
  std::function<bool(const std::string& address)> navigation_starting;
  std::function<void(shell::PageLoad event, const std::string& address)> page_load;
  // The main frame's document title changed; `address` is the document that has it.
  std::function<void(const std::string& address, const std::string& title)> title_changed;
  // A message on the command channel; `shown_address` is the engine-reported source.
  std::function<shell::Reply(const std::string& message_json, const std::string& shown_address)> message;
  // The engine's page (renderer) process ended; the engine loads nothing by itself.
  std::function<void()> page_gone;
  // The engine itself ended (its browser process): this engine is of no further use and a
  // new one has to be made. Delivered once.
  std::function<void()> engine_gone;
  // A pop-up that passed the gesture rule and the policy: the shell makes a window for it and
  // hands it back (null: none could be made). Without this callback pop-ups open nothing.
  std::function<std::shared_ptr<PopupHost>(const PopupRequest& request)> open_popup;
  // The page asked to close its window (window.close() in a pop-up).
  std::function<void()> close_requested;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // UI thread only.
  virtual void navigate(const std::string& address) = 0;
  virtual void execute_script(const std::string& script) = 0;
  virtual std::string address() const = 0;  // the document shown now; "" when none
  virtual void set_bounds(const RECT& bounds) = 0;
  // Hidden: the engine is made invisible and asked to use little memory; shown: undone.
  virtual void set_visible(bool visible) = 0;
  // Minimised: the engine is made invisible (rendering and timers throttled) but keeps its
  // memory; restored: visible again unless hidden.
  virtual void set_minimized(bool /*minimized*/) {}
  // The keyboard into the page (the window itself has the focus).
  virtual void focus() = 0;
};

// A window the shell made for a pop-up. The engine makes the pop-up's web view in it and
// hands it over; from then on the window owns it, as the main window owns its engine. The
// engine keeps only a weak reference while the view is being made: a window closed meanwhile
// gets none.
class PopupHost {
 public:
  virtual ~PopupHost() = default;
  virtual HWND hwnd() const = 0;
  // The pop-up's own events (its navigations, title, close request, loads, the engine's end).
  // It has no command channel: `message` is not used.
  virtual WebEngineEvents events() = 0;
  // The web view is in place and about to load the page: the window shows it.
  virtual void attach(std::unique_ptr<WebEngine> engine) = 0;
  // The web view could not be made: the window goes without having been shown.
  virtual void abandon() = 0;
};

// Starts creating the engine as a child of `parent`. `done` runs once, on the UI thread, with
// the engine or an error whose message says what is missing (no runtime installed included).
void create_web_engine(HWND parent, WebEngineSettings settings, WebEngineEvents events,
                       std::function<void(Result<std::unique_ptr<WebEngine>>)> done);

}  // namespace norvo::win
