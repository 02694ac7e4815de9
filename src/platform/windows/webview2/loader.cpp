#include "loader.h"

#include <cstdio>
#include <string_view>

#include "installed_runtime.h"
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
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// GetProcAddress gives a generic function pointer; the entry's type is known by its name.
template <typename F>
F entry(FARPROC address) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(address));
}

Error refused(HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "the WebView2 Runtime could not start (0x%08lX)",
                static_cast<unsigned long>(hr));
  return failure(text);
}

PCWSTR or_null(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

RuntimeLibrary::~RuntimeLibrary() {
  if (!module || !create) return;  // never started anything
  using CanUnload = HRESULT(STDMETHODCALLTYPE*)();
  const auto can_unload = entry<CanUnload>(GetProcAddress(module.get(), "DllCanUnloadNow"));
  if (!can_unload || can_unload() != S_OK) module.release();
}

Result<std::shared_ptr<RuntimeLibrary>> load_runtime() {
  auto library = std::make_shared<RuntimeLibrary>();

  // A loader shipped beside the program wins; it finds the runtime itself.
  if (const std::wstring folder = executable_folder(); !folder.empty()) {
    const std::wstring path = folder + L"\\WebView2Loader.dll";
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      library->module = UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
      if (library->module) {
        library->create = GetProcAddress(library->module.get(), "CreateCoreWebView2EnvironmentWithOptions");
        if (library->create) {
          library->kind = RuntimeLibrary::Kind::loader;
          return library;
        }
        library->module.reset();
      }
    }
  }

  RegistryStore store;
  for (const auto& runtime : installed_runtimes(store)) {
    const auto folder = to_wide(runtime.folder);
    const auto relative = to_wide(engine_library);
    if (!folder || !relative) continue;
    const std::wstring path = *folder + L"\\" + *relative;
    library->module = UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library->module) continue;
    library->create = GetProcAddress(library->module.get(), "CreateWebViewEnvironmentWithOptionsInternal");
    if (library->create) {
      library->kind = RuntimeLibrary::Kind::engine;
      return library;
    }
    library->module.reset();
  }
  return failure(missing_runtime_message, ErrorKind::not_found);
}

Status start_environment(const RuntimeLibrary& library, const std::wstring& user_data_folder,
                         ICoreWebView2EnvironmentOptions* options,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const HRESULT hr =
      library.kind == RuntimeLibrary::Kind::loader
          ? entry<LoaderCreate>(library.create)(nullptr, or_null(user_data_folder), options, handler)
          : entry<EngineCreate>(library.create)(true, 0, or_null(user_data_folder), options, handler);
  if (FAILED(hr)) return refused(hr);
  return {};
}

}  // namespace norvo::win::webview2
