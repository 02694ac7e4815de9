// Finding a WebView2 Runtime and asking it for an environment.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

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
  UniqueModule module;
  FARPROC create = nullptr;  // the library's creation entry

  RuntimeLibrary() = default;
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
  ~RuntimeLibrary();
};

inline constexpr const char* missing_runtime_message =
    "the WebView2 Runtime is missing: install the Microsoft Edge WebView2 Runtime";

// WebView2Loader.dll when one lies beside the executable, otherwise the engine library of the
// installed runtime (registry records, see installed_runtime.h); missing_runtime_message
// when there is neither.
Result<std::shared_ptr<RuntimeLibrary>> load_runtime();

// Asks the library for an environment; `handler` is called later, on this thread. Fails,
// without calling it, when the runtime refuses at once.
Status start_environment(const RuntimeLibrary& library, const std::wstring& user_data_folder,
                         ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace norvo::win::webview2
