// WebView2 behind the WebEngine interface.
#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string_view>
#include <utility>

#include "channel_script.h"
#include "com.h"
#include "core/json/bounded.h"
#include "core/local_origin/local_origin.h"
#include "installed_runtime.h"
#include "loader.h"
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
  bool gone = false;           // the browser process ended

  using Remove = HRESULT (STDMETHODCALLTYPE ICoreWebView2::*)(EventRegistrationToken);
  std::vector<std::pair<Remove, EventRegistrationToken>> registrations;

  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core() {
    if (view) {
      for (const auto& [remove, token] : registrations) (view.get()->*remove)(token);
    }
    if (controller) controller->Close();
  }

  std::string address() const {
    CoTaskString source;
    if (!view || FAILED(view->get_Source(source.put()))) return {};
    return utf8(source);
  }

  bool allowed(const std::string& address) const {
    return !events.navigation_starting || events.navigation_starting(address);
  }

  HRESULT navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) return S_OK;
    if (!allowed(utf8(uri))) {
      UINT64 id = 0;
      // Ids of navigations whose completion never came must not pile up.
      if (cancelled.size() >= 64) cancelled.clear();
      if (SUCCEEDED(args->get_NavigationId(&id))) cancelled.insert(id);
      args->put_Cancel(TRUE);
    }
    return S_OK;
  }

  HRESULT content_loading(ICoreWebView2ContentLoadingEventArgs*) {
    if (events.page_load) events.page_load(shell::PageLoad::started, address());
    return S_OK;
  }

  // Finished, loaded or failed alike; a navigation we cancelled never started a page.
  HRESULT navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id)) && cancelled.erase(id) > 0) return S_OK;
    if (events.page_load) events.page_load(shell::PageLoad::finished, address());
    return S_OK;
  }

  HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      if (events.page_gone) events.page_gone();
    } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && !gone) {
      gone = true;
      if (events.engine_gone) events.engine_gone();
    }
    // A page that stops answering may come back; frames and helper processes are
    // replaced by the engine itself.
    return S_OK;
  }

  // Pop-ups go through the navigation policy too: what it refuses (a foreign address it hands
  // to the default browser) opens nothing here; what it allows (a sign-in pop-up) opens as
  // the engine's own window, which keeps its link to the opener.
  HRESULT new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoTaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) return S_OK;
    if (!allowed(utf8(uri))) args->put_Handled(TRUE);
    return S_OK;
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
    if (!visible) core_->controller->put_IsVisible(FALSE);
    if (core_->memory_target) {
      core_->memory_target->put_MemoryUsageTargetLevel(visible ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                               : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    }
    if (visible) core_->controller->put_IsVisible(TRUE);
  }
  void focus() override { core_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

 private:
  std::shared_ptr<Core> core_;
};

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
    auto self = shared_from_this();
    auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [self](HRESULT e, ICoreWebView2Controller* controller) { return self->controller_created(e, controller); });
    if (const HRESULT hr = environment->CreateCoreWebView2Controller(parent, handler.get()); FAILED(hr)) {
      fail(runtime_error("could not create a web view", hr));
    }
    return S_OK;
  }

  template <typename Handler, typename Args, typename Add>
  void subscribe(Add add, Core::Remove remove, HRESULT (Core::*on)(Args*)) {
    std::weak_ptr<Core> weak = core;
    auto handler = callback<Handler>([weak, on](ICoreWebView2*, Args* args) -> HRESULT {
      auto strong = weak.lock();
      return strong && args ? ((*strong).*on)(args) : S_OK;
    });
    EventRegistrationToken token{};
    if (SUCCEEDED((core->view.get()->*add)(handler.get(), &token))) core->registrations.emplace_back(remove, token);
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

    subscribe<ICoreWebView2NavigationStartingEventHandler>(
        &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting, &Core::navigation_starting);
    subscribe<ICoreWebView2NavigationCompletedEventHandler>(
        &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
        &Core::navigation_completed);
    subscribe<ICoreWebView2ContentLoadingEventHandler>(
        &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading, &Core::content_loading);
    subscribe<ICoreWebView2WebMessageReceivedEventHandler>(
        &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived, &Core::message);
    subscribe<ICoreWebView2NewWindowRequestedEventHandler>(
        &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested, &Core::new_window);
    subscribe<ICoreWebView2WebResourceRequestedEventHandler>(
        &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
        &Core::resource_requested);
    subscribe<ICoreWebView2ProcessFailedEventHandler>(
        &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed, &Core::process_failed);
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
