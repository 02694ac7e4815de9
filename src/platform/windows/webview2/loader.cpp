/*
 * Loads a WebView2 library and starts an environment through it. load_runtime tries, in order, a
 * WebView2Loader.dll beside the executable, then the folder named by
 * WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, then each runtime from installed_runtimes. It records in
 * RuntimeLibrary the module, its create entry and which kind of library it is. start_environment
 * calls that entry with the argument list its kind needs, and runtime_error turns a failing
 * HRESULT into an Error. The RuntimeLibrary destructor lets the module be unloaded only when the
 * module itself says it can be.
 */
#include "loader.h"

#include <shlobj.h>

#include <cstdio>
#include <string_view>

#include "installed_runtime.h"
#include "known_folders.h"
#include "registry_store.h"
#include "text.h"

namespace norvo::win::webview2 {
namespace {

// WebView2Loader.dll's documented entry.
using LoaderCreate = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The engine library's own entry, as loaders call it: (check for a running instance,
// runtime kind: 0 installed, user data folder, options, handler).
using EngineCreate = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // When the path was cut off, GetModuleFileNameW returns the buffer size, so the buffer
    // doubles, from 260 to 520 and on, until the result fits.
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto cut = path.find_last_of(L"\\/");
  // Empty when the path has no separator; callers treat that as no folder.
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// GetProcAddress gives a generic function pointer; the entry's type is known by its name.
template <typename F>
F entry(FARPROC address) {
  // The cast goes through void* to turn one function pointer type into another.
  return reinterpret_cast<F>(reinterpret_cast<void*>(address));
}

PCWSTR or_null(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

// An environment variable's value; empty when it is not set.
std::wstring variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    // When the buffer is too small, the call returns the size needed including the terminator. A
    // 300-character value gives 301, the buffer grows to 301, and the next call returns 300.
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // An unset variable and an empty one both come back empty.
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = to_utf8(path);
  // Freed whether or not the call succeeded; a null path is also passed here.
  CoTaskMemFree(path);
  return out;
}

bool load_engine(RuntimeLibrary& library, const std::wstring& folder) {
  const auto relative = to_wide(engine_library);
  if (!relative) return false;
  // The engine library lies below the runtime folder, as
  // folder\EBWebView\x64\EmbeddedBrowserWebView.dll.
  const std::wstring path = folder + L"\\" + *relative;
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own folder the first place searched for its
  // dependencies.
  library.module = UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!library.module) return false;
  library.create = GetProcAddress(library.module.get(), "CreateWebViewEnvironmentWithOptionsInternal");
  if (library.create) {
    library.kind = RuntimeLibrary::Kind::engine;
    return true;
  }
  // A module without the entry is unloaded, so a failed attempt leaves library without a module
  // and the next folder can be tried.
  library.module.reset();
  return false;
}

}  // namespace

Error runtime_error(std::string_view what, HRESULT hr) {
  char code[16];
  // Eight hex digits, so E_ACCESSDENIED prints as 0x80070005.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message = "the WebView2 Runtime ";
  message += what;
  ErrorKind kind = ErrorKind::failed;
  if (hr == E_ACCESSDENIED) {
    message += ": its user data folder cannot be written";
    kind = ErrorKind::access_denied;
  } else if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
    message += ": its user data folder is in use with other options (another copy of the program still running?)";
  } else if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    message += ": the runtime was not found";
    kind = ErrorKind::not_found;
  }
  message += " (";
  message += code;
  message += ")";
  return failure(std::move(message), kind);
}

RuntimeLibrary::~RuntimeLibrary() {
  if (!module || !create) return;  // never started anything
  using CanUnload = HRESULT(STDMETHODCALLTYPE*)();
  const auto can_unload = entry<CanUnload>(GetProcAddress(module.get(), "DllCanUnloadNow"));
  // DllCanUnloadNow must answer S_OK before the module may go. Otherwise release() takes the
  // handle out of module, so its destructor does not unload code that objects it created may still
  // run.
  if (!can_unload || can_unload() != S_OK) module.release();
}

Result<std::shared_ptr<RuntimeLibrary>> load_runtime() {
  auto library = std::make_shared<RuntimeLibrary>();

  // A loader shipped beside the program wins; it finds the runtime itself.
  if (const std::wstring folder = executable_folder(); !folder.empty()) {
    const std::wstring path = folder + L"\\WebView2Loader.dll";
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // The file is checked for first, so a missing loader falls through quietly to the other
      // ways.
      library->module = UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
      if (library->module) {
        library->create = GetProcAddress(library->module.get(), "CreateCoreWebView2EnvironmentWithOptions");
        if (library->create) {
          library->kind = RuntimeLibrary::Kind::loader;
          return library;
        }
        // A file that loads but lacks the entry is dropped, and the search goes on.
        library->module.reset();
      }
    }
  }

  // A runtime of the administrator's choosing (a fixed version, say) and nothing else.
  if (std::wstring fixed = variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"); !fixed.empty()) {
    // A path counts as absolute when it starts with a drive letter (C:) or is a UNC path
    // (\\server); anything else is taken relative to the executable's folder.
    const bool absolute = fixed.size() > 1 && (fixed[1] == L':' || (fixed[0] == L'\\' && fixed[1] == L'\\'));
    if (!absolute) fixed = executable_folder() + L"\\" + fixed;
    while (fixed.size() > 3 && (fixed.back() == L'\\' || fixed.back() == L'/')) fixed.pop_back();
    if (load_engine(*library, fixed)) {
      library->fixed_version = true;
      return library;
    }
    // A set variable that names no loadable runtime ends the search; installed runtimes are not
    // tried.
    return failure("the WebView2 Runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER is not there: " + to_utf8(fixed),
                   ErrorKind::not_found);
  }

  RegistryStore store;
  const StandardFolders standard{
      known_folder(known_folders::program_files_x86).empty() ? std::string()
                                                      : known_folder(known_folders::program_files_x86) +
                                                            "\\Microsoft\\EdgeWebView\\Application",
      known_folder(known_folders::local_app_data).empty()
          ? std::string()
          : known_folder(known_folders::local_app_data) + "\\Microsoft\\EdgeWebView\\Application"};
  // Only the value 1 reverses the channel order.
  const bool least_stable_first = variable(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE") == L"1";
  for (const auto& runtime : installed_runtimes(store, standard, least_stable_first)) {
    const auto folder = to_wide(runtime.folder);
    // The first runtime whose engine loads is used. library is reused between attempts, and each
    // failed attempt leaves it without a module.
    if (folder && load_engine(*library, *folder)) return library;
  }
  return failure(missing_runtime_message, ErrorKind::not_found);
}

Status start_environment(const RuntimeLibrary& library, const std::wstring& user_data_folder,
                         ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  HRESULT hr = S_OK;
  if (library.kind == RuntimeLibrary::Kind::loader) {
    // A null browser folder leaves the choice of runtime to the loader. or_null passes null rather
    // than an empty user data folder.
    hr = entry<LoaderCreate>(library.create)(nullptr, or_null(user_data_folder), options, handler);
  } else {
    // What the loader would have done with the variables.
    const std::wstring folder_override = variable(L"WEBVIEW2_USER_DATA_FOLDER");
    // A set WEBVIEW2_USER_DATA_FOLDER replaces the folder the caller gave.
    const std::wstring& folder = folder_override.empty() ? user_data_folder : folder_override;
    // Extra arguments can only be passed through options, so they are dropped when options is
    // null.
    if (const std::wstring arguments = variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"); !arguments.empty() && options) {
      options->put_AdditionalBrowserArguments(arguments.c_str());
    }
    // Runtime kind 1 is passed when fixed_version is set, and 0 for an installed runtime.
    hr = entry<EngineCreate>(library.create)(true, library.fixed_version ? 1 : 0, or_null(folder), options, handler);
  }
  // Only the call's own return is checked here; the outcome of creation itself arrives later
  // through handler.
  if (FAILED(hr)) return runtime_error("could not create its environment", hr);
  return {};
}

}  // namespace norvo::win::webview2
