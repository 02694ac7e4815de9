// Finding a WebView2 Runtime and asking it for an environment.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "abi.h"
#include "core/result.h"
#include "win_handle.h"

namespace norvo::win::webview2 {

using UniqueModule = UniqueHandle<HMODULE, &FreeLibrary>;

// The library the environment comes from. It must stay loaded while any object it made is
// alive, so whoever holds those objects holds this too. Even then the runtime may still be
// winding down on threads of its own: the library is unloaded only when its DllCanUnloadNow
// says so, and otherwise stays for the rest of the process.
struct RuntimeLibrary {
  enum class Kind { loader, engine };
  Kind kind = Kind::engine;
  bool fixed_version = false;  // an engine library from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
  UniqueModule module;
  FARPROC create = nullptr;  // the library's creation entry

  RuntimeLibrary() = default;
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
  ~RuntimeLibrary();
};

inline constexpr const char* missing_runtime_message =
    "the WebView2 Runtime is missing: install the Microsoft Edge WebView2 Runtime";

// WebView2Loader.dll when one lies beside the executable (it finds the runtime and reads the
// WEBVIEW2_* variables itself); otherwise what it would find, as the system's loader does:
// the runtime in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (relative to the executable's folder
// unless absolute) when that is set, else the installed runtimes in the documented order
// (installed_runtime.h; WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1 reverses the channels).
// missing_runtime_message when there is none.
Result<std::shared_ptr<RuntimeLibrary>> load_runtime();

// The runtime's refusal `hr` of `what` ("could not create its environment"), with the cause
// the runtime documents for the code where it has one, and the code itself:
//   E_ACCESSDENIED: the user data folder cannot be written (access_denied);
//   HRESULT_FROM_WIN32(ERROR_INVALID_STATE): the folder is in use by the runtime with other
//   options, from another program or an earlier start still running;
//   HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no runtime (not_found).
Error runtime_error(std::string_view what, HRESULT hr);

// Asks the library for an environment; `handler` is called later, on this thread. Through the
// engine library, WEBVIEW2_USER_DATA_FOLDER and WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, when
// set, take the place of the folder and the options' arguments, as with the loader. Fails,
// without calling the handler, when the runtime refuses at once; the error names the code.
Status start_environment(const RuntimeLibrary& library, const std::wstring& user_data_folder,
                         ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace norvo::win::webview2
