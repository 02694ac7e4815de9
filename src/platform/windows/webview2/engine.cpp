// WebView2 behind the WebEngine interface.
#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "channel_script.h"
#include "com.h"
#include "core/json/bounded.h"
#include "core/local_origin/local_origin.h"
#include "installed_runtime.h"
#include "loader.h"
#include "shell/diagnostics.h"
#include "text.h"
#include "web_engine.h"

namespace norvo::win {
namespace {

using namespace webview2;  // NOLINT: the engine speaks nothing but WebView2

std::string utf8(const CoTaskString& text) { return to_utf8(text.view()); }

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

// The reply the channel script matches to its call: {"id", "ok", "value"}. A success
// carries the handler's JSON value, a refusal its message as a string.
std::wstring reply_message(const nlohmann::json& id, const shell::Reply& reply) {
  nlohmann::json out = {{"id", id}, {"ok", reply.ok}, {"value", nullptr}};
  if (reply.ok) {
    auto value = nlohmann::json::parse(reply.json, nullptr, false);
    if (!value.is_discarded()) out["value"] = std::move(value);
  } else {
    out["value"] = reply.json;
  }
  return to_wide(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).value_or(L"null");
}

// A web page is an HTML or XHTML document, where the page scripts run; anything else the
// engine shows (a PDF, a picture, text, JSON, media) is a file. No type at all: the engine
// sniffs, and it is taken for a page.
bool is_web_page(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  const auto first = content_type.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  content_type = content_type.substr(first, content_type.find_last_not_of(" \t") + 1 - first);
  auto is = [content_type](std::string_view type) {
    if (content_type.size() != type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
      const char c = content_type[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != type[i]) return false;
    }
    return true;
  };
  return is("text/html") || is("application/xhtml+xml");
}

std::string without_fragment(std::string address) {
  if (const auto hash = address.find('#'); hash != std::string::npos) address.resize(hash);
  return address;
}

// Pop-ups that come within this time of one that was let through count as the same gesture.
constexpr ULONGLONG kOneGestureMs = 1000;
// A size from a page's window features beyond this is taken for none.
constexpr UINT32 kLargestPopupSide = 1u << 15;

bool is_blank(std::string_view address) { return address.empty() || address == "about:blank"; }

class EnvironmentOptions final : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring browser_arguments) : arguments_(std::move(browser_arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) noexcept override {
    return co_task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) noexcept override {
    return assign(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) noexcept override { return co_task_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) noexcept override { return assign(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept override {
    return co_task_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) noexcept override {
    return assign(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) noexcept override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) noexcept override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  static HRESULT assign(std::wstring& field, LPCWSTR value) noexcept {
    try {
      field = value ? value : L"";
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_ = to_wide(version_text(minimum_version)).value_or(L"");
  BOOL single_sign_on_ = FALSE;
};

struct Core;

// How long a view whose browser process ended waits for the environment to say that every
// process is gone before a new engine is made anyway.
constexpr UINT kBrowserExitWaitMs = 5000;
// Unresponsive reports (about every 15 s) for one document before its page is given up on.
constexpr int kUnresponsiveReports = 2;
// Reports further apart than this belong to separate spells of a page that recovered between.
constexpr ULONGLONG kUnresponsiveSpellMs = 40000;

// Thread timers of the UI thread, each for one engine's wait.
std::map<UINT_PTR, std::weak_ptr<Core>>& browser_exit_waits() {
  static auto* waits = new std::map<UINT_PTR, std::weak_ptr<Core>>;
  return *waits;
}

// What the engine and its event handlers share. Handlers hold it weakly: once the engine is
// gone they do nothing.
struct Core {
  std::shared_ptr<RuntimeLibrary> library;  // first: unloaded after every object below
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  ComPtr<ICoreWebView2_19> memory_target;  // absent on older runtimes
  WebEngineEvents events;
  std::string local_origin;
  std::set<UINT64> cancelled;  // navigations refused, whose completion reports no page load
  // Main-frame navigations under way, by id: what their completion reports.
  struct Underway {
    std::string address;       // the latest, after redirects, without its fragment
    std::string content_type;  // of the main document's response
    bool loading = false;      // its document (or the engine's error page) started loading
  };
  std::map<UINT64, Underway> underway;
  // When a pop-up was last let through: shared by a view and the pop-ups it opened, as one
  // gesture opens one window wherever it lands.
  std::shared_ptr<std::optional<ULONGLONG>> last_pop_up = std::make_shared<std::optional<ULONGLONG>>();
  std::string user_agent;  // given to its pop-ups
  // A pop-up's view: no command channel, no built-in files; its first navigation (to the
  // address already let through) is not asked again, and one refused before it shows
  // anything closes it.
  bool popup = false;
  std::string approved_first;
  bool gone = false;           // the browser process ended
  // Navigations the program saw start, and those of them that brought a document: the
  // runtime's own error page after a page process ended never started, and a download never
  // brings one.
  std::set<UINT64> started;
  std::set<UINT64> loading;
  std::string shown;     // the last address the view reported: a closed view says none
  int unresponsive = 0;  // reports for the document shown, in one spell
  ULONGLONG last_unresponsive = 0;
  bool browser_failed = false;  // a view heard its browser process end
  bool browser_exited = false;  // the environment heard every process of it go
  UINT_PTR exit_wait = 0;       // the thread timer of that wait
  bool exit_wait_over = false;
  std::weak_ptr<Core> self;
  ComPtr<ICoreWebView2Environment5> environment5;  // absent on older runtimes
  EventRegistrationToken exited_token{};

  using Remove = HRESULT (STDMETHODCALLTYPE ICoreWebView2::*)(EventRegistrationToken);
  std::vector<std::pair<Remove, EventRegistrationToken>> registrations;
  std::pair<ComPtr<ICoreWebView2_2>, EventRegistrationToken> response_registration;

  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core() {
    if (exit_wait) {
      KillTimer(nullptr, exit_wait);
      browser_exit_waits().erase(exit_wait);
    }
    if (environment5) environment5->remove_BrowserProcessExited(exited_token);
    if (view) {
      for (const auto& [remove, token] : registrations) (view.get()->*remove)(token);
    }
    if (auto& [view2, token] = response_registration; view2) view2->remove_WebResourceResponseReceived(token);
    if (controller) controller->Close();
  }

  std::string address() const {
    CoTaskString source;
    if (!view || FAILED(view->get_Source(source.put()))) return shown;
    return utf8(source);
  }

  HRESULT source_changed(ICoreWebView2SourceChangedEventArgs*) {
    CoTaskString source;
    if (view && SUCCEEDED(view->get_Source(source.put()))) shown = utf8(source);
    return S_OK;
  }

  // The engine is of no further use once its browser process is gone: both the view's and
  // the environment's word (in either order), or the view's and a while without the other.
  void browser_gone() {
    if (gone || !browser_failed || !(browser_exited || !environment5 || exit_wait_over)) return;
    gone = true;
    if (events.engine_gone) events.engine_gone();
  }

  HRESULT browser_process_exited(ICoreWebView2BrowserProcessExitedEventArgs*) {
    browser_exited = true;
    browser_gone();
    return S_OK;
  }

  static void CALLBACK exit_wait_elapsed(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto& waits = browser_exit_waits();
    const auto found = waits.find(id);
    if (found == waits.end()) return;
    const auto core = found->second.lock();
    waits.erase(found);
    if (!core) return;
    core->exit_wait = 0;
    core->exit_wait_over = true;
    core->browser_gone();
  }

  void view_lost_browser() {
    if (browser_failed) return;
    browser_failed = true;
    if (environment5 && !browser_exited) {
      exit_wait = SetTimer(nullptr, 0, kBrowserExitWaitMs, &Core::exit_wait_elapsed);
      if (exit_wait) {
        browser_exit_waits()[exit_wait] = self;
      } else {
        exit_wait_over = true;
      }
    }
    browser_gone();
  }

  // Ids of navigations whose completion never came must not pile up.
  static void remember(std::set<UINT64>& ids, UINT64 id) {
    if (ids.size() >= 64) ids.clear();
    ids.insert(id);
  }

  bool allowed(const std::string& address) const {
    return !events.navigation_starting || events.navigation_starting(address);
  }

  HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) return S_OK;
    UINT64 id = 0;
    const bool has_id = SUCCEEDED(args->get_NavigationId(&id));
    if (has_id) remember(started, id);
    const std::string address = utf8(uri);
    const bool approved = !approved_first.empty() && address == approved_first;
    approved_first.clear();
    // A redirect starts again under the same id and is judged like any navigation.
    if (!approved && !allowed(address)) {
      if (has_id) remember(cancelled, id);
      underway.erase(id);
      args->put_Cancel(TRUE);
      // A pop-up that shows nothing yet would stay blank.
      if (popup && is_blank(shown) && events.close_requested) events.close_requested();
      return S_OK;
    }
    if (!has_id) return S_OK;
    if (underway.size() >= 64) underway.clear();
    // A redirect starts again under the same id: the new address is the one answered.
    underway[id] = Underway{without_fragment(utf8(uri)), {}, false};
    return S_OK;
  }

  // The response of a main-frame navigation under way tells what kind of document it is.
  // The event covers every request of the page: the navigation's own is the one for its
  // address while it is under way.
  HRESULT response_received(ICoreWebView2WebResourceResponseReceivedEventArgs* args) {
    if (underway.empty()) return S_OK;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return S_OK;
    const std::string requested = without_fragment(utf8(uri));
    Underway* navigation = nullptr;
    for (auto& [id, entry] : underway) {
      if (entry.address == requested && !entry.loading) navigation = &entry;
    }
    if (!navigation) return S_OK;
    ComPtr<ICoreWebView2WebResourceResponseView> response;
    ComPtr<ICoreWebView2HttpResponseHeaders> headers;
    CoTaskString type;
    if (FAILED(args->get_Response(response.put())) || !response || FAILED(response->get_Headers(headers.put())) ||
        !headers || FAILED(headers->GetHeader(L"Content-Type", type.put()))) {
      navigation->content_type.clear();
      return S_OK;
    }
    navigation->content_type = utf8(type);
    return S_OK;
  }

  HRESULT content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    if (!own_navigation(args)) return S_OK;
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id))) {
      remember(loading, id);
      if (const auto found = underway.find(id); found != underway.end()) found->second.loading = true;
    }
    unresponsive = 0;
    shown = address();
    if (events.page_load) events.page_load(shell::PageLoad::started, shown);
    return S_OK;
  }

  // Finished, loaded or failed alike; a navigation we cancelled never started a page. A
  // failure the engine shows its error page for is reported as such first; a cancelled
  // navigation and a download (whose document never starts loading) are no failure.
  HRESULT navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    const bool has_id = SUCCEEDED(args->get_NavigationId(&id));
    std::optional<Underway> navigation;
    if (const auto found = has_id ? underway.find(id) : underway.end(); found != underway.end()) {
      navigation = std::move(found->second);
      underway.erase(found);
    }
    if (has_id && cancelled.erase(id) > 0) {
      started.erase(id);
      loading.erase(id);
      return S_OK;
    }
    if (!own_navigation(args) || became_download(args)) return S_OK;
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_IsSuccess(&success))) success = TRUE;
    if (!success && FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (!events.page_load) return S_OK;
    const std::string now_shown = address();
    if (!success && status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED && navigation && navigation->loading) {
      events.page_load(shell::PageLoad::failed, now_shown);
    }
    const bool file = success && navigation && !is_web_page(navigation->content_type);
    events.page_load(file ? shell::PageLoad::finished_file : shell::PageLoad::finished, now_shown);
    return S_OK;
  }

  // A navigation that never started here is the runtime's own (its error page after a page
  // process ended, which the program replaces by loading the page again).
  template <typename Args>
  bool own_navigation(Args* args) const {
    UINT64 id = 0;
    return FAILED(args->get_NavigationId(&id)) || started.contains(id);
  }

  // A download ends its navigation aborted without ever loading a document: the page shown
  // before stays, and no load of it is reported.
  bool became_download(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status{};
    if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success)) ||
        FAILED(args->get_WebErrorStatus(&status))) {
      return false;
    }
    started.erase(id);
    const bool brought_document = loading.erase(id) > 0;
    return !success && !brought_document && status == COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
  }

  HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      unresponsive = 0;
      if (events.page_gone) events.page_gone();
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      view_lost_browser();
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      // The runtime repeats the report while the page stays hung; a page that answered again
      // is a new document or no further report. Gone for good after the second: load it again.
      const ULONGLONG now = GetTickCount64();
      if (now - last_unresponsive > kUnresponsiveSpellMs) unresponsive = 0;
      last_unresponsive = now;
      if (++unresponsive >= kUnresponsiveReports) {
        unresponsive = 0;
        if (events.page_gone) events.page_gone();
      }
    }
    // Frames and helper processes are replaced by the engine itself.
    return S_OK;
  }

  HRESULT title_changed(IUnknown*) {
    CoTaskString title;
    if (FAILED(view->get_DocumentTitle(title.put()))) return S_OK;
    if (events.title_changed) events.title_changed(address(), utf8(title));
    return S_OK;
  }

  HRESULT new_window(ICoreWebView2NewWindowRequestedEventArgs* args);

  HRESULT close_requested(IUnknown*) {
    if (events.close_requested) events.close_requested();
    return S_OK;
  }

  bool take_gesture() {
    const ULONGLONG now = GetTickCount64();
    auto& last = *last_pop_up;
    if (last && now - *last < kOneGestureMs) return false;
    last = now;
    return true;
  }

  // The channel: {id, command, args, url} from the page; the caller is the document the
  // engine names as the message's source, never what the message says.
  HRESULT message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskString source;
    CoTaskString json;
    if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(json.put()))) return S_OK;
    const std::string text = utf8(json);
    auto parsed = norvo::json::parse(text);
    if (!parsed || !parsed->is_object()) return S_OK;
    const auto id = parsed->find("id");
    if (id == parsed->end() || !id->is_number()) return S_OK;  // nothing to answer to
    const shell::Reply reply =
        events.message ? events.message(text, utf8(source)) : shell::Reply{false, "no command handler"};
    view->PostWebMessageAsJson(reply_message(*id, reply).c_str());
    return S_OK;
  }

  HRESULT resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString uri;
    if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) return S_OK;
    const auto reply = local_origin::respond(
        utf8(uri), local_origin::requesting_origin(address(), local_origin), local_origin::built_in_assets());

    std::string headers;
    for (const auto& header : reply.headers) {
      if (!headers.empty()) headers += "\r\n";
      headers += header.name + ": " + header.value;
    }
    const auto wide_headers = to_wide(headers);
    const auto reason = to_wide(reason_phrase(reply.status));
    if (!wide_headers || !reason) return S_OK;
    // The stream holds its own copy of the bytes.
    auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(reply.body.data()),
                                                           static_cast<UINT>(reply.body.size())));
    if (!stream) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT hr = environment->CreateWebResourceResponse(stream.get(), reply.status, reason->c_str(),
                                                              wide_headers->c_str(), response.put());
    if (FAILED(hr)) return hr;
    return args->put_Response(response.get());
  }
};

class WebView2Engine final : public WebEngine {
 public:
  explicit WebView2Engine(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  void navigate(const std::string& address) override {
    if (const auto wide = to_wide(address)) core_->view->Navigate(wide->c_str());
  }
  void execute_script(const std::string& script) override {
    const auto wide = to_wide(script);
    if (!wide) return;
    auto ignore = callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
    core_->view->ExecuteScript(wide->c_str(), ignore.get());
  }
  std::string address() const override { return core_->address(); }
  void set_bounds(const RECT& bounds) override { core_->controller->put_Bounds(bounds); }
  // Hidden: made invisible (the engine throttles rendering), then asked to trim its memory;
  // shown: memory back to normal before the page is visible again.
  void set_visible(bool visible) override {
    hidden_ = !visible;
    if (!visible) core_->controller->put_IsVisible(FALSE);
    if (core_->memory_target) {
      core_->memory_target->put_MemoryUsageTargetLevel(visible ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                               : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    }
    if (visible && !minimized_) core_->controller->put_IsVisible(TRUE);
  }
  void set_minimized(bool minimized) override {
    if (minimized == minimized_) return;
    minimized_ = minimized;
    if (minimized || !hidden_) core_->controller->put_IsVisible(minimized ? FALSE : TRUE);
  }
  void focus() override { core_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

 private:
  std::shared_ptr<Core> core_;
  bool hidden_ = false;
  bool minimized_ = false;
};

// The view's events, each handled by the core while it lives. A pop-up's view has no
// command channel and serves no built-in files; the page's window.close() reaches only it.
template <typename Handler, typename Args, typename Add>
void subscribe(const std::shared_ptr<Core>& core, Add add, Core::Remove remove, HRESULT (Core::*on)(Args*)) {
  std::weak_ptr<Core> weak = core;
  auto handler = callback<Handler>([weak, on](ICoreWebView2*, Args* args) -> HRESULT {
    auto strong = weak.lock();
    return strong && args ? ((*strong).*on)(args) : S_OK;
  });
  EventRegistrationToken token{};
  if (SUCCEEDED((core->view.get()->*add)(handler.get(), &token))) core->registrations.emplace_back(remove, token);
}

// For the events without arguments (their handler is called with none).
template <typename Handler, typename Add>
void subscribe_bare(const std::shared_ptr<Core>& core, Add add, Core::Remove remove, HRESULT (Core::*on)(IUnknown*)) {
  std::weak_ptr<Core> weak = core;
  auto handler = callback<Handler>([weak, on](ICoreWebView2*, IUnknown* args) {
    auto strong = weak.lock();
    return strong ? ((*strong).*on)(args) : S_OK;
  });
  EventRegistrationToken token{};
  if (SUCCEEDED((core->view.get()->*add)(handler.get(), &token))) core->registrations.emplace_back(remove, token);
}

// What kind of document a navigation brought; a runtime without the event reports every
// document as a page.
void subscribe_responses(const std::shared_ptr<Core>& core) {
  auto view2 = core->view.query<ICoreWebView2_2>();
  if (!view2) return;
  std::weak_ptr<Core> weak = core;
  auto handler = callback<ICoreWebView2WebResourceResponseReceivedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceResponseReceivedEventArgs* args) -> HRESULT {
        auto strong = weak.lock();
        return strong && args ? strong->response_received(args) : S_OK;
      });
  EventRegistrationToken token{};
  if (SUCCEEDED(view2->add_WebResourceResponseReceived(handler.get(), &token))) {
    core->response_registration = {std::move(view2), token};
  }
}

void subscribe_view(const std::shared_ptr<Core>& core) {
  const bool main = !core->popup;
  subscribe<ICoreWebView2NavigationStartingEventHandler>(core, &ICoreWebView2::add_NavigationStarting,
                                                         &ICoreWebView2::remove_NavigationStarting,
                                                         &Core::navigation_starting);
  subscribe<ICoreWebView2NavigationCompletedEventHandler>(core, &ICoreWebView2::add_NavigationCompleted,
                                                          &ICoreWebView2::remove_NavigationCompleted,
                                                          &Core::navigation_completed);
  subscribe<ICoreWebView2ContentLoadingEventHandler>(core, &ICoreWebView2::add_ContentLoading,
                                                     &ICoreWebView2::remove_ContentLoading, &Core::content_loading);
  if (main) {
    subscribe<ICoreWebView2WebMessageReceivedEventHandler>(core, &ICoreWebView2::add_WebMessageReceived,
                                                           &ICoreWebView2::remove_WebMessageReceived, &Core::message);
  }
  subscribe<ICoreWebView2NewWindowRequestedEventHandler>(core, &ICoreWebView2::add_NewWindowRequested,
                                                         &ICoreWebView2::remove_NewWindowRequested, &Core::new_window);
  if (main) {
    subscribe<ICoreWebView2WebResourceRequestedEventHandler>(core, &ICoreWebView2::add_WebResourceRequested,
                                                             &ICoreWebView2::remove_WebResourceRequested,
                                                             &Core::resource_requested);
  }
  subscribe<ICoreWebView2ProcessFailedEventHandler>(core, &ICoreWebView2::add_ProcessFailed,
                                                    &ICoreWebView2::remove_ProcessFailed, &Core::process_failed);
  subscribe_bare<ICoreWebView2DocumentTitleChangedEventHandler>(core, &ICoreWebView2::add_DocumentTitleChanged,
                                                                &ICoreWebView2::remove_DocumentTitleChanged,
                                                                &Core::title_changed);
  subscribe<ICoreWebView2SourceChangedEventHandler>(core, &ICoreWebView2::add_SourceChanged,
                                                    &ICoreWebView2::remove_SourceChanged, &Core::source_changed);
  subscribe_responses(core);
  if (!main) {
    subscribe_bare<ICoreWebView2WindowCloseRequestedEventHandler>(core, &ICoreWebView2::add_WindowCloseRequested,
                                                                  &ICoreWebView2::remove_WindowCloseRequested,
                                                                  &Core::close_requested);
  }
}

// A pop-up's web view under way: made in the shell's window, in the opener's environment,
// set up, then handed to the runtime as the request's new window (which keeps the page's
// link to its opener). Until then the request waits on its deferral. Whatever fails on the
// way, the request ends handled with nothing open and the window gone.
struct PopupCreation : std::enable_shared_from_this<PopupCreation> {
  std::weak_ptr<PopupHost> host;
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
  std::shared_ptr<Core> core = std::make_shared<Core>();

  void fail(std::string_view what, HRESULT hr) {
    if (!args) return;
    args->put_Handled(TRUE);
    complete();
    core.reset();  // its controller closed
    if (auto alive = host.lock()) alive->abandon();
    shell::report_failure("a pop-up", runtime_error(what, hr));
  }

  void complete() {
    args.reset();
    if (auto done = std::move(deferral)) done->Complete();
  }

  HRESULT controller_created(HRESULT error, ICoreWebView2Controller* controller) {
    auto alive = host.lock();
    if (!args || !alive) {
      // Its window was closed meanwhile: the view goes with it, nothing opens.
      if (controller) controller->Close();
      if (args) args->put_Handled(TRUE);
      complete();
      return S_OK;
    }
    if (FAILED(error) || !controller) {
      fail("could not create a web view for it", FAILED(error) ? error : E_POINTER);
      return S_OK;
    }
    core->controller = ComPtr<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller->get_CoreWebView2(core->view.put())) || !core->view) {
      fail("gave no web view for it", E_POINTER);
      return S_OK;
    }
    core->events = alive->events();
    core->events.message = nullptr;
    // Settings before the view is handed over, so that its first page has them.
    ComPtr<ICoreWebView2Settings> view_settings;
    if (SUCCEEDED(core->view->get_Settings(view_settings.put())) && view_settings) {
      view_settings->put_IsWebMessageEnabled(FALSE);
      if (auto with_agent = view_settings.query<ICoreWebView2Settings2>(); with_agent && !core->user_agent.empty()) {
        if (const auto agent = to_wide(core->user_agent)) with_agent->put_UserAgent(agent->c_str());
      }
    }
    subscribe_view(core);
    if (const HRESULT hr = args->put_NewWindow(core->view.get()); FAILED(hr)) {
      fail("was refused its web view", hr);
      return S_OK;
    }
    args->put_Handled(TRUE);
    // From here on the window alone holds the view: closing it closes the view.
    alive->attach(std::make_unique<WebView2Engine>(std::exchange(core, nullptr)));
    complete();
    return S_OK;
  }
};

// The engine blocks no pop-ups by itself. One the user did not ask for (no click, no key)
// opens nothing, and one gesture opens at most one thing. The rest go through the navigation
// policy: what it refuses (a foreign address it hands to the default browser) opens nothing
// here; what it allows (a sign-in pop-up) opens in a window of the shell's. A blank one (the
// page fills it itself) is judged at its first navigation. Handled without a new window:
// nothing opens, and the runtime never opens a window of its own.
HRESULT Core::new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  BOOL user_initiated = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user_initiated)) || !user_initiated || !take_gesture()) {
    return args->put_Handled(TRUE);
  }
  CoTaskString uri;
  if (FAILED(args->get_Uri(uri.put()))) return args->put_Handled(TRUE);
  PopupRequest request{utf8(uri)};
  if (!is_blank(request.address) && !allowed(request.address)) return args->put_Handled(TRUE);
  if (!events.open_popup || !environment || gone) return args->put_Handled(TRUE);

  ComPtr<ICoreWebView2WindowFeatures> features;
  BOOL has_size = FALSE;
  if (SUCCEEDED(args->get_WindowFeatures(features.put())) && features && SUCCEEDED(features->get_HasSize(&has_size)) &&
      has_size) {
    UINT32 width = 0;
    UINT32 height = 0;
    if (SUCCEEDED(features->get_Width(&width)) && SUCCEEDED(features->get_Height(&height)) && width > 0 && height > 0 &&
        width <= kLargestPopupSide && height <= kLargestPopupSide) {
      request.width = width;
      request.height = height;
    }
  }

  auto creation = std::make_shared<PopupCreation>();
  creation->args = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
  std::shared_ptr<PopupHost> host;
  try {
    host = events.open_popup(request);
  } catch (...) {}
  if (!host) return args->put_Handled(TRUE);
  creation->host = host;
  if (FAILED(args->GetDeferral(creation->deferral.put())) || !creation->deferral) {
    creation->fail("could not wait for its web view", E_NOINTERFACE);
    return S_OK;
  }
  Core& pop = *creation->core;
  pop.popup = true;
  pop.library = library;
  pop.environment = environment;
  pop.local_origin = local_origin;
  pop.user_agent = user_agent;
  pop.last_pop_up = last_pop_up;
  pop.self = creation->core;
  if (!is_blank(request.address)) pop.approved_first = request.address;

  auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [creation](HRESULT e, ICoreWebView2Controller* made) { return creation->controller_created(e, made); });
  if (const HRESULT hr = environment->CreateCoreWebView2Controller(host->hwnd(), handler.get()); FAILED(hr)) {
    creation->fail("could not create a web view for it", hr);
  }
  return S_OK;
}

using Done = std::function<void(Result<std::unique_ptr<WebEngine>>)>;

// One creation under way: environment, then controller, then settings, handlers and the
// page scripts one after another; `done` runs once at the end or at the first failure.
struct Creation : std::enable_shared_from_this<Creation> {
  HWND parent = nullptr;
  WebEngineSettings settings;
  std::shared_ptr<Core> core = std::make_shared<Core>();
  std::vector<std::wstring> scripts;
  Done done;

  void fail(std::string message) { fail(failure(std::move(message))); }
  void fail(Error error) {
    if (auto finish = std::exchange(done, nullptr)) finish(std::move(error));
  }

  HRESULT environment_created(HRESULT error, ICoreWebView2Environment* environment) {
    if (FAILED(error) || !environment) {
      fail(runtime_error("could not create its environment", FAILED(error) ? error : E_POINTER));
      return S_OK;
    }
    // A runtime found some other way (a fixed-version folder, a loader library beside the
    // program) may be older than the registry's records would have let through.
    CoTaskString version;
    if (SUCCEEDED(environment->get_BrowserVersionString(version.put())) && !reported_version_usable(utf8(version))) {
      fail(failure(missing_runtime_message, ErrorKind::not_found));
      return S_OK;
    }
    core->environment = ComPtr<ICoreWebView2Environment>::share(environment);
    core->self = core;
    if ((core->environment5 = core->environment.query<ICoreWebView2Environment5>())) {
      std::weak_ptr<Core> weak = core;
      auto exited = callback<ICoreWebView2BrowserProcessExitedEventHandler>(
          [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) -> HRESULT {
            auto strong = weak.lock();
            return strong ? strong->browser_process_exited(args) : S_OK;
          });
      if (FAILED(core->environment5->add_BrowserProcessExited(exited.get(), &core->exited_token))) {
        core->environment5.reset();  // then the view's word alone ends the engine
      }
    }
    auto self = shared_from_this();
    auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [self](HRESULT e, ICoreWebView2Controller* controller) { return self->controller_created(e, controller); });
    if (const HRESULT hr = environment->CreateCoreWebView2Controller(parent, handler.get()); FAILED(hr)) {
      fail(runtime_error("could not create a web view", hr));
    }
    return S_OK;
  }

  HRESULT controller_created(HRESULT error, ICoreWebView2Controller* controller) {
    if (FAILED(error) || !controller) {
      fail(runtime_error("could not create a web view", FAILED(error) ? error : E_POINTER));
      return S_OK;
    }
    core->controller = ComPtr<ICoreWebView2Controller>::share(controller);
    if (FAILED(controller->get_CoreWebView2(core->view.put())) || !core->view) {
      fail("the WebView2 Runtime gave no web view");
      return S_OK;
    }
    core->memory_target = core->view.query<ICoreWebView2_19>();

    ComPtr<ICoreWebView2Settings> view_settings;
    if (SUCCEEDED(core->view->get_Settings(view_settings.put())) && view_settings) {
      view_settings->put_IsWebMessageEnabled(TRUE);  // the command channel
      if (auto with_agent = view_settings.query<ICoreWebView2Settings2>(); with_agent && !settings.user_agent.empty()) {
        if (const auto agent = to_wide(settings.user_agent)) with_agent->put_UserAgent(agent->c_str());
      }
    }

    subscribe_view(core);
    const auto filter = to_wide(settings.local_origin + "/*");
    if (!filter || FAILED(core->view->AddWebResourceRequestedFilter(filter->c_str(),
                                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
      fail("the web view does not serve the built-in files");
      return S_OK;
    }

    RECT bounds{};
    if (GetClientRect(parent, &bounds)) controller->put_Bounds(bounds);
    add_script(0);
    return S_OK;
  }

  // The scripts in order, each added once the one before it is in place; the first
  // navigation may start only after the last.
  void add_script(std::size_t index) {
    if (index == scripts.size()) {
      if (auto finish = std::exchange(done, nullptr)) {
        finish(std::unique_ptr<WebEngine>(std::make_unique<WebView2Engine>(std::move(core))));
      }
      return;
    }
    auto self = shared_from_this();
    auto handler = callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [self, index](HRESULT error, LPCWSTR) {
          if (FAILED(error)) {
            self->fail("the web view did not take the page scripts");
          } else {
            self->add_script(index + 1);
          }
          return S_OK;
        });
    if (FAILED(core->view->AddScriptToExecuteOnDocumentCreated(scripts[index].c_str(), handler.get()))) {
      fail("the web view did not take the page scripts");
    }
  }
};

}  // namespace

void create_web_engine(HWND parent, WebEngineSettings settings, WebEngineEvents events, Done done) {
  // The engine calls back on this thread through its message loop; it must be an STA.
  APTTYPE apartment{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&apartment, &qualifier)) ||
      (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)) {
    done(failure("the web view needs a single-threaded COM apartment on the window's thread"));
    return;
  }

  auto creation = std::make_shared<Creation>();
  creation->parent = parent;
  creation->core->events = std::move(events);
  creation->core->local_origin = settings.local_origin;
  creation->core->user_agent = settings.user_agent;
  std::vector<std::string_view> sources{webview2::channel_script};
  for (const auto& script : settings.page_scripts) sources.push_back(script);
  for (const auto source : sources) {
    auto wide = to_wide(webview2::top_frame_only(source));
    if (!wide) {
      done(failure("a page script is not valid UTF-8"));
      return;
    }
    creation->scripts.push_back(std::move(*wide));
  }
  creation->settings = std::move(settings);
  creation->done = std::move(done);

  auto options = EnvironmentOptions::make(creation->settings.browser_arguments);
  auto handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [creation](HRESULT error, ICoreWebView2Environment* environment) {
        return creation->environment_created(error, environment);
      });
  auto library = load_runtime();
  if (!library) {
    creation->fail(library.error());
    return;
  }
  creation->core->library = *library;
  if (auto started = start_environment(**library, creation->settings.user_data_folder, options.get(), handler.get()); !started) {
    creation->fail(started.error());
  }
}

}  // namespace norvo::win
