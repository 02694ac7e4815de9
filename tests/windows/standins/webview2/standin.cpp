// A stand-in WebView2 runtime for the tests, built from the same declarations the program
// uses. Loaded exactly as a real runtime is (the engine library of an installed runtime, or
// WebView2Loader.dll beside the program), it writes every call it gets to a journal, one JSON
// object a line, and plays a scripted page: the navigations it is asked for (serving them
// through the program's resource filter and handler), then the steps of its script.
//
// Its script is a JSON file named by the environment variable NORVO_WEBVIEW2_STANDIN:
//   {"journal": path, "version": the runtime's version (default: this build's),
//    "steps": [{"navigate": address, "status": HTTP status,
//                                "content_type": type ("text/html; charset=utf-8"),
//                                "web_error": COREWEBVIEW2_WEB_ERROR_STATUS (none)} |
//                               {"new_window": address, "user_initiated": bool (true),
//                                "size": [width, height] (none), "from_popup": bool (false)} |
//                               {"popup_title": text} | {"popup_close": true} |
//                               {"popup_navigate": address, "web_error": status (none)} |
//                               {"message": json text, "source": address} |
//                               {"process_failed": kind} |
//                               {"title": text} |
//                               {"redirect": [address, to]} | {"download": address} |
//                               {"fragment": "#part"} | {"render_exit": true} |
//                               {"hang": every_ms} | {"wait_ms": n} |
//                               {"browser_exit": {"order": "views_first" | "environment_first",
//                                                 "exit_after_ms": n (1000),
//                                                 "environment_event": bool (true)}}, ...],
//    "environment_failure": {"hr": code, "at": "call" | "handler"},
//    "controller_failure": {"hr": code}}
// A navigation's response carries its "content_type" (the built-in files' own type where the
// program answers them); with a "web_error" the connection fails instead: no response, the
// engine's error page loads and the navigation completes unsuccessfully with that status.
// A navigation given a status plays the document's page bridge too: it reports a server error
// (5xx) when this version's navigation timing entry carries the status, and the page as ready
// otherwise, as the bridge does in a runtime without it.
// A "new_window" step raises NewWindowRequested (from the newest pop-up with "from_popup"),
// its features carrying the "size" when given. When the handler is done (on return, or when
// it takes the deferral, once that is completed; an uncompleted one is given up after 10 s),
// the runtime acts on its choice: the web view put in NewWindow (refused with E_INVALIDARG
// unless it is of the opener's environment, open, never navigated and the first given) is
// navigated to the address, its NavigationStarting journaled with "popup"; handled without
// one, nothing opens; neither, and the runtime would open a window of its own: journaled as
// {"event": "runtime_window"}. The steps then go on. The "popup_" steps act on the newest
// pop-up view: its title changes, its page calls window.close() (WindowCloseRequested), it
// navigates (failing with a "web_error"); with none open they journal "no_popup".
// The steps start after the first navigation of the first web view and are played once,
// also across web views made after a browser process "ended". A failure refuses every
// creation with the runtime's code: at once from the creation call, or later through the
// completion handler, as the runtime does for a user data folder it cannot write
// (E_ACCESSDENIED) or one in use with other options (ERROR_INVALID_STATE). As
// WebView2Loader.dll it honours WEBVIEW2_USER_DATA_FOLDER and
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS the way the system's loader does. Each creation's
// journal entry names the runtime folder it was loaded from ("runtime_folder").
//
// The navigation outcomes play the runtime's own sequences: a redirect is a second
// NavigationStarting with the same id (redirected, not user-initiated); a download has no
// ContentLoading and completes with CONNECTION_ABORTED, the page staying; a fragment only
// changes the source (SourceChanged, not a new document); a render process that exits raises
// ProcessFailed and the runtime shows its own error page (ContentLoading as an error page,
// no NavigationStarting); a hung one reports RENDER_PROCESS_UNRESPONSIVE every `every_ms`
// until the view navigates. A browser process exit closes its views (their calls fail with
// ERROR_INVALID_STATE), raises their ProcessFailed and, `exit_after_ms` later or before the
// views hear of it, the environments' BrowserProcessExited; until then every new
// environment or web view is refused, as the old process still holds the profile.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

// The browser process the views and environments belong to: a new one after an exit.
struct Browser {
  int generation = 0;
  bool exiting = false;  // ended, but its processes and the profile not yet released
};
Browser browser;
const HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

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
  browser.exiting = false;  // a new run: no browser of an earlier one is still ending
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
std::map<UINT_PTR, std::function<void()>> timed;  // by timer id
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
  if (message == WM_TIMER) {
    KillTimer(window, w);
    if (auto found = timed.find(w); found != timed.end()) {
      auto task = std::move(found->second);
      timed.erase(found);
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

void later(std::function<void()> task);

// A task run once `milliseconds` have passed, from the same message loop.
void after(UINT milliseconds, std::function<void()> task) {
  later([] {});  // the task window exists from here on
  static UINT_PTR next = 0;
  const UINT_PTR id = ++next;
  timed[id] = std::move(task);
  SetTimer(task_window, id, milliseconds, nullptr);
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
  NavigationStarting(std::wstring uri, UINT64 id, bool redirected = false)
      : uri_(std::move(uri)), id_(id), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(uri_, uri); }
  // A redirect is the server's doing, never the user's.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return *value = !redirected_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return *value = redirected_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return *cancel = cancel_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { return cancel_ = cancel, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL redirected_;
};

class ContentLoading final : public ComObject<ContentLoading, ICoreWebView2ContentLoadingEventArgs,
                                              Unimplemented<ICoreWebView2ContentLoadingEventArgs>> {
 public:
  explicit ContentLoading(UINT64 id, bool error_page = false) : id_(id), error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return *value = error_page_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  UINT64 id_;
  BOOL error_page_;
};

class NavigationCompleted final
    : public ComObject<NavigationCompleted, ICoreWebView2NavigationCompletedEventArgs,
                       Unimplemented<ICoreWebView2NavigationCompletedEventArgs>> {
 public:
  NavigationCompleted(UINT64 id, bool success,
                      COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
      : id_(id), success_(success), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return *value = success_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = success_ ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : failure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  UINT64 id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS failure_;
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

// The handler's promise to finish later: the runtime goes on once it is completed.
class Deferral final : public ComObject<Deferral, ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    record({{"call", "deferral.Complete"}});
    if (!done_) return E_UNEXPECTED;  // completed before
    later(std::exchange(done_, nullptr));
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

// What window.open's features string gave: a size, or nothing.
class WindowFeatures final
    : public ComObject<WindowFeatures, ICoreWebView2WindowFeatures, Unimplemented<ICoreWebView2WindowFeatures>> {
 public:
  WindowFeatures(UINT32 width, UINT32 height) : width_(width), height_(height) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override { return *value = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override { return *value = width_ > 0 && height_ > 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override { return *value = width_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override { return *value = height_, S_OK; }

 private:
  UINT32 width_;
  UINT32 height_;
};

class NewWindow final : public ComObject<NewWindow, ICoreWebView2NewWindowRequestedEventArgs,
                                         Unimplemented<ICoreWebView2NewWindowRequestedEventArgs>> {
 public:
  NewWindow(std::wstring uri, bool user_initiated, ComPtr<ICoreWebView2Environment> environment, UINT32 width,
            UINT32 height)
      : uri_(std::move(uri)),
        user_initiated_(user_initiated),
        environment_(std::move(environment)),
        width_(width),
        height_(height) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_task_copy(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return handled_ = handled, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return *handled = handled_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return *value = user_initiated_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
    *view = new_window_.get();
    if (*view) (*view)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (deferred_) return E_UNEXPECTED;
    deferred_ = true;
    auto self = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(this);
    auto made = Deferral::make([this, self] { finish(); });
    *deferral = made.get();
    made->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    auto made = WindowFeatures::make(width_, height_);
    *value = made.get();
    made->AddRef();
    return S_OK;
  }

  // What the runtime does once the handler is done: run once.
  void finish() {
    if (auto done = std::exchange(finish_, nullptr)) done();
  }

  BOOL handled_ = FALSE;
  bool deferred_ = false;
  ComPtr<ICoreWebView2> new_window_;
  std::function<void()> finish_;

 private:
  std::wstring uri_;
  BOOL user_initiated_;
  ComPtr<ICoreWebView2Environment> environment_;
  UINT32 width_;
  UINT32 height_;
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

// ---- Arguments of the navigation outcomes and the process model ----


class ErrorPageLoading final : public ComObject<ErrorPageLoading, ICoreWebView2ContentLoadingEventArgs,
                                                Unimplemented<ICoreWebView2ContentLoadingEventArgs>> {
 public:
  explicit ErrorPageLoading(UINT64 id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return *value = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  UINT64 id_;
};

class Outcome final : public ComObject<Outcome, ICoreWebView2NavigationCompletedEventArgs,
                                       Unimplemented<ICoreWebView2NavigationCompletedEventArgs>> {
 public:
  Outcome(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) : id_(id), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return *value = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return *value = status_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  UINT64 id_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class SourceChanged final : public ComObject<SourceChanged, ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChanged(bool new_document) : new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override { return *value = new_document_, S_OK; }

 private:
  BOOL new_document_;
};

class BrowserExited final : public ComObject<BrowserExited, ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    return *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override { return *value = 4242, S_OK; }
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

// ---- Responses as the page received them ----

// Header lines "Name: value" separated by CR LF; names compared without regard to case.
class ResponseHeaders final : public ComObject<ResponseHeaders, ICoreWebView2HttpResponseHeaders,
                                               Unimplemented<ICoreWebView2HttpResponseHeaders>> {
 public:
  explicit ResponseHeaders(std::string lines) : lines_(std::move(lines)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    const std::string wanted = lower(utf8(name));
    std::istringstream lines(lines_);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos || lower(line.substr(0, colon)) != wanted) continue;
      const auto start = line.find_first_not_of(' ', colon + 1);
      return co_task_copy(wide(start == std::string::npos ? "" : line.substr(start)), value);
    }
    *value = nullptr;
    return E_INVALIDARG;  // as the runtime answers for a header the response lacks
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    LPWSTR found = nullptr;
    *value = SUCCEEDED(GetHeader(name, &found));
    CoTaskMemFree(found);
    return S_OK;
  }

 private:
  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  }
  std::string lines_;
};

class ResponseView final : public ComObject<ResponseView, ICoreWebView2WebResourceResponseView,
                                            Unimplemented<ICoreWebView2WebResourceResponseView>> {
 public:
  ResponseView(int status, std::string headers) : status_(status), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    auto made = ResponseHeaders::make(headers_);
    *headers = made.get();
    made->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override { return *value = status_, S_OK; }

 private:
  int status_;
  std::string headers_;
};

class ResponseReceived final
    : public ComObject<ResponseReceived, ICoreWebView2WebResourceResponseReceivedEventArgs,
                       Unimplemented<ICoreWebView2WebResourceResponseReceivedEventArgs>> {
 public:
  ResponseReceived(ComPtr<ICoreWebView2WebResourceRequest> request, ComPtr<ICoreWebView2WebResourceResponseView> response)
      : request_(std::move(request)), response_(std::move(response)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponseView** response) override {
    *response = response_.get();
    response_->AddRef();
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponseView> response_;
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
  template <typename Sender, typename Args>
  void raise(Sender* sender, Args* args) {
    const auto copy = list;
    for (const auto& entry : copy) entry.second->Invoke(sender, args);
  }
};

class WebView;
std::vector<WebView*> live_views;

class WebView final : public ComObject<WebView, ICoreWebView2_19, Unimplemented<ICoreWebView2_19>> {
 public:
  ComPtr<ICoreWebView2Environment> environment;
  const int generation = browser.generation;

  WebView() { live_views.push_back(this); }
  ~WebView() { std::erase(live_views, this); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = settings_.get();
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return closed_ ? kClosed : co_task_copy(source_, uri); }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return closed_ ? kClosed : co_task_copy(title_, title); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"call", "Navigate"}, {"uri", utf8(uri)}, {"closed", closed_}});
    if (closed_) return kClosed;
    hung_ = false;  // a new document, a new page process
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
    if (closed_) return kClosed;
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
    if (closed_) return kClosed;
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
  NORVO_STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, titles_)
  NORVO_STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, sources_)
  NORVO_STANDIN_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler, responses_)
  NORVO_STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, closes_)
#undef NORVO_STANDIN_EVENT

  // A view given as a new window is the runtime's to navigate: it must not have navigated.
  bool navigated() const { return navigations_ > 0 || !source_.empty(); }
  bool popup_ = false;  // given as a new window
  bool closed_ = false;

 private:
  // One navigation of the main frame as the page would go through it; `how`: the step's
  // "content_type" and "web_error".
  void navigation(const std::wstring& uri, const json& how = json::object()) {
    const UINT64 id = ++navigations_;
    auto starting = ComPtr<NavigationStarting>::adopt(new NavigationStarting(uri, id));
    starting_.raise(this, starting.get());
    json started = {
        {"event", "navigation_starting"}, {"uri", utf8(uri.c_str())}, {"cancelled", starting->cancel_ != FALSE}};
    if (popup_) started["popup"] = true;
    record(started);
    if (starting->cancel_) {
      auto cancelled = NavigationCompleted::make(id, false);
      completed_.raise(this, cancelled.get());
      return;
    }
    if (how.contains("web_error")) {
      failed_connection(uri, id, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(how["web_error"].get<int>()));
      return;
    }
    std::string headers = "Content-Type: " + how.value("content_type", std::string("text/html; charset=utf-8"));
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
        headers = response->headers;
      }
      record(entry);
      break;
    }
    response_received(uri, headers);
    change_source(uri, true);
    auto loading = ContentLoading::make(id);
    loading_.raise(this, loading.get());
    auto completed = NavigationCompleted::make(id, true);
    completed_.raise(this, completed.get());
  }

  // The main document's response, as the page's every response is reported: the request
  // carries no fragment.
  void response_received(const std::wstring& uri, const std::string& headers) {
    const std::wstring requested = uri.substr(0, uri.find(L'#'));
    auto args = ResponseReceived::make(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new Request(requested)),
                                       ResponseView::make(200, headers));
    record({{"event", "response_received"}, {"uri", utf8(requested.c_str())}, {"headers", headers}});
    responses_.raise(this, args.get());
  }

  // The connection fails: no response; the engine's own error page loads under the address
  // and the navigation completes unsuccessfully.
  void failed_connection(const std::wstring& uri, UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    record({{"event", "navigation_failed"}, {"uri", utf8(uri.c_str())}, {"web_error", static_cast<int>(status)}});
    source_ = uri;
    auto loading = ContentLoading::make(id, true);
    loading_.raise(this, loading.get());
    auto completed = NavigationCompleted::make(id, false, status);
    completed_.raise(this, completed.get());
  }

 public:
  static inline ComPtr<ICoreWebView2> latest_view;
  static inline ComPtr<ICoreWebView2> latest_popup;

  void steps(std::size_t index) {
    if (index == play.steps.size()) {
      record({{"event", "script_done"}});
      return;
    }
    const json& step = play.steps[index];
    if (outcome(step)) {
      // played below, with the runtime's own sequence
    } else if (step.contains("navigate")) {
      navigation(wide(step["navigate"].get<std::string>()), step);
      if (step.contains("status")) bridge_report(step["navigate"].get<std::string>(), step["status"].get<int>());
    } else if (step.contains("new_window")) {
      WebView* opener = step.value("from_popup", false) ? newest_popup() : this;
      if (opener) {
        opener->request_window(step, index);
        return;  // the steps go on once the request is done
      }
    } else if (popup_step(step)) {
      // played on the newest pop-up
    } else if (step.contains("process_failed")) {
      const int kind = step["process_failed"].get<int>();
      record({{"event", "process_failed"}, {"kind", kind}});
      auto args = ProcessFailed::make(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
      failures_.raise(this, args.get());
    } else if (step.contains("title")) {
      title_step(step["title"].get<std::string>());
    } else if (step.contains("message")) {
      const std::string source = step.value("source", "");
      auto args = WebMessage::make(wide(source), wide(step["message"].get<std::string>()));
      record({{"event", "web_message"}, {"source", source}});
      messages_.raise(this, args.get());
    }
    // The next step goes to the newest web view (the one made after an ended browser).
    auto next = [index] {
      if (latest_view) static_cast<WebView*>(latest_view.get())->steps(index + 1);
    };
    if (step.contains("wait_ms")) {
      after(step["wait_ms"].get<UINT>(), next);
    } else {
      later(next);
    }
  }

  // window.open: NewWindowRequested, then what the handler chose once it is done (at once, or
  // when its deferral completes): the view it gave navigated to the address, nothing when it
  // was handled without one, and otherwise a window of the runtime's own.
  void request_window(const json& step, std::size_t index) {
    const std::string uri = step["new_window"].get<std::string>();
    const auto size = step.value("size", json::array());
    auto args = ComPtr<NewWindow>::adopt(new NewWindow(wide(uri), step.value("user_initiated", true), environment,
                                                       size.size() == 2 ? size[0].get<UINT32>() : 0,
                                                       size.size() == 2 ? size[1].get<UINT32>() : 0));
    auto self = ComPtr<ICoreWebView2>::share(this);
    const ComPtr<ICoreWebView2> steps_view = latest_view;
    NewWindow* request = args.get();
    args->finish_ = [this, self, request, uri, index, steps_view] {
      json entry = {{"event", "new_window"},
                    {"uri", uri},
                    {"handled", request->handled_ != FALSE},
                    {"new_window", static_cast<bool>(request->new_window_)},
                    {"deferred", request->deferred_},
                    {"tick", GetTickCount64()}};
      if (popup_) entry["from_popup"] = true;
      record(entry);
      // A view made for the pop-up is no view of the steps.
      latest_view = steps_view;
      if (auto* given = static_cast<WebView*>(request->new_window_.get())) {
        given->popup_ = true;
        latest_popup = request->new_window_;
        const std::wstring address = wide(uri);
        if (!address.empty() && address != L"about:blank") given->navigation(address);
      } else if (!request->handled_) {
        record({{"event", "runtime_window"}, {"uri", uri}});
      }
      later([index] {
        if (latest_view) static_cast<WebView*>(latest_view.get())->steps(index + 1);
      });
    };
    record({{"event", "new_window_requested"}, {"uri", uri}, {"tick", GetTickCount64()}});
    new_windows_.raise(this, args.get());
    if (!args->deferred_) {
      args->finish();
    } else {
      // A deferral never completed holds the page's window.open for good; the play goes on.
      after(10000, [args] {
        if (!args->finish_) return;
        record({{"event", "deferral_abandoned"}});
        args->finish();
      });
    }
  }

  static WebView* newest_popup() {
    auto* view = static_cast<WebView*>(latest_popup.get());
    if (view && !view->closed_) return view;
    record({{"event", "no_popup"}});
    return nullptr;
  }

  // What the newest pop-up's page does: a title, window.close(), a navigation of its own.
  static bool popup_step(const json& step) {
    if (!step.contains("popup_title") && !step.contains("popup_close") && !step.contains("popup_navigate")) {
      return false;
    }
    WebView* view = newest_popup();
    if (!view) return true;
    if (step.contains("popup_title")) {
      view->title_ = wide(step["popup_title"].get<std::string>());
      record({{"event", "popup_title"}, {"title", step["popup_title"]}});
      view->titles_.raise(view, static_cast<IUnknown*>(nullptr));
    } else if (step.contains("popup_close")) {
      record({{"event", "window_close_requested"}});
      view->closes_.raise(view, static_cast<IUnknown*>(nullptr));
    } else {
      view->navigation(wide(step["popup_navigate"].get<std::string>()), step);
    }
    return true;
  }

  // Closed by its controller: nothing of it answers or reports any more.
  void close() {
    closed_ = true;
    hung_ = false;
  }

  // The browser process this view belongs to ended: the view is closed, then told.
  void browser_gone(bool tell) {
    closed_ = true;
    hung_ = false;
    if (!tell) return;
    record({{"event", "process_failed"}, {"kind", 0}});
    auto args = ProcessFailed::make(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    failures_.raise(this, args.get());
  }

 private:
  void change_source(const std::wstring& uri, bool new_document) {
    if (uri == source_) return;
    source_ = uri;
    auto args = SourceChanged::make(new_document);
    sources_.raise(this, args.get());
  }

  // One main-frame NavigationStarting; true when the program let it go on.
  bool starting(const std::wstring& uri, UINT64 id, bool redirected) {
    auto args = ComPtr<NavigationStarting>::adopt(new NavigationStarting(uri, id, redirected));
    starting_.raise(this, args.get());
    record({{"event", "navigation_starting"},
            {"uri", utf8(uri.c_str())},
            {"redirected", redirected},
            {"cancelled", args->cancel_ != FALSE}});
    if (!args->cancel_) return true;
    auto cancelled = Outcome::make(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    completed_.raise(this, cancelled.get());
    return false;
  }

  void hang_report(UINT every) {
    if (!hung_ || closed_) return;
    record({{"event", "process_failed"}, {"kind", 2}});
    auto args = ProcessFailed::make(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    failures_.raise(this, args.get());
    auto self = ComPtr<ICoreWebView2>::share(this);
    after(every, [this, self, every] { hang_report(every); });
  }

  bool outcome(const json& step) {
    if (step.contains("redirect")) {
      const std::wstring from = wide(step["redirect"][0].get<std::string>());
      const std::wstring to = wide(step["redirect"][1].get<std::string>());
      const UINT64 id = ++navigations_;
      if (!starting(from, id, false) || !starting(to, id, true)) return true;
      change_source(to, true);
      auto loading = ContentLoading::make(id);
      loading_.raise(this, loading.get());
      auto completed = NavigationCompleted::make(id, true);
      completed_.raise(this, completed.get());
    } else if (step.contains("download")) {
      const std::wstring uri = wide(step["download"].get<std::string>());
      const UINT64 id = ++navigations_;
      if (!starting(uri, id, false)) return true;
      record({{"event", "download"}, {"uri", utf8(uri.c_str())}});
      auto completed = Outcome::make(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
      completed_.raise(this, completed.get());
    } else if (step.contains("fragment")) {
      const std::wstring page = source_.substr(0, source_.find(L'#'));
      change_source(page + wide(step["fragment"].get<std::string>()), false);
      record({{"event", "fragment"}, {"uri", utf8(source_.c_str())}});
    } else if (step.contains("render_exit")) {
      hung_ = false;
      // The runtime's error page is on its way before the program hears of the exit.
      auto self = ComPtr<ICoreWebView2>::share(this);
      later([this, self] {
        const UINT64 id = ++navigations_;
        record({{"event", "error_page"}, {"uri", utf8(source_.c_str())}});
        auto loading = ComPtr<ErrorPageLoading>::adopt(new ErrorPageLoading(id));
        loading_.raise(this, loading.get());
        auto completed = Outcome::make(id, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        completed_.raise(this, completed.get());
      });
      record({{"event", "process_failed"}, {"kind", 1}});
      auto args = ProcessFailed::make(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      failures_.raise(this, args.get());
    } else if (step.contains("hang")) {
      hung_ = true;
      const UINT every = step["hang"].get<UINT>();
      auto self = ComPtr<ICoreWebView2>::share(this);
      after(every, [this, self, every] { hang_report(every); });
    } else if (step.contains("browser_exit")) {
      end_browser(step["browser_exit"]);
    } else {
      return false;
    }
    return true;
  }

  static void end_browser(const json& how);

  bool hung_ = false;
  Subscribers<ICoreWebView2SourceChangedEventHandler> sources_;

  // The page set its title (document.title = …): the event carries no arguments.
  void title_step(const std::string& title) {
    title_ = wide(title);
    record({{"event", "title"}, {"title", title}});
    titles_.raise(this, static_cast<IUnknown*>(nullptr));
  }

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
  std::wstring title_;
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
  Subscribers<ICoreWebView2DocumentTitleChangedEventHandler> titles_;
  Subscribers<ICoreWebView2WebResourceResponseReceivedEventHandler> responses_;
  Subscribers<ICoreWebView2WindowCloseRequestedEventHandler> closes_;
};

// The runtime's checks on the view handed over: one of this environment's, never navigated,
// given once.
HRESULT NewWindow::put_NewWindow(ICoreWebView2* view) {
  auto* given = static_cast<WebView*>(view);
  const bool accepted =
      given && !new_window_ && !given->closed_ && !given->navigated() && given->environment.get() == environment_.get();
  record({{"call", "put_NewWindow"}, {"accepted", accepted}});
  if (!accepted) return E_INVALIDARG;
  new_window_ = ComPtr<ICoreWebView2>::share(view);
  return S_OK;
}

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
    if (view_) static_cast<WebView*>(view_.get())->close();
    view_.reset();
    return S_OK;
  }

 private:
  ComPtr<ICoreWebView2> view_;
};

class Environment;
std::vector<Environment*> live_environments;

class Environment final
    : public ComObject<Environment, ICoreWebView2Environment5, Unimplemented<ICoreWebView2Environment5>> {
 public:
  const int generation = browser.generation;
  Environment() { live_environments.push_back(this); }
  ~Environment() { std::erase(live_environments, this); }

  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    record({{"call", "add_BrowserProcessExited"}});
    return exited_.add(handler, token, tokens_);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    record({{"call", "remove_BrowserProcessExited"}});
    return exited_.remove(token);
  }
  void browser_exited() {
    auto args = BrowserExited::make();
    exited_.raise(static_cast<ICoreWebView2Environment*>(this), args.get());
  }

  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return co_task_copy(wide(play.version), version);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record({{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}});
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    auto self = ComPtr<ICoreWebView2Environment>::share(this);
    if (browser.exiting) {
      record({{"event", "web_view_refused"}});
      later([done] { done->Invoke(kClosed, nullptr); });
      return S_OK;
    }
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

 private:
  Subscribers<ICoreWebView2BrowserProcessExitedEventHandler> exited_;
  INT64 tokens_ = 0;
};

// The browser process ends: its views are closed and told (ProcessFailed), its environments
// told once every process is gone (BrowserProcessExited), in the order the script gives.
void WebView::end_browser(const json& how) {
  const int ended = browser.generation++;
  browser.exiting = true;
  const bool views_first = how.value("order", "views_first") != "environment_first";
  const bool environment_event = how.value("environment_event", true);
  const UINT exit_after = how.value("exit_after_ms", 1000u);
  record({{"event", "browser_exit"}, {"order", views_first ? "views_first" : "environment_first"}});
  const auto views = [ended](bool tell) {
    for (WebView* view : std::vector<WebView*>(live_views)) {
      if (view->generation == ended && !view->closed_) {
        auto hold = ComPtr<ICoreWebView2>::share(view);
        view->browser_gone(tell);
      }
    }
  };
  const auto exited = [ended, environment_event] {
    browser.exiting = false;
    if (!environment_event) return;
    record({{"event", "browser_process_exited"}});
    for (Environment* environment : std::vector<Environment*>(live_environments)) {
      if (environment->generation != ended) continue;
      auto hold = ComPtr<ICoreWebView2Environment>::share(environment);
      environment->browser_exited();
    }
  };
  if (views_first) {
    views(true);
    after(exit_after, exited);
  } else {
    // Every view is closed already when the environment hears; the views hear later.
    views(false);
    exited();
    later([ended] {
      for (WebView* view : std::vector<WebView*>(live_views)) {
        if (view->generation != ended) continue;
        auto hold = ComPtr<ICoreWebView2>::share(view);
        view->browser_gone(true);
      }
    });
  }
}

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
  if (browser.exiting) {
    // The old browser process still holds the user data folder.
    record({{"event", "environment_refused"}});
    later([done] { done->Invoke(kClosed, nullptr); });
    return S_OK;
  }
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

// The entry points a runtime's engine library and the loader library export.
extern "C" {
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
}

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
