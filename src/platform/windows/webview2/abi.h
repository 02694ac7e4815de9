// Our own declarations of the WebView2 interfaces this program calls or implements (MinGW
// ships none). Each interface's methods are written once, as a list in vtable order; the
// list makes both the declaration and the table Abi<I> that the tests compare with the
// interface facts we were given. Change a list only together with those facts: a slot out
// of place is a crash on a user's machine.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <oaidl.h>
#include <eventtoken.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace norvo::win::webview2 {

// ---- Enumerations (32-bit) ----

enum COREWEBVIEW2_MOVE_FOCUS_REASON : INT32 {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : INT32 {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
};
enum COREWEBVIEW2_WEB_ERROR_STATUS : INT32 {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,  // also a navigation that became a download
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
};
// From the public reference (not on the facts sheet): the values the program acts on.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : INT32 {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
};
enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : INT32 {
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL = 0,
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW = 1,
};
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : INT32 {
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : INT32 {};  // only in a signature we never call

// ---- Interfaces named in signatures; the ones we never touch stay incomplete ----

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2CookieManager;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2DownloadStartingEventHandler;
struct ICoreWebView2WebResourceResponseViewGetContentCompletedHandler;

// ---- The table each declaration comes with ----

constexpr unsigned hex_digit(char c) {
  return c >= '0' && c <= '9' ? unsigned(c - '0')
         : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                : throw "not a hex digit";
}
constexpr unsigned long long hex_value(std::string_view s) {
  unsigned long long v = 0;
  for (char c : s) v = v * 16 + hex_digit(c);
  return v;
}
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as a GUID.
constexpr GUID parse_guid(std::string_view s) {
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID";
  GUID g{};
  g.Data1 = static_cast<unsigned long>(hex_value(s.substr(0, 8)));
  g.Data2 = static_cast<unsigned short>(hex_value(s.substr(9, 4)));
  g.Data3 = static_cast<unsigned short>(hex_value(s.substr(14, 4)));
  for (std::size_t i = 0; i < 2; ++i) g.Data4[i] = static_cast<unsigned char>(hex_value(s.substr(19 + 2 * i, 2)));
  for (std::size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(hex_value(s.substr(24 + 2 * i, 2)));
  return g;
}

// Abi<I>: name, base, IID, the first own slot and the own methods in slot order. `named` is
// false where only the slot range is known and the methods are placeholders.
template <typename I>
struct Abi;

template <>
struct Abi<IUnknown> {
  using base = void;
  static constexpr std::string_view name = "IUnknown";
  static constexpr std::string_view iid_text = "00000000-0000-0000-C000-000000000046";
  static constexpr GUID iid = parse_guid(iid_text);
  static constexpr std::size_t first_slot = 0;
  static constexpr std::string_view methods[] = {"QueryInterface", "AddRef", "Release"};
  static constexpr std::size_t end_slot = 3;
  static constexpr bool named = true;
};

template <typename I>
constexpr const GUID& iid_of() { return Abi<I>::iid; }

// The slot of a method in the interface's own list, counted from the start of the vtable.
template <typename I>
constexpr std::size_t slot_of(std::string_view method) {
  for (std::size_t i = 0; i < std::size(Abi<I>::methods); ++i) {
    if (Abi<I>::methods[i] == method) return Abi<I>::first_slot + i;
  }
  throw "no such method";
}

// Every method of an interface answering E_NOTIMPL: what a stand-in implementation starts
// from (Top is the interface it finally implements).
template <typename I, typename Top = I>
struct Unimplemented;
template <typename Top>
struct Unimplemented<IUnknown, Top> : Top {};

#define NORVO_WV2_PURE(name, params) virtual HRESULT STDMETHODCALLTYPE name params = 0;
#define NORVO_WV2_NAME(name, params) #name,
#define NORVO_WV2_STUB(name, params) \
  HRESULT STDMETHODCALLTYPE name params override { return E_NOTIMPL; }
#define NORVO_WV2_SLOT(name, params) vtable_slot(&Self::name),

// Where the compiler put a virtual method: the slot index a pointer to it holds (this ABI
// stores 1 + the byte offset in the vtable for a virtual member). For the tests, which check
// every slot of the lists against the compiled vtables.
template <typename Method>
std::size_t vtable_slot(Method method) {
  struct Representation {
    std::size_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(Method) == sizeof(Representation));
  Representation r{};
  std::memcpy(&r, &method, sizeof r);
  return (r.pointer - 1) / sizeof(void*);
}

#define NORVO_WV2_DECLARE(Name, Base, iid_string, is_named)                          \
  struct Name : Base {                                                                \
    NORVO_WV2_##Name(NORVO_WV2_PURE)                                                  \
  };                                                                                  \
  template <>                                                                         \
  struct Abi<Name> {                                                                  \
    using base = Base;                                                                \
    using Self = Name;                                                                \
    static constexpr std::string_view name = #Name;                                   \
    static constexpr std::string_view iid_text = iid_string;                          \
    static constexpr GUID iid = parse_guid(iid_text);                                 \
    static constexpr std::size_t first_slot = Abi<Base>::end_slot;                    \
    static constexpr std::string_view methods[] = {NORVO_WV2_##Name(NORVO_WV2_NAME)}; \
    static constexpr std::size_t end_slot = first_slot + std::size(methods);          \
    static constexpr bool named = is_named;                                           \
    static std::vector<std::size_t> compiled_slots() {                                \
      return {NORVO_WV2_##Name(NORVO_WV2_SLOT)};                                      \
    }                                                                                 \
  };                                                                                  \
  template <typename Top>                                                             \
  struct Unimplemented<Name, Top> : Unimplemented<Base, Top> {                        \
    NORVO_WV2_##Name(NORVO_WV2_STUB)                                                  \
  };                                                                                  \
  static_assert(sizeof(Name) == sizeof(void*), #Name " must be a vtable pointer only");

#define NORVO_WV2_INTERFACE(Name, Base, iid) NORVO_WV2_DECLARE(Name, Base, iid, true)
#define NORVO_WV2_PADDED(Name, Base, iid) NORVO_WV2_DECLARE(Name, Base, iid, false)

// ---- Environment and creation ----

#define NORVO_WV2_ICoreWebView2Environment(M)                                                            \
  M(CreateCoreWebView2Controller,                                                                        \
    (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler))             \
  M(CreateWebResourceResponse, (IStream * content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, \
                                ICoreWebView2WebResourceResponse** response))                            \
  M(get_BrowserVersionString, (LPWSTR * versionInfo))                                                   \
  M(add_NewBrowserVersionAvailable,                                                                      \
    (ICoreWebView2NewBrowserVersionAvailableEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_NewBrowserVersionAvailable, (EventRegistrationToken token))
NORVO_WV2_INTERFACE(ICoreWebView2Environment, IUnknown, "B96D755E-0319-4E92-A296-23436F46A1FC")

#define NORVO_WV2_ICoreWebView2EnvironmentOptions(M)             \
  M(get_AdditionalBrowserArguments, (LPWSTR * value))            \
  M(put_AdditionalBrowserArguments, (LPCWSTR value))             \
  M(get_Language, (LPWSTR * value))                              \
  M(put_Language, (LPCWSTR value))                               \
  M(get_TargetCompatibleBrowserVersion, (LPWSTR * value))        \
  M(put_TargetCompatibleBrowserVersion, (LPCWSTR value))         \
  M(get_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL * allow))  \
  M(put_AllowSingleSignOnUsingOSPrimaryAccount, (BOOL allow))
NORVO_WV2_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown, "2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5")

#define NORVO_WV2_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(M) \
  M(Invoke, (HRESULT errorCode, ICoreWebView2Environment * result))
NORVO_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown,
                    "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D")

#define NORVO_WV2_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler(M) \
  M(Invoke, (HRESULT errorCode, ICoreWebView2Controller * result))
NORVO_WV2_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown,
                    "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C")

// ---- Controller, web view, settings ----

#define NORVO_WV2_ICoreWebView2Controller(M)                                                            \
  M(get_IsVisible, (BOOL * isVisible))                                                                  \
  M(put_IsVisible, (BOOL isVisible))                                                                    \
  M(get_Bounds, (RECT * bounds))                                                                        \
  M(put_Bounds, (RECT bounds))                                                                          \
  M(get_ZoomFactor, (double* zoomFactor))                                                               \
  M(put_ZoomFactor, (double zoomFactor))                                                                \
  M(add_ZoomFactorChanged,                                                                              \
    (ICoreWebView2ZoomFactorChangedEventHandler * eventHandler, EventRegistrationToken * token))        \
  M(remove_ZoomFactorChanged, (EventRegistrationToken token))                                           \
  M(SetBoundsAndZoomFactor, (RECT bounds, double zoomFactor))                                           \
  M(MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON reason))                                                 \
  M(add_MoveFocusRequested,                                                                             \
    (ICoreWebView2MoveFocusRequestedEventHandler * eventHandler, EventRegistrationToken * token))       \
  M(remove_MoveFocusRequested, (EventRegistrationToken token))                                          \
  M(add_GotFocus, (ICoreWebView2FocusChangedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_GotFocus, (EventRegistrationToken token))                                                    \
  M(add_LostFocus, (ICoreWebView2FocusChangedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_LostFocus, (EventRegistrationToken token))                                                   \
  M(add_AcceleratorKeyPressed,                                                                          \
    (ICoreWebView2AcceleratorKeyPressedEventHandler * eventHandler, EventRegistrationToken * token))    \
  M(remove_AcceleratorKeyPressed, (EventRegistrationToken token))                                       \
  M(get_ParentWindow, (HWND * parentWindow))                                                            \
  M(put_ParentWindow, (HWND parentWindow))                                                              \
  M(NotifyParentWindowPositionChanged, ())                                                              \
  M(Close, ())                                                                                          \
  M(get_CoreWebView2, (ICoreWebView2 * *coreWebView2))
NORVO_WV2_INTERFACE(ICoreWebView2Controller, IUnknown, "4D00C0D1-9434-4EB6-8078-8697A560334F")

#define NORVO_WV2_ICoreWebView2(M)                                                                         \
  M(get_Settings, (ICoreWebView2Settings * *settings))                                                     \
  M(get_Source, (LPWSTR * uri))                                                                            \
  M(Navigate, (LPCWSTR uri))                                                                               \
  M(NavigateToString, (LPCWSTR htmlContent))                                                               \
  M(add_NavigationStarting,                                                                                \
    (ICoreWebView2NavigationStartingEventHandler * eventHandler, EventRegistrationToken * token))          \
  M(remove_NavigationStarting, (EventRegistrationToken token))                                             \
  M(add_ContentLoading, (ICoreWebView2ContentLoadingEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_ContentLoading, (EventRegistrationToken token))                                                 \
  M(add_SourceChanged, (ICoreWebView2SourceChangedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_SourceChanged, (EventRegistrationToken token))                                                  \
  M(add_HistoryChanged, (ICoreWebView2HistoryChangedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_HistoryChanged, (EventRegistrationToken token))                                                 \
  M(add_NavigationCompleted,                                                                               \
    (ICoreWebView2NavigationCompletedEventHandler * eventHandler, EventRegistrationToken * token))         \
  M(remove_NavigationCompleted, (EventRegistrationToken token))                                            \
  M(add_FrameNavigationStarting,                                                                           \
    (ICoreWebView2NavigationStartingEventHandler * eventHandler, EventRegistrationToken * token))          \
  M(remove_FrameNavigationStarting, (EventRegistrationToken token))                                        \
  M(add_FrameNavigationCompleted,                                                                          \
    (ICoreWebView2NavigationCompletedEventHandler * eventHandler, EventRegistrationToken * token))         \
  M(remove_FrameNavigationCompleted, (EventRegistrationToken token))                                       \
  M(add_ScriptDialogOpening,                                                                               \
    (ICoreWebView2ScriptDialogOpeningEventHandler * eventHandler, EventRegistrationToken * token))         \
  M(remove_ScriptDialogOpening, (EventRegistrationToken token))                                            \
  M(add_PermissionRequested,                                                                               \
    (ICoreWebView2PermissionRequestedEventHandler * eventHandler, EventRegistrationToken * token))         \
  M(remove_PermissionRequested, (EventRegistrationToken token))                                            \
  M(add_ProcessFailed, (ICoreWebView2ProcessFailedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_ProcessFailed, (EventRegistrationToken token))                                                  \
  M(AddScriptToExecuteOnDocumentCreated,                                                                   \
    (LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler * handler))      \
  M(RemoveScriptToExecuteOnDocumentCreated, (LPCWSTR id))                                                  \
  M(ExecuteScript, (LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler * handler))             \
  M(CapturePreview, (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream * imageStream,        \
                     ICoreWebView2CapturePreviewCompletedHandler * handler))                               \
  M(Reload, ())                                                                                            \
  M(PostWebMessageAsJson, (LPCWSTR webMessageAsJson))                                                      \
  M(PostWebMessageAsString, (LPCWSTR webMessageAsString))                                                  \
  M(add_WebMessageReceived, (ICoreWebView2WebMessageReceivedEventHandler * handler, EventRegistrationToken * token)) \
  M(remove_WebMessageReceived, (EventRegistrationToken token))                                             \
  M(CallDevToolsProtocolMethod, (LPCWSTR methodName, LPCWSTR parametersAsJson,                            \
                                 ICoreWebView2CallDevToolsProtocolMethodCompletedHandler * handler))       \
  M(get_BrowserProcessId, (UINT32 * value))                                                                \
  M(get_CanGoBack, (BOOL * canGoBack))                                                                     \
  M(get_CanGoForward, (BOOL * canGoForward))                                                               \
  M(GoBack, ())                                                                                            \
  M(GoForward, ())                                                                                         \
  M(GetDevToolsProtocolEventReceiver, (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver * *receiver)) \
  M(Stop, ())                                                                                              \
  M(add_NewWindowRequested,                                                                                \
    (ICoreWebView2NewWindowRequestedEventHandler * eventHandler, EventRegistrationToken * token))          \
  M(remove_NewWindowRequested, (EventRegistrationToken token))                                             \
  M(add_DocumentTitleChanged,                                                                              \
    (ICoreWebView2DocumentTitleChangedEventHandler * eventHandler, EventRegistrationToken * token))        \
  M(remove_DocumentTitleChanged, (EventRegistrationToken token))                                           \
  M(get_DocumentTitle, (LPWSTR * title))                                                                   \
  M(AddHostObjectToScript, (LPCWSTR name, VARIANT * object))                                               \
  M(RemoveHostObjectFromScript, (LPCWSTR name))                                                            \
  M(OpenDevToolsWindow, ())                                                                                \
  M(add_ContainsFullScreenElementChanged,                                                                  \
    (ICoreWebView2ContainsFullScreenElementChangedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_ContainsFullScreenElementChanged, (EventRegistrationToken token))                               \
  M(get_ContainsFullScreenElement, (BOOL * containsFullScreenElement))                                     \
  M(add_WebResourceRequested,                                                                              \
    (ICoreWebView2WebResourceRequestedEventHandler * eventHandler, EventRegistrationToken * token))        \
  M(remove_WebResourceRequested, (EventRegistrationToken token))                                           \
  M(AddWebResourceRequestedFilter, (const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext)) \
  M(RemoveWebResourceRequestedFilter,                                                                      \
    (const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext))                          \
  M(add_WindowCloseRequested,                                                                              \
    (ICoreWebView2WindowCloseRequestedEventHandler * eventHandler, EventRegistrationToken * token))        \
  M(remove_WindowCloseRequested, (EventRegistrationToken token))
NORVO_WV2_INTERFACE(ICoreWebView2, IUnknown, "76ECEACB-0462-4D94-AC83-423A6793775E")

#define NORVO_WV2_ICoreWebView2_2(M)                                                                  \
  M(add_WebResourceResponseReceived,                                                                  \
    (ICoreWebView2WebResourceResponseReceivedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_WebResourceResponseReceived, (EventRegistrationToken token))                               \
  M(NavigateWithWebResourceRequest, (ICoreWebView2WebResourceRequest * request))                      \
  M(add_DOMContentLoaded, (ICoreWebView2DOMContentLoadedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_DOMContentLoaded, (EventRegistrationToken token))                                          \
  M(get_CookieManager, (ICoreWebView2CookieManager * *cookieManager))                                 \
  M(get_Environment, (ICoreWebView2Environment * *environment))
NORVO_WV2_INTERFACE(ICoreWebView2_2, ICoreWebView2, "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C")

#define NORVO_WV2_ICoreWebView2_3(M)                                                        \
  M(TrySuspend, (ICoreWebView2TrySuspendCompletedHandler * handler))                        \
  M(Resume, ())                                                                             \
  M(get_IsSuspended, (BOOL * isSuspended))                                                  \
  M(SetVirtualHostNameToFolderMapping,                                                      \
    (LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind)) \
  M(ClearVirtualHostNameToFolderMapping, (LPCWSTR hostName))
NORVO_WV2_INTERFACE(ICoreWebView2_3, ICoreWebView2_2, "A0D6DF20-3B92-416D-AA0C-437A9C727857")

#define NORVO_WV2_ICoreWebView2_4(M)                                                                 \
  M(add_FrameCreated, (ICoreWebView2FrameCreatedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_FrameCreated, (EventRegistrationToken token))                                             \
  M(add_DownloadStarting,                                                                            \
    (ICoreWebView2DownloadStartingEventHandler * eventHandler, EventRegistrationToken * token))      \
  M(remove_DownloadStarting, (EventRegistrationToken token))
NORVO_WV2_INTERFACE(ICoreWebView2_4, ICoreWebView2_3, "20D02D59-6DF2-42DC-BD06-F98A694B1302")

// _5 to _18: only their slot ranges are known and nothing of them is called; placeholders
// keep ICoreWebView2_19's own slots where the runtime has them.
#define NORVO_WV2_ICoreWebView2_5(M) M(reserved_77, ()) M(reserved_78, ())
NORVO_WV2_PADDED(ICoreWebView2_5, ICoreWebView2_4, "BEDB11B8-D63C-11EB-B8BC-0242AC130003")
#define NORVO_WV2_ICoreWebView2_6(M) M(reserved_79, ())
NORVO_WV2_PADDED(ICoreWebView2_6, ICoreWebView2_5, "499AADAC-D92C-4589-8A75-111BFC167795")
#define NORVO_WV2_ICoreWebView2_7(M) M(reserved_80, ())
NORVO_WV2_PADDED(ICoreWebView2_7, ICoreWebView2_6, "79C24D83-09A3-45AE-9418-487F32A58740")
#define NORVO_WV2_ICoreWebView2_8(M) \
  M(reserved_81, ()) M(reserved_82, ()) M(reserved_83, ()) M(reserved_84, ()) \
  M(reserved_85, ()) M(reserved_86, ()) M(reserved_87, ())
NORVO_WV2_PADDED(ICoreWebView2_8, ICoreWebView2_7, "E9632730-6E1E-43AB-B7B8-7B2C9E62E094")
#define NORVO_WV2_ICoreWebView2_9(M) \
  M(reserved_88, ()) M(reserved_89, ()) M(reserved_90, ()) M(reserved_91, ()) \
  M(reserved_92, ()) M(reserved_93, ()) M(reserved_94, ()) M(reserved_95, ()) \
  M(reserved_96, ())
NORVO_WV2_PADDED(ICoreWebView2_9, ICoreWebView2_8, "4D7B2EAB-9FDC-468D-B998-A9260B5ED651")
#define NORVO_WV2_ICoreWebView2_10(M) M(reserved_97, ()) M(reserved_98, ())
NORVO_WV2_PADDED(ICoreWebView2_10, ICoreWebView2_9, "B1690564-6F5A-4983-8E48-31D1143FECDB")
#define NORVO_WV2_ICoreWebView2_11(M) M(reserved_99, ()) M(reserved_100, ()) M(reserved_101, ())
NORVO_WV2_PADDED(ICoreWebView2_11, ICoreWebView2_10, "0BE78E56-C193-4051-B943-23B460C08BDB")
#define NORVO_WV2_ICoreWebView2_12(M) M(reserved_102, ()) M(reserved_103, ()) M(reserved_104, ())
NORVO_WV2_PADDED(ICoreWebView2_12, ICoreWebView2_11, "35D69927-BCFA-4566-9349-6B3E0D154CAC")
#define NORVO_WV2_ICoreWebView2_13(M) M(reserved_105, ())
NORVO_WV2_PADDED(ICoreWebView2_13, ICoreWebView2_12, "F75F09A8-667E-4983-88D6-C8773F315E84")
#define NORVO_WV2_ICoreWebView2_14(M) M(reserved_106, ()) M(reserved_107, ()) M(reserved_108, ())
NORVO_WV2_PADDED(ICoreWebView2_14, ICoreWebView2_13, "6DAA4F10-4A90-4753-8898-77C5DF534165")
#define NORVO_WV2_ICoreWebView2_15(M) \
  M(reserved_109, ()) M(reserved_110, ()) M(reserved_111, ()) M(reserved_112, ())
NORVO_WV2_PADDED(ICoreWebView2_15, ICoreWebView2_14, "517B2D1D-7DAE-4A66-A4F4-10352FFB9518")
#define NORVO_WV2_ICoreWebView2_16(M) M(reserved_113, ()) M(reserved_114, ()) M(reserved_115, ())
NORVO_WV2_PADDED(ICoreWebView2_16, ICoreWebView2_15, "0EB34DC9-9F91-41E1-8639-95CD5943906B")
#define NORVO_WV2_ICoreWebView2_17(M) M(reserved_116, ())
NORVO_WV2_PADDED(ICoreWebView2_17, ICoreWebView2_16, "702E75D4-FD44-434D-9D70-1A68A6B1192A")
#define NORVO_WV2_ICoreWebView2_18(M) M(reserved_117, ()) M(reserved_118, ())
NORVO_WV2_PADDED(ICoreWebView2_18, ICoreWebView2_17, "7A626017-28BE-49B2-B865-3BA2B3522D90")

#define NORVO_WV2_ICoreWebView2_19(M)                                                \
  M(get_MemoryUsageTargetLevel, (COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL * value))     \
  M(put_MemoryUsageTargetLevel, (COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL value))
NORVO_WV2_INTERFACE(ICoreWebView2_19, ICoreWebView2_18, "6921F954-79B0-437F-A997-C85811897C68")

#define NORVO_WV2_ICoreWebView2Settings(M)                                       \
  M(get_IsScriptEnabled, (BOOL * isScriptEnabled))                               \
  M(put_IsScriptEnabled, (BOOL isScriptEnabled))                                 \
  M(get_IsWebMessageEnabled, (BOOL * isWebMessageEnabled))                       \
  M(put_IsWebMessageEnabled, (BOOL isWebMessageEnabled))                         \
  M(get_AreDefaultScriptDialogsEnabled, (BOOL * areDefaultScriptDialogsEnabled)) \
  M(put_AreDefaultScriptDialogsEnabled, (BOOL areDefaultScriptDialogsEnabled))   \
  M(get_IsStatusBarEnabled, (BOOL * isStatusBarEnabled))                         \
  M(put_IsStatusBarEnabled, (BOOL isStatusBarEnabled))                           \
  M(get_AreDevToolsEnabled, (BOOL * areDevToolsEnabled))                         \
  M(put_AreDevToolsEnabled, (BOOL areDevToolsEnabled))                           \
  M(get_AreDefaultContextMenusEnabled, (BOOL * enabled))                         \
  M(put_AreDefaultContextMenusEnabled, (BOOL enabled))                           \
  M(get_AreHostObjectsAllowed, (BOOL * allowed))                                 \
  M(put_AreHostObjectsAllowed, (BOOL allowed))                                   \
  M(get_IsZoomControlEnabled, (BOOL * enabled))                                  \
  M(put_IsZoomControlEnabled, (BOOL enabled))                                    \
  M(get_IsBuiltInErrorPageEnabled, (BOOL * enabled))                             \
  M(put_IsBuiltInErrorPageEnabled, (BOOL enabled))
NORVO_WV2_INTERFACE(ICoreWebView2Settings, IUnknown, "E562E4F0-D7FA-43AC-8D71-C05150499F00")

#define NORVO_WV2_ICoreWebView2Settings2(M) \
  M(get_UserAgent, (LPWSTR * value))        \
  M(put_UserAgent, (LPCWSTR value))
NORVO_WV2_INTERFACE(ICoreWebView2Settings2, ICoreWebView2Settings, "EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A")

// ---- Navigation events ----

#define NORVO_WV2_ICoreWebView2NavigationStartingEventArgs(M)                 \
  M(get_Uri, (LPWSTR * uri))                                                  \
  M(get_IsUserInitiated, (BOOL * isUserInitiated))                            \
  M(get_IsRedirected, (BOOL * isRedirected))                                  \
  M(get_RequestHeaders, (ICoreWebView2HttpRequestHeaders * *requestHeaders)) \
  M(get_Cancel, (BOOL * cancel))                                              \
  M(put_Cancel, (BOOL cancel))                                                \
  M(get_NavigationId, (UINT64 * navigationId))
NORVO_WV2_INTERFACE(ICoreWebView2NavigationStartingEventArgs, IUnknown, "5B495469-E119-438A-9B18-7604F25F2E49")

#define NORVO_WV2_ICoreWebView2NavigationStartingEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2NavigationStartingEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2NavigationStartingEventHandler, IUnknown, "9ADBE429-F36D-432B-9DDC-F8881FBD76E3")

#define NORVO_WV2_ICoreWebView2NavigationCompletedEventArgs(M)           \
  M(get_IsSuccess, (BOOL * isSuccess))                                   \
  M(get_WebErrorStatus, (COREWEBVIEW2_WEB_ERROR_STATUS * webErrorStatus)) \
  M(get_NavigationId, (UINT64 * navigationId))
NORVO_WV2_INTERFACE(ICoreWebView2NavigationCompletedEventArgs, IUnknown, "30D68B7D-20D9-4752-A9CA-EC8448FBB5C1")

#define NORVO_WV2_ICoreWebView2NavigationCompletedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2NavigationCompletedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2NavigationCompletedEventHandler, IUnknown, "D33A35BF-1C49-4F98-93AB-006E0533FE1C")

#define NORVO_WV2_ICoreWebView2ContentLoadingEventArgs(M) \
  M(get_IsErrorPage, (BOOL * value))                      \
  M(get_NavigationId, (UINT64 * value))
NORVO_WV2_INTERFACE(ICoreWebView2ContentLoadingEventArgs, IUnknown, "0C8A1275-9B6B-4901-87AD-70DF25BAFA6E")

#define NORVO_WV2_ICoreWebView2ContentLoadingEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2ContentLoadingEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2ContentLoadingEventHandler, IUnknown, "364471E7-F2BE-4910-BDBA-D72077D51C4B")

// From the public reference (not on the facts sheet); checked against its table in the tests.
#define NORVO_WV2_ICoreWebView2ProcessFailedEventArgs(M) \
  M(get_ProcessFailedKind, (COREWEBVIEW2_PROCESS_FAILED_KIND * kind))
NORVO_WV2_INTERFACE(ICoreWebView2ProcessFailedEventArgs, IUnknown, "8155A9A4-1474-4A86-8CAE-151B0FA6B8CA")

#define NORVO_WV2_ICoreWebView2ProcessFailedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2ProcessFailedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2ProcessFailedEventHandler, IUnknown, "79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1")

// From the public reference; the event has no arguments (args is null).
#define NORVO_WV2_ICoreWebView2DocumentTitleChangedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, IUnknown * args))
NORVO_WV2_INTERFACE(ICoreWebView2DocumentTitleChangedEventHandler, IUnknown, "F5F2B923-953E-4042-9F95-F3A118E1AFD4")

// ---- Web messages and scripts ----

#define NORVO_WV2_ICoreWebView2WebMessageReceivedEventArgs(M) \
  M(get_Source, (LPWSTR * value))                             \
  M(get_WebMessageAsJson, (LPWSTR * value))                   \
  M(TryGetWebMessageAsString, (LPWSTR * value))
NORVO_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, IUnknown, "0F99A40C-E962-4207-9E92-E3D542EFF849")

#define NORVO_WV2_ICoreWebView2WebMessageReceivedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2WebMessageReceivedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, IUnknown, "57213F19-00E6-49FA-8E07-898EA01ECBD2")

#define NORVO_WV2_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(M) \
  M(Invoke, (HRESULT errorCode, LPCWSTR result))
NORVO_WV2_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown,
                    "B99369F3-9B11-47B5-BC6F-8E7895FCEA17")

#define NORVO_WV2_ICoreWebView2ExecuteScriptCompletedHandler(M) M(Invoke, (HRESULT errorCode, LPCWSTR result))
NORVO_WV2_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown, "49511172-CC67-4BCA-9923-137112F4C4CC")

// ---- Resource interception ----

#define NORVO_WV2_ICoreWebView2WebResourceRequestedEventArgs(M)   \
  M(get_Request, (ICoreWebView2WebResourceRequest * *request))    \
  M(get_Response, (ICoreWebView2WebResourceResponse * *response)) \
  M(put_Response, (ICoreWebView2WebResourceResponse * response))  \
  M(GetDeferral, (ICoreWebView2Deferral * *deferral))             \
  M(get_ResourceContext, (COREWEBVIEW2_WEB_RESOURCE_CONTEXT * context))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, IUnknown, "453E667F-12C7-49D4-BE6D-DDBE7956F57A")

#define NORVO_WV2_ICoreWebView2WebResourceRequestedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2WebResourceRequestedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, IUnknown, "AB00B74C-15F1-4646-80E8-E76341D25D71")

#define NORVO_WV2_ICoreWebView2WebResourceRequest(M) \
  M(get_Uri, (LPWSTR * uri))                         \
  M(put_Uri, (LPCWSTR uri))                          \
  M(get_Method, (LPWSTR * method))                   \
  M(put_Method, (LPCWSTR method))                    \
  M(get_Content, (IStream * *content))               \
  M(put_Content, (IStream * content))                \
  M(get_Headers, (ICoreWebView2HttpRequestHeaders * *headers))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceRequest, IUnknown, "97055CD4-512C-4264-8B5F-E3F446CEA6A5")

#define NORVO_WV2_ICoreWebView2WebResourceResponse(M)           \
  M(get_Content, (IStream * *content))                          \
  M(put_Content, (IStream * content))                           \
  M(get_Headers, (ICoreWebView2HttpResponseHeaders * *headers)) \
  M(get_StatusCode, (int* statusCode))                          \
  M(put_StatusCode, (int statusCode))                           \
  M(get_ReasonPhrase, (LPWSTR * reasonPhrase))                  \
  M(put_ReasonPhrase, (LPCWSTR reasonPhrase))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceResponse, IUnknown, "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9")

#define NORVO_WV2_ICoreWebView2HttpResponseHeaders(M)                                   \
  M(AppendHeader, (LPCWSTR name, LPCWSTR value))                                        \
  M(Contains, (LPCWSTR name, BOOL * value))                                             \
  M(GetHeader, (LPCWSTR name, LPWSTR * value))                                          \
  M(GetHeaders, (LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator * *value))    \
  M(GetIterator, (ICoreWebView2HttpHeadersCollectionIterator * *value))
NORVO_WV2_INTERFACE(ICoreWebView2HttpResponseHeaders, IUnknown, "03C5FF5A-9B45-4A88-881C-89A9F328619C")

#define NORVO_WV2_ICoreWebView2HttpHeadersCollectionIterator(M) \
  M(GetCurrentHeader, (LPWSTR * name, LPWSTR * value))          \
  M(get_HasCurrentHeader, (BOOL * hasCurrent))                  \
  M(MoveNext, (BOOL * hasNext))
NORVO_WV2_INTERFACE(ICoreWebView2HttpHeadersCollectionIterator, IUnknown, "0702FC30-F43B-47BB-AB52-A42CB552AD9F")

// ---- New windows ----

#define NORVO_WV2_ICoreWebView2NewWindowRequestedEventArgs(M) \
  M(get_Uri, (LPWSTR * uri))                                  \
  M(put_NewWindow, (ICoreWebView2 * newWindow))               \
  M(get_NewWindow, (ICoreWebView2 * *newWindow))              \
  M(put_Handled, (BOOL handled))                              \
  M(get_Handled, (BOOL * handled))                            \
  M(get_IsUserInitiated, (BOOL * isUserInitiated))            \
  M(GetDeferral, (ICoreWebView2Deferral * *deferral))         \
  M(get_WindowFeatures, (ICoreWebView2WindowFeatures * *value))
NORVO_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, IUnknown, "34ACB11C-FC37-4418-9132-F9C21D1EAFB9")

#define NORVO_WV2_ICoreWebView2NewWindowRequestedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2NewWindowRequestedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, IUnknown, "D4C185FE-C81C-4989-97AF-2D3FA7AB5651")

#define NORVO_WV2_ICoreWebView2Deferral(M) M(Complete, ())
NORVO_WV2_INTERFACE(ICoreWebView2Deferral, IUnknown, "C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0")

#define NORVO_WV2_ICoreWebView2WindowFeatures(M) \
  M(get_HasPosition, (BOOL * value))             \
  M(get_HasSize, (BOOL * value))                 \
  M(get_Left, (UINT32 * value))                  \
  M(get_Top, (UINT32 * value))                   \
  M(get_Height, (UINT32 * value))                \
  M(get_Width, (UINT32 * value))                 \
  M(get_ShouldDisplayMenuBar, (BOOL * value))    \
  M(get_ShouldDisplayStatus, (BOOL * value))     \
  M(get_ShouldDisplayToolbar, (BOOL * value))    \
  M(get_ShouldDisplayScrollBars, (BOOL * value))
NORVO_WV2_INTERFACE(ICoreWebView2WindowFeatures, IUnknown, "5EAF559F-B46E-4397-8860-E422F287FF1E")

// From the public reference; the event has no arguments (args is null).
#define NORVO_WV2_ICoreWebView2WindowCloseRequestedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, IUnknown * args))
NORVO_WV2_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler, IUnknown, "5C19E9E0-092F-486B-AFFA-CA8231913039")

// ---- Browser process exit and same-document navigations ----

enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND : INT32 {
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
};
struct ICoreWebView2BrowserProcessExitedEventHandler;

#define NORVO_WV2_ICoreWebView2Environment2(M) \
  M(CreateWebResourceRequest,                  \
    (LPCWSTR uri, LPCWSTR Method, IStream * postData, LPCWSTR Headers, ICoreWebView2WebResourceRequest * *value))
NORVO_WV2_INTERFACE(ICoreWebView2Environment2, ICoreWebView2Environment, "41F3632B-5EF4-404F-AD82-2D606C5A9A21")
// _3 and _4: nothing of them is called; placeholders keep _5's slots where the runtime has them.
#define NORVO_WV2_ICoreWebView2Environment3(M) M(reserved_env_9, ()) M(reserved_env_10, ())
NORVO_WV2_PADDED(ICoreWebView2Environment3, ICoreWebView2Environment2, "80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB")
#define NORVO_WV2_ICoreWebView2Environment4(M) M(reserved_env_11, ())
NORVO_WV2_PADDED(ICoreWebView2Environment4, ICoreWebView2Environment3, "20944379-6DCF-41D6-A0A0-ABC0FC50DE0D")
#define NORVO_WV2_ICoreWebView2Environment5(M)                                                      \
  M(add_BrowserProcessExited,                                                                       \
    (ICoreWebView2BrowserProcessExitedEventHandler * eventHandler, EventRegistrationToken * token)) \
  M(remove_BrowserProcessExited, (EventRegistrationToken token))
NORVO_WV2_INTERFACE(ICoreWebView2Environment5, ICoreWebView2Environment4, "319E423D-E0D7-4B8D-9254-AE9475DE9B17")

#define NORVO_WV2_ICoreWebView2BrowserProcessExitedEventArgs(M)                  \
  M(get_BrowserProcessExitKind, (COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND * kind)) \
  M(get_BrowserProcessId, (UINT32 * value))
NORVO_WV2_INTERFACE(ICoreWebView2BrowserProcessExitedEventArgs, IUnknown, "1F00663F-AF8C-4782-9CDD-DD01C52E34CB")

#define NORVO_WV2_ICoreWebView2BrowserProcessExitedEventHandler(M) \
  M(Invoke, (ICoreWebView2Environment * sender, ICoreWebView2BrowserProcessExitedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2BrowserProcessExitedEventHandler, IUnknown, "FA504257-A216-4911-A860-FE8825712861")

#define NORVO_WV2_ICoreWebView2SourceChangedEventArgs(M) M(get_IsNewDocument, (BOOL * value))
NORVO_WV2_INTERFACE(ICoreWebView2SourceChangedEventArgs, IUnknown, "31E0E545-1DBA-4266-8914-F63848A1F7D7")

#define NORVO_WV2_ICoreWebView2SourceChangedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2SourceChangedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2SourceChangedEventHandler, IUnknown, "3C067F9F-5388-4772-8B48-79F7EF1AB37C")

static_assert(slot_of<ICoreWebView2Environment5>("add_BrowserProcessExited") == 12);

// ---- Responses as received (from the public reference, not on the facts sheet) ----

#define NORVO_WV2_ICoreWebView2WebResourceResponseView(M)       \
  M(get_Headers, (ICoreWebView2HttpResponseHeaders * *headers)) \
  M(get_StatusCode, (int* statusCode))                          \
  M(get_ReasonPhrase, (LPWSTR * reasonPhrase))                  \
  M(GetContent, (ICoreWebView2WebResourceResponseViewGetContentCompletedHandler * handler))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceResponseView, IUnknown, "79701053-7759-4162-8F7D-F1B3F084928D")

#define NORVO_WV2_ICoreWebView2WebResourceResponseReceivedEventArgs(M) \
  M(get_Request, (ICoreWebView2WebResourceRequest * *request))         \
  M(get_Response, (ICoreWebView2WebResourceResponseView * *response))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceResponseReceivedEventArgs, IUnknown,
                    "D1DB483D-6796-4B8B-80FC-13712BB716F4")

#define NORVO_WV2_ICoreWebView2WebResourceResponseReceivedEventHandler(M) \
  M(Invoke, (ICoreWebView2 * sender, ICoreWebView2WebResourceResponseReceivedEventArgs * args))
NORVO_WV2_INTERFACE(ICoreWebView2WebResourceResponseReceivedEventHandler, IUnknown,
                    "7DE9898A-24F5-40C3-A2DE-D4F458E69828")

// The slots the engine relies on, pinned where a list edit would move them.
static_assert(slot_of<ICoreWebView2Controller>("get_CoreWebView2") == 25);
static_assert(slot_of<ICoreWebView2>("AddWebResourceRequestedFilter") == 57);
static_assert(slot_of<ICoreWebView2Settings2>("put_UserAgent") == 22);
static_assert(slot_of<ICoreWebView2_2>("add_WebResourceResponseReceived") == 61);
static_assert(slot_of<ICoreWebView2_19>("put_MemoryUsageTargetLevel") == 120);
static_assert(Abi<ICoreWebView2_19>::first_slot == 119);

// Every declared interface, for the tests that walk them all.
template <typename... I>
struct InterfaceList {};
using DeclaredInterfaces = InterfaceList<
    ICoreWebView2Environment, ICoreWebView2EnvironmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller, ICoreWebView2,
    ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4, ICoreWebView2_5, ICoreWebView2_6, ICoreWebView2_7,
    ICoreWebView2_8, ICoreWebView2_9, ICoreWebView2_10, ICoreWebView2_11, ICoreWebView2_12,
    ICoreWebView2_13, ICoreWebView2_14, ICoreWebView2_15, ICoreWebView2_16, ICoreWebView2_17,
    ICoreWebView2_18, ICoreWebView2_19, ICoreWebView2Settings, ICoreWebView2Settings2,
    ICoreWebView2NavigationStartingEventArgs, ICoreWebView2NavigationStartingEventHandler,
    ICoreWebView2NavigationCompletedEventArgs, ICoreWebView2NavigationCompletedEventHandler,
    ICoreWebView2ContentLoadingEventArgs, ICoreWebView2ContentLoadingEventHandler,
    ICoreWebView2WebMessageReceivedEventArgs, ICoreWebView2WebMessageReceivedEventHandler,
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
    ICoreWebView2ExecuteScriptCompletedHandler, ICoreWebView2WebResourceRequestedEventArgs,
    ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebResourceRequest,
    ICoreWebView2WebResourceResponse, ICoreWebView2HttpResponseHeaders,
    ICoreWebView2HttpHeadersCollectionIterator, ICoreWebView2NewWindowRequestedEventArgs,
    ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2Deferral, ICoreWebView2WindowFeatures>;

// Declared from the public reference: the facts sheet has no section for them.
using ReferenceInterfaces =
    InterfaceList<ICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventHandler,
                  ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2Environment2,
                  ICoreWebView2Environment3, ICoreWebView2Environment4, ICoreWebView2Environment5,
                  ICoreWebView2BrowserProcessExitedEventArgs, ICoreWebView2BrowserProcessExitedEventHandler,
                  ICoreWebView2SourceChangedEventArgs, ICoreWebView2SourceChangedEventHandler,
                  ICoreWebView2WebResourceResponseView, ICoreWebView2WebResourceResponseReceivedEventArgs,
                  ICoreWebView2WebResourceResponseReceivedEventHandler,
                  ICoreWebView2WindowCloseRequestedEventHandler>;

}  // namespace norvo::win::webview2
