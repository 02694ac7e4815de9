// A stand-in WebView2 runtime for the tests, built from the same declarations the program
// uses. Loaded exactly as a real runtime is (the engine library of an installed runtime, or
// WebView2Loader.dll beside the program), it writes every call it gets to a journal, one JSON
// object a line, and plays a scripted page: the navigations it is asked for (serving them
// through the program's resource filter and handler), then the steps of its script.
//
// Its script is a JSON file named by the environment variable NORVO_WEBVIEW2_STANDIN:
//   {"journal": path, "version": the runtime's version (default: this build's),
//    "steps": [{"navigate": address, "status": HTTP status} |
//                               {"new_window": address, "user_initiated": bool (true)} |
//                               {"message": json text, "source": address} |
//                               {"process_failed": kind}, ...],
//    "environment_failure": {"hr": code, "at": "call" | "handler"},
//    "controller_failure": {"hr": code}}
// A navigation given a status plays the document's page bridge too: it reports a server error
// (5xx) when this version's navigation timing entry carries the status, and the page as ready
// otherwise, as the bridge does in a runtime without it.
// The steps start after the first navigation of the first web view and are played once,
// also across web views made after a browser process "ended". A failure refuses every
// creation with the runtime's code: at once from the creation call, or later through the
// completion handler, as the runtime does for a user data folder it cannot write
// (E_ACCESSDENIED) or one in use with other options (ERROR_INVALID_STATE). As
// WebView2Loader.dll it honours WEBVIEW2_USER_DATA_FOLDER and
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS the way the system's loader does. Each creation's
// journal entry names the runtime folder it was loaded from ("runtime_folder").
#include <windows.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "standin_text.h"
#include "webview2/com.h"

namespace {

using namespace norvo::win::webview2;  // NOLINT
using norvo::standin::to_utf8;
using nlohmann::json;

std::string utf8(LPCWSTR text) { return text ? to_utf8(text) : std::string(); }
std::wstring wide(const std::string& text) { return norvo::standin::to_wide(text).value_or(L""); }

// ---- Script and journal ----

struct Play {
  std::string journal_path;
  std::vector<json> steps;
  json environment_failure;
  json controller_failure;
  std::wstring script_path;
  std::string version = NORVO_STANDIN_VERSION;
  bool started = false;
  int reports = 0;
};
Play play;

void record(json entry) {
  if (play.journal_path.empty()) return;
  if (FILE* f = std::fopen(play.journal_path.c_str(), "ab")) {
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

void read_script() {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"NORVO_WEBVIEW2_STANDIN", path, 1024);
  if (n >= 1024) n = 0;
  const std::wstring script_path(path, n);
  // A new environment after an ended one, under the same script: the same play goes on.
  if (play.started && script_path == play.script_path) return;
  play = {};
  play.script_path = script_path;
  if (n == 0) return;
  std::ifstream in(std::filesystem::path(std::wstring(path, n)), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const json script = json::parse(text.str(), nullptr, false);
  if (!script.is_object()) return;
  play.journal_path = script.value("journal", "");
  if (script.contains("steps")) play.steps = script["steps"].get<std::vector<json>>();
  play.environment_failure = script.value("environment_failure", json());
  play.version = script.value("version", play.version);
  play.controller_failure = script.value("controller_failure", json());
}

// ---- Work handed to the UI thread's message loop, as the real runtime calls back ----

std::deque<std::function<void()>> tasks;
HWND task_window = nullptr;

LRESULT CALLBACK task_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

void later(std::function<void()> task) {
  if (!task_window) {
    // A class of this copy's own: another copy of the runtime may be loaded beside it.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&task_proc), &self);
    static const std::wstring name = L"NorvoWebView2StandIn-" + std::to_wstring(reinterpret_cast<std::uintptr_t>(self));
    WNDCLASSW wc{};
    wc.lpfnWndProc = task_proc;
    wc.hInstance = self;
    wc.lpszClassName = name.c_str();
    RegisterClassW(&wc);
    task_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  tasks.push_back(std::move(task));
  PostMessageW(task_window, WM_APP, 0, 0);
}

// ---- Event arguments ----

class NavigationStarting final
    : public ComObject<NavigationStarting, ICoreWebView2NavigationStartingEventArgs,
                       Unimplemented<ICoreWebView2NavigationStartingEventArgs>> {
 public:
  NavigationStarting(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return *value = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return *cancel = cancel_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return cancel_ = cancel, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
  UINT64 id_;
};

class ContentLoading final : public ComObject<ContentLoading, ICoreWebView2ContentLoadingEventArgs,
                                              Unimplemented<ICoreWebView2ContentLoadingEventArgs>> {
 public:
  explicit ContentLoading(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return *value = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  UINT64 id_;
};

class NavigationCompleted final
    : public ComObject<NavigationCompleted, ICoreWebView2NavigationCompletedEventArgs,
                       Unimplemented<ICoreWebView2NavigationCompletedEventArgs>> {
 public:
  NavigationCompleted(UINT64 id, bool success) : id_(id), success_(success) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return *value = success_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  UINT64 id_;
  bool success_;
};

class WebMessage final : public ComObject<WebMessage, ICoreWebView2WebMessageReceivedEventArgs,
                                          Unimplemented<ICoreWebView2WebMessageReceivedEventArgs>> {
 public:
  WebMessage(std::wstring source, std::wstring json_text) : source_(std::move(source)), json_(std::move(json_text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return co_task_copy(source_, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return co_task_copy(json_, value); }

 private:
  std::wstring source_;
  std::wstring json_;
};

class NewWindow final : public ComObject<NewWindow, ICoreWebView2NewWindowRequestedEventArgs,
                                         Unimplemented<ICoreWebView2NewWindowRequestedEventArgs>> {
 public:
  NewWindow(std::wstring uri, bool user_initiated) : uri_(std::move(uri)), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return handled_ = handled, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return *handled = handled_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return *value = user_initiated_, S_OK; }
  BOOL handled_ = FALSE;

 private:
  std::wstring uri_;
  BOOL user_initiated_;
};

class ProcessFailed final : public ComObject<ProcessFailed, ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return *kind = kind_, S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class Request final : public ComObject<Request, ICoreWebView2WebResourceRequest,
                                       Unimplemented<ICoreWebView2WebResourceRequest>> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return co_task_copy(L"GET", method); }

 private:
  std::wstring uri_;
};

class Response final : public ComObject<Response, ICoreWebView2WebResourceResponse,
                                        Unimplemented<ICoreWebView2WebResourceResponse>> {
 public:
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override { return *value = status, S_OK; }
};

class ResourceRequested final
    : public ComObject<ResourceRequested, ICoreWebView2WebResourceRequestedEventArgs,
                       Unimplemented<ICoreWebView2WebResourceRequestedEventArgs>> {
 public:
  explicit ResourceRequested(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    auto made = Request::make(uri_);
    *request = made.get();
    made->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    return *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, S_OK;
  }
  ComPtr<ICoreWebView2WebResourceResponse> response_;

 private:
  std::wstring uri_;
};

// ---- Settings, web view, controller, environment ----

class Settings final : public ComObject<Settings, ICoreWebView2Settings2, Unimplemented<ICoreWebView2Settings2>> {
 public:
#define NORVO_STANDIN_SETTING(Name)                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                    \
    record({{"call", "settings.put_" #Name}, {"value", value != FALSE}});        \
    return S_OK;                                                                 \
  }
  NORVO_STANDIN_SETTING(IsScriptEnabled)
  NORVO_STANDIN_SETTING(IsWebMessageEnabled)
  NORVO_STANDIN_SETTING(AreDefaultScriptDialogsEnabled)
  NORVO_STANDIN_SETTING(IsStatusBarEnabled)
  NORVO_STANDIN_SETTING(AreDevToolsEnabled)
  NORVO_STANDIN_SETTING(AreDefaultContextMenusEnabled)
  NORVO_STANDIN_SETTING(AreHostObjectsAllowed)
  NORVO_STANDIN_SETTING(IsZoomControlEnabled)
  NORVO_STANDIN_SETTING(IsBuiltInErrorPageEnabled)
#undef NORVO_STANDIN_SETTING
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    record({{"call", "settings.put_UserAgent"}, {"value", utf8(value)}});
    return S_OK;
  }
};

// Whole-address glob: '*' any run, '?' one character.
bool glob(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == L'*') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  return !text.empty() && (pattern[0] == L'?' || pattern[0] == text[0]) && glob(pattern.substr(1), text.substr(1));
}

template <typename Handler>
struct Subscribers {
  std::vector<std::pair<INT64, ComPtr<Handler>>> list;
  HRESULT add(Handler* handler, EventRegistrationToken* token, INT64& next) {
    list.emplace_back(++next, ComPtr<Handler>::share(handler));
    token->value = next;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <typename Args>
  void raise(ICoreWebView2* sender, Args* args) {
    const auto copy = list;
    for (const auto& entry : copy) entry.second->Invoke(sender, args);
  }
};

class WebView final : public ComObject<WebView, ICoreWebView2_19, Unimplemented<ICoreWebView2_19>> {
 public:
  ComPtr<ICoreWebView2Environment> environment;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = settings_.get();
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_task_copy(source_, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"call", "Navigate"}, {"uri", utf8(uri)}});
    const std::wstring address = uri ? uri : L"";
    const bool first = !play.started;
    play.started = true;
    auto self = ComPtr<ICoreWebView2>::share(this);
    later([this, self, address, first] {
      navigation(address);
      if (first) later([this, self] { steps(0); });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record({{"call", "ExecuteScript"}, {"script", utf8(script)}});
    auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    if (done) later([done] { done->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", utf8(script)}});
    auto done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    const std::wstring id = std::to_wstring(++script_ids_);
    if (done) later([done, id] { done->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    record({{"call", "PostWebMessageAsJson"}, {"json", utf8(message)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record({{"call", "AddWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    filters_.push_back(uri ? uri : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
    record({{"call", "put_MemoryUsageTargetLevel"}, {"value", static_cast<int>(level)}});
    return S_OK;
  }

#define NORVO_STANDIN_EVENT(Name, Handler, list)                                                  \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    record({{"call", "add_" #Name}});                                                             \
    return list.add(handler, token, tokens_);                                                     \
  }                                                                                               \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                \
    record({{"call", "remove_" #Name}});                                                          \
    return list.remove(token);                                                                    \
  }
  NORVO_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, starting_)
  NORVO_STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, loading_)
  NORVO_STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, completed_)
  NORVO_STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, messages_)
  NORVO_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_windows_)
  NORVO_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resources_)
  NORVO_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failures_)
#undef NORVO_STANDIN_EVENT

 private:
  // One navigation of the main frame as the page would go through it.
  void navigation(const std::wstring& uri) {
    const UINT64 id = ++navigations_;
    auto starting = ComPtr<NavigationStarting>::adopt(new NavigationStarting(uri, id));
    starting_.raise(this, starting.get());
    record({{"event", "navigation_starting"}, {"uri", utf8(uri.c_str())}, {"cancelled", starting->cancel_ != FALSE}});
    if (starting->cancel_) {
      auto cancelled = NavigationCompleted::make(id, false);
      completed_.raise(this, cancelled.get());
      return;
    }
    for (const auto& filter : filters_) {
      if (!glob(filter, uri)) continue;
      auto requested = ComPtr<ResourceRequested>::adopt(new ResourceRequested(uri));
      resources_.raise(this, requested.get());
      json entry = {{"event", "resource"}, {"uri", utf8(uri.c_str())}};
      if (auto* response = static_cast<Response*>(requested->response_.get())) {
        entry["status"] = response->status;
        entry["reason"] = response->reason;
        entry["headers"] = response->headers;
        entry["body"] = response->body;
      }
      record(entry);
      break;
    }
    source_ = uri;
    auto loading = ContentLoading::make(id);
    loading_.raise(this, loading.get());
    auto completed = NavigationCompleted::make(id, true);
    completed_.raise(this, completed.get());
  }

 public:
  static inline ComPtr<ICoreWebView2> latest_view;

  void steps(std::size_t index) {
    if (index == play.steps.size()) {
      record({{"event", "script_done"}});
      return;
    }
    const json& step = play.steps[index];
    if (step.contains("navigate")) {
      const std::string uri = step["navigate"].get<std::string>();
      navigation(wide(uri));
      if (step.contains("status")) bridge_report(uri, step["status"].get<int>());
    } else if (step.contains("new_window")) {
      const std::string uri = step["new_window"].get<std::string>();
      auto args = ComPtr<NewWindow>::adopt(new NewWindow(wide(uri), step.value("user_initiated", true)));
      new_windows_.raise(this, args.get());
      record({{"event", "new_window"}, {"uri", uri}, {"handled", args->handled_ != FALSE}});
    } else if (step.contains("process_failed")) {
      const int kind = step["process_failed"].get<int>();
      record({{"event", "process_failed"}, {"kind", kind}});
      auto args = ProcessFailed::make(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
      failures_.raise(this, args.get());
    } else if (step.contains("message")) {
      const std::string source = step.value("source", "");
      auto args = WebMessage::make(wide(source), wide(step["message"].get<std::string>()));
      record({{"event", "web_message"}, {"source", source}});
      messages_.raise(this, args.get());
    }
    // The next step goes to the newest web view (the one made after an ended browser).
    later([index] {
      if (latest_view) static_cast<WebView*>(latest_view.get())->steps(index + 1);
    });
  }

 private:
  // The page bridge's report on a document of the site. The navigation entry has the
  // document's HTTP status from 109.0.1518.0 on.
  void bridge_report(const std::string& uri, int status) {
    unsigned parts[4] = {};
    const bool has_status =
        std::sscanf(play.version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) == 4 &&
        (parts[0] > 109 || (parts[0] == 109 && (parts[1] > 0 || parts[2] >= 1518)));
    const bool failed = has_status && status >= 500;
    const json report = {{"id", 1000 + ++play.reports},
                         {"command", failed ? "page_failed" : "page_ready"},
                         {"args", failed ? json{{"url", uri}}.dump() : ""},
                         {"url", uri}};
    record({{"event", "bridge_report"}, {"command", report["command"]}, {"status", status}});
    auto args = WebMessage::make(wide(uri), wide(report.dump()));
    messages_.raise(this, args.get());
  }

  ComPtr<ICoreWebView2Settings2> settings_ = Settings::make();
  std::wstring source_;
  std::vector<std::wstring> filters_;
  UINT64 navigations_ = 0;
  int script_ids_ = 0;
  INT64 tokens_ = 0;
  Subscribers<ICoreWebView2NavigationStartingEventHandler> starting_;
  Subscribers<ICoreWebView2ContentLoadingEventHandler> loading_;
  Subscribers<ICoreWebView2NavigationCompletedEventHandler> completed_;
  Subscribers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Subscribers<ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
  Subscribers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Subscribers<ICoreWebView2ProcessFailedEventHandler> failures_;
};

class Controller final
    : public ComObject<Controller, ICoreWebView2Controller, Unimplemented<ICoreWebView2Controller>> {
 public:
  explicit Controller(ComPtr<ICoreWebView2> view) : view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record({{"call", "controller.put_IsVisible"}, {"value", visible != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record({{"call", "controller.put_Bounds"},
            {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record({{"call", "controller.MoveFocus"}, {"reason", static_cast<int>(reason)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (!view_) return E_FAIL;
    *view = view_.get();
    view_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record({{"call", "controller.Close"}});
    view_.reset();
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2> view_;
};

class Environment final
    : public ComObject<Environment, ICoreWebView2Environment, Unimplemented<ICoreWebView2Environment>> {
 public:
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return co_task_copy(wide(play.version), version);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record({{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    auto self = ComPtr<ICoreWebView2Environment>::share(this);
    if (play.controller_failure.is_object()) {
      const auto hr = static_cast<HRESULT>(play.controller_failure.value("hr", 0LL));
      later([done, hr] { done->Invoke(hr, nullptr); });
      return S_OK;
    }
    later([done, self] {
      auto view = WebView::make();
      static_cast<WebView*>(view.get())->environment = self;
      WebView::latest_view = ComPtr<ICoreWebView2>::share(view.get());
      auto controller = Controller::make(ComPtr<ICoreWebView2>::share(view.get()));
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    auto made = ComPtr<Response>::adopt(new Response);
    made->status = status;
    made->reason = utf8(reason);
    made->headers = utf8(headers);
    if (content) {
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) made->body.append(buffer, got);
    }
    *response = made.get();
    made->AddRef();
    return S_OK;
  }
};

// The real runtime's library stays loaded while its objects live; this one simply never
// leaves, so a program that frees it early cannot pull its code away from under a call.
void pin_self() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&pin_self), &self);
}

// The runtime folder this library was loaded from (the engine library's lies two folders down).
std::string runtime_folder() {
  HMODULE self = nullptr;
  wchar_t path[MAX_PATH] = {};
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&runtime_folder), &self);
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder(path, n);
  folder = folder.substr(0, folder.find_last_of(L'\\'));
  const std::wstring engine_tail = L"\\EBWebView\\x64";
  if (folder.size() > engine_tail.size() && folder.ends_with(engine_tail)) folder.resize(folder.size() - engine_tail.size());
  return to_utf8(folder);
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[2048];
  const DWORD n = GetEnvironmentVariableW(name, value, 2048);
  return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

HRESULT create(json entry, PCWSTR user_data_folder, IUnknown* options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  pin_self();
  read_script();
  entry["runtime_folder"] = runtime_folder();
  entry["user_data_folder"] = user_data_folder ? json(utf8(user_data_folder)) : json(nullptr);
  ComPtr<ICoreWebView2EnvironmentOptions> given;
  if (options) options->QueryInterface(iid_of<ICoreWebView2EnvironmentOptions>(), reinterpret_cast<void**>(given.put()));
  if (given) {
    CoTaskString arguments;
    if (SUCCEEDED(given->get_AdditionalBrowserArguments(arguments.put()))) {
      entry["browser_arguments"] = to_utf8(arguments.view());
    }
  }
  if (entry["entry"] == "loader") {
    if (const std::wstring folder = variable(L"WEBVIEW2_USER_DATA_FOLDER"); !folder.empty()) {
      entry["user_data_folder"] = to_utf8(folder);
    }
    if (const std::wstring arguments = variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"); !arguments.empty()) {
      entry["browser_arguments"] = to_utf8(arguments);
    }
  }
  record(entry);
  if (!handler) return E_POINTER;
  auto done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  if (play.environment_failure.is_object()) {
    const auto hr = static_cast<HRESULT>(play.environment_failure.value("hr", 0LL));
    if (play.environment_failure.value("at", "call") == "call") return hr;
    later([done, hr] { done->Invoke(hr, nullptr); });
    return S_OK;
  }
  later([done] {
    auto environment = Environment::make();
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  try {
    return create({{"call", "create_environment"}, {"entry", "engine"}, {"check_running_instance", check_running_instance},
                   {"runtime_kind", runtime_kind}},
                  user_data_folder, options, handler);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  try {
    return create({{"call", "create_environment"}, {"entry", "loader"},
                   {"browser_folder", browser_folder ? json(utf8(browser_folder)) : json(nullptr)}},
                  user_data_folder, options, handler);
  } catch (...) {
    return E_UNEXPECTED;
  }
}
