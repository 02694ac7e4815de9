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

// Starts creating the engine as a child of `parent`. `done` runs once, on the UI thread, with
// the engine or an error whose message says what is missing (no runtime installed included).
void create_web_engine(HWND parent, WebEngineSettings settings, WebEngineEvents events,
                       std::function<void(Result<std::unique_ptr<WebEngine>>)> done);

}  // namespace norvo::win
