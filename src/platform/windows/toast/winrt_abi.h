// Our own declarations of the Windows Runtime interfaces behind toasts (Windows.Data.Xml.Dom,
// Windows.UI.Notifications), which MinGW-w64 does not ship. Every interface lists all of its
// methods in vtable order; a missing or misplaced method shifts every slot after it, so keep
// them exactly as they are. No virtual destructors; single inheritance only. Types we never
// touch stand as IInspectable or void pointers: only the slot matters for them.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>
#include <roapi.h>
#include <winstring.h>
#include <activation.h>
#include <eventtoken.h>

#include <type_traits>

namespace norvo::win::winrt {

// Each interface below carries its IID as `iid`; these are for the rest.
inline constexpr GUID kIidIUnknown{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Iids::answers accepts this IID for every interface derived from IInspectable, and iid_of returns
// it for IInspectable itself, so our objects answer for it without an `iid` member of their own.
inline constexpr GUID kIidIInspectable{0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
// Returned by iid_of for IActivationFactory, which comes from the system headers and so carries no
// `iid` member to read.
inline constexpr GUID kIidIActivationFactory{0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Delegate lists IAgileObject among its interfaces, and iid_of maps it here, so a handler answers
// for this IID and may be called directly from any apartment.
inline constexpr GUID kIidIAgileObject{0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
// Not in Delegate's interface list: query_other hands a request for this IID to the aggregated
// free-threaded marshaller, and refuses it when that marshaller could not be made.
inline constexpr GUID kIidIMarshal{0x00000003, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Copied into an HSTRING and passed to RoActivateInstance; activation looks the class up by this
// exact text.
inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";
// Not activated directly: activation_factory fetches its IToastNotificationFactory, which builds a
// toast from the composed document.
inline constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
// Its statics live on the activation factory itself, so CreateToastNotifierWithId is called on
// what RoGetActivationFactory returns for this name.
inline constexpr wchar_t kToastNotificationManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";

// get_NodeType writes a raw INT32 here, so each value must equal the runtime's; numbers without a
// name still fit the 32-bit underlying type.
enum NodeType : INT32 {
  NodeType_Invalid = 0,
  NodeType_ElementNode = 1,
  NodeType_AttributeNode = 2,
  NodeType_TextNode = 3,
  // The numbering has gaps, so every value is written out instead of following the one before.
  NodeType_DocumentNode = 9,
};

// Forward declarations let IXmlNode and IXmlElement name each other's pointers before either body;
// only pointers cross the vtables, so incomplete types suffice.
struct IXmlDocument;
struct IXmlElement;
struct IXmlNode;
struct IXmlText;
// Declared ahead because the delegates' Invoke takes it as the sender before its body appears.
struct IToastNotification;
struct IToastNotifier;

// Windows.Data.Xml.Dom.IXmlNode
struct IXmlNode : IInspectable {
  // node_of and set_inner_text query the document, an element or a text node for this IID, since
  // AppendChild lives only on this interface.
  static constexpr GUID iid{0x1c741d59, 0x2122, 0x47d5, {0xa8, 0x56, 0x83, 0xf3, 0xd4, 0x21, 0x48, 0x75}};
  // Slots 0–2 are IUnknown's and 3–5 IInspectable's (GetIids, GetRuntimeClassName, GetTrustLevel),
  // so the first own method of each IInspectable-derived interface is slot 6.
  virtual HRESULT STDMETHODCALLTYPE get_NodeValue(IInspectable** value) = 0;                       // 6
  virtual HRESULT STDMETHODCALLTYPE put_NodeValue(IInspectable* value) = 0;                        // 7
  virtual HRESULT STDMETHODCALLTYPE get_NodeType(NodeType* value) = 0;                             // 8
  virtual HRESULT STDMETHODCALLTYPE get_NodeName(HSTRING* value) = 0;                              // 9
  virtual HRESULT STDMETHODCALLTYPE get_ParentNode(IXmlNode** value) = 0;                          // 10
  virtual HRESULT STDMETHODCALLTYPE get_ChildNodes(IInspectable** value) = 0;                      // 11 IXmlNodeList
  virtual HRESULT STDMETHODCALLTYPE get_FirstChild(IXmlNode** value) = 0;                          // 12
  virtual HRESULT STDMETHODCALLTYPE get_LastChild(IXmlNode** value) = 0;                           // 13
  virtual HRESULT STDMETHODCALLTYPE get_PreviousSibling(IXmlNode** value) = 0;                     // 14
  virtual HRESULT STDMETHODCALLTYPE get_NextSibling(IXmlNode** value) = 0;                         // 15
  virtual HRESULT STDMETHODCALLTYPE get_Attributes(IInspectable** value) = 0;                      // 16 IXmlNamedNodeMap
  // `boolean` is the one-byte ABI type; a BOOL* here would leave three bytes of the result
  // unwritten.
  virtual HRESULT STDMETHODCALLTYPE HasChildNodes(boolean* value) = 0;                             // 17
  virtual HRESULT STDMETHODCALLTYPE get_OwnerDocument(IXmlDocument** value) = 0;                   // 18
  // Each child-changing method hands back a new reference through its last argument, which the
  // caller must release.
  virtual HRESULT STDMETHODCALLTYPE InsertBefore(IXmlNode* new_child, IXmlNode* reference_child,
                                                 IXmlNode** inserted_child) = 0;                   // 19
  virtual HRESULT STDMETHODCALLTYPE ReplaceChild(IXmlNode* new_child, IXmlNode* reference_child,
                                                 IXmlNode** previous_child) = 0;                   // 20
  virtual HRESULT STDMETHODCALLTYPE RemoveChild(IXmlNode* child_node, IXmlNode** removed_child) = 0;  // 21
  // XmlDom::append calls this with a child node and takes the appended node into a local ComPtr
  // that releases it on return; every earlier slot must stay put for the call to reach slot 22.
  virtual HRESULT STDMETHODCALLTYPE AppendChild(IXmlNode* new_child, IXmlNode** appended_child) = 0;  // 22
  virtual HRESULT STDMETHODCALLTYPE CloneNode(boolean deep, IXmlNode** new_node) = 0;              // 23
  virtual HRESULT STDMETHODCALLTYPE get_NamespaceUri(IInspectable** value) = 0;                    // 24
  virtual HRESULT STDMETHODCALLTYPE get_LocalName(IInspectable** value) = 0;                       // 25
  virtual HRESULT STDMETHODCALLTYPE get_Prefix(IInspectable** value) = 0;                          // 26
  virtual HRESULT STDMETHODCALLTYPE Normalize() = 0;                                               // 27
  virtual HRESULT STDMETHODCALLTYPE put_Prefix(IInspectable* value) = 0;                           // 28 (after Normalize)
};

// Windows.Data.Xml.Dom.IXmlNodeSerializer: where the text and the markup of a node are read.
struct IXmlNodeSerializer : IInspectable {
  // Reached from a node by QueryInterface with this IID; it shares no vtable with IXmlNode, since
  // each interface here derives straight from IInspectable.
  static constexpr GUID iid{0x5cc5b382, 0xe6dd, 0x4991, {0xab, 0xef, 0x06, 0xd8, 0xd2, 0xe7, 0xbd, 0x0c}};
  // Each getter hands out a new HSTRING the caller owns; HString::put can take it so that it is
  // deleted once.
  virtual HRESULT STDMETHODCALLTYPE GetXml(HSTRING* outer_xml) = 0;      // 6
  virtual HRESULT STDMETHODCALLTYPE get_InnerText(HSTRING* value) = 0;   // 7
  // An in-argument HSTRING is borrowed: the caller still deletes it after the call.
  virtual HRESULT STDMETHODCALLTYPE put_InnerText(HSTRING value) = 0;    // 8
};

// Windows.Data.Xml.Dom.IXmlElement
struct IXmlElement : IInspectable {
  // XmlDom keeps its elements under this interface, as CreateElement returns them, and queries
  // them for IXmlNode only to append.
  static constexpr GUID iid{0x2dfb8a1f, 0x6b10, 0x4ef8, {0x9f, 0x83, 0xef, 0xcc, 0xe8, 0xfa, 0xec, 0x37}};
  virtual HRESULT STDMETHODCALLTYPE get_TagName(HSTRING* value) = 0;                                   // 6
  virtual HRESULT STDMETHODCALLTYPE GetAttribute(HSTRING name, HSTRING* value) = 0;                    // 7
  // set_attribute passes two HSTRINGs it owns and frees afterwards; text that is not UTF-8 never
  // gets here, as to_hstring fails first.
  virtual HRESULT STDMETHODCALLTYPE SetAttribute(HSTRING name, HSTRING value) = 0;                     // 8
  virtual HRESULT STDMETHODCALLTYPE RemoveAttribute(HSTRING name) = 0;                                 // 9
  virtual HRESULT STDMETHODCALLTYPE GetAttributeNode(HSTRING name, IInspectable** node) = 0;           // 10
  virtual HRESULT STDMETHODCALLTYPE SetAttributeNode(IInspectable* attribute, IInspectable** previous) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE RemoveAttributeNode(IInspectable* attribute, IInspectable** removed) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING tag_name, IInspectable** elements) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE SetAttributeNS(IInspectable* namespace_uri, HSTRING qualified_name,
                                                   HSTRING value) = 0;                                 // 14
  virtual HRESULT STDMETHODCALLTYPE GetAttributeNS(IInspectable* namespace_uri, HSTRING local_name,
                                                   HSTRING* value) = 0;                                // 15
  virtual HRESULT STDMETHODCALLTYPE RemoveAttributeNS(IInspectable* namespace_uri, HSTRING local_name) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE SetAttributeNodeNS(IInspectable* attribute, IInspectable** previous) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE GetAttributeNodeNS(IInspectable* namespace_uri, HSTRING local_name,
                                                       IInspectable** attribute) = 0;                  // 18
};

// Windows.Data.Xml.Dom.IXmlText
struct IXmlText : IInspectable {
  // set_inner_text gets this interface from CreateTextNode and queries it for IXmlNode to append
  // it; SplitText fills slot 6.
  static constexpr GUID iid{0xf931a4cb, 0x308d, 0x4760, {0xa1, 0xd5, 0x43, 0xb6, 0x74, 0x50, 0xac, 0x7e}};
  virtual HRESULT STDMETHODCALLTYPE SplitText(UINT32 offset, IXmlText** second_part) = 0;  // 6
};

// Windows.Data.Xml.Dom.IXmlDocument, the default interface of XmlDocument.
struct IXmlDocument : IInspectable {
  // show queries the activated XmlDocument with this IID; the same document also answers for
  // IXmlNode, which node_of uses for node 0.
  static constexpr GUID iid{0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
  virtual HRESULT STDMETHODCALLTYPE get_Doctype(IInspectable** value) = 0;                             // 6
  virtual HRESULT STDMETHODCALLTYPE get_Implementation(IInspectable** value) = 0;                      // 7
  virtual HRESULT STDMETHODCALLTYPE get_DocumentElement(IXmlElement** value) = 0;                      // 8
  // The new element is outside the tree until append_child places it under a parent.
  virtual HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tag_name, IXmlElement** new_element) = 0;    // 9
  virtual HRESULT STDMETHODCALLTYPE CreateDocumentFragment(IInspectable** fragment) = 0;               // 10
  // The data HSTRING is borrowed; set_inner_text's HString deletes it once the call returns.
  virtual HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING data, IXmlText** new_text_node) = 0;        // 11
  virtual HRESULT STDMETHODCALLTYPE CreateComment(HSTRING data, IInspectable** comment) = 0;           // 12
  virtual HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING target, HSTRING data,
                                                                IInspectable** instruction) = 0;       // 13
  virtual HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING name, IInspectable** attribute) = 0;       // 14
  virtual HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING name, IInspectable** reference) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING tag_name, IInspectable** elements) = 0;  // 16
  virtual HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING data, IInspectable** section) = 0;      // 17
  virtual HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING* value) = 0;                               // 18
  virtual HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable* namespace_uri, HSTRING qualified_name,
                                                      IInspectable** attribute) = 0;                   // 19
  virtual HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable* namespace_uri, HSTRING qualified_name,
                                                    IXmlElement** new_element) = 0;                    // 20
  virtual HRESULT STDMETHODCALLTYPE GetElementById(HSTRING element_id, IXmlElement** element) = 0;     // 21
  virtual HRESULT STDMETHODCALLTYPE ImportNode(IXmlNode* node, boolean deep, IXmlNode** new_node) = 0;  // 22
};

// TypedEventHandler<ToastNotification, IInspectable>, the Activated event's delegate. A
// delegate is an IUnknown, not an IInspectable.
struct IToastActivatedHandler : IUnknown {
  // make_delegate builds a Delegate that answers this IID through Iids::answers, so the runtime's
  // query for it finds the handler.
  static constexpr GUID iid{0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};
  // A delegate lacks IInspectable's three methods, so Invoke follows IUnknown's at slot 3;
  // Delegate::Invoke ignores the sender.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;  // 3
};

// Windows.UI.Notifications.IToastDismissedEventArgs, the argument of Dismissed.
enum ToastDismissalReason : INT32 {
  // These cross the ABI as INT32 through get_Reason, so each must equal the runtime's number; the
  // notifier forgets a toast for either of the first two.
  ToastDismissalReason_UserCanceled = 0,
  ToastDismissalReason_ApplicationHidden = 1,
  // Also what make_dismissed_handler reports when args is null or get_Reason fails, so in that
  // case the notifier keeps the toast in its list instead of forgetting it.
  ToastDismissalReason_TimedOut = 2,
};
// make_dismissed_handler checks the pointer for null before it calls get_Reason.
struct IToastDismissedEventArgs : IInspectable {
  static constexpr GUID iid{0x3f89d935, 0xd9cb, 0x4538, {0xa0, 0xf0, 0xff, 0xe7, 0x65, 0x99, 0x38, 0xf8}};
  virtual HRESULT STDMETHODCALLTYPE get_Reason(ToastDismissalReason* value) = 0;  // 6
};

// Windows.UI.Notifications.IToastFailedEventArgs, the argument of Failed.
struct IToastFailedEventArgs : IInspectable {
  static constexpr GUID iid{0x35176862, 0xcfd4, 0x44f8, {0xad, 0x64, 0xf5, 0x00, 0xfd, 0x89, 0x6c, 0x3b}};
  // make_failed_handler reports E_FAIL when args is null or this getter fails; the notifier
  // forgets the toast whatever the code.
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* value) = 0;  // 6
};

// TypedEventHandler<ToastNotification, ToastDismissedEventArgs>, the Dismissed event's delegate.
struct IToastDismissedHandler : IUnknown {
  static constexpr GUID iid{0x61c2402f, 0x0ed0, 0x5a18, {0xab, 0x69, 0x59, 0xf4, 0xaa, 0x99, 0xa3, 0x68}};
  // Slot 3 for the same reason as the Activated delegate: only IUnknown lies below.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IToastDismissedEventArgs* args) = 0;  // 3
};

// TypedEventHandler<ToastNotification, ToastFailedEventArgs>, the Failed event's delegate.
struct IToastFailedHandler : IUnknown {
  static constexpr GUID iid{0x95e3e803, 0xc969, 0x5e3a, {0x97, 0x53, 0xea, 0x2a, 0xd2, 0x2a, 0x9a, 0x33}};
  // Delegate::Invoke calls the callback, swallows whatever it throws and returns S_OK.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IToastFailedEventArgs* args) = 0;  // 3
};

// Windows.UI.Notifications.IToastNotification, the default interface of ToastNotification.
struct IToastNotification : IInspectable {
  // ShownToasts holds each shown toast under this interface until a click, a dismissal other than
  // a timeout, or a failure lets it go.
  static constexpr GUID iid{0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
  virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;                 // 6
  virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;           // 7 IReference<DateTime>
  virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;          // 8
  // add_Dismissed precedes add_Activated in the vtable though show registers Activated first: the
  // order of calls is free, the order of slots is not.
  virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IToastDismissedHandler* handler,
                                                  EventRegistrationToken* token) = 0;      // 9
  virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;    // 10
  virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler,
                                                  EventRegistrationToken* token) = 0;      // 11
  virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;    // 12
  virtual HRESULT STDMETHODCALLTYPE add_Failed(IToastFailedHandler* handler,
                                               EventRegistrationToken* token) = 0;         // 13
  virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;       // 14
};

// Windows.UI.Notifications.IToastActivatedEventArgs, the argument of Activated.
struct IToastActivatedEventArgs : IInspectable {
  // Activated's args arrive as plain IInspectable; reading launch arguments would mean querying
  // them for this IID and owning the HSTRING get_Arguments returns.
  static constexpr GUID iid{0xe3bf92f3, 0xc197, 0x436f, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4f, 0x8d, 0xac}};
  virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;  // 6
};

// Windows.UI.Notifications.IToastNotificationFactory, the factory of ToastNotification.
struct IToastNotificationFactory : IInspectable {
  // activation_factory passes this IID to RoGetActivationFactory for kToastNotificationClass; show
  // calls CreateToastNotification only after compose has filled the document.
  static constexpr GUID iid{0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                            IToastNotification** value) = 0;  // 6
};

// Fixed INT32 values written by IToastNotifier::get_Setting; none may be reordered or renumbered.
enum NotificationSetting : INT32 {
  NotificationSetting_Enabled = 0,
  NotificationSetting_DisabledForApplication = 1,
  NotificationSetting_DisabledForUser = 2,
  NotificationSetting_DisabledByGroupPolicy = 3,
  NotificationSetting_DisabledByManifest = 4,
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
  // show makes one notifier per call and uses only Show, after the toast is kept in ShownToasts,
  // so events that come at once find it held.
  static constexpr GUID iid{0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;               // 6
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;               // 7
  virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) = 0;              // 8
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* scheduled_toast) = 0;         // 9
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* scheduled_toast) = 0;    // 10
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(void** result) = 0;        // 11 IVectorView
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
  // show asks RoGetActivationFactory for this IID under kToastNotificationManagerClass; a runtime
  // class's static methods sit on its activation factory.
  static constexpr GUID iid{0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
  // Not for a desktop program: it needs the identity of a packaged one.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;         // 6
  // show converts the app id from UTF-8 before any activation, so an id that is not UTF-8 ends the
  // call before anything is created.
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id,
                                                              IToastNotifier** result) = 0;   // 7
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IXmlDocument** result) = 0;  // 8
};

// Gives the IID for ComPtr queries, Iids and activation_factory: the four system interfaces,
// lacking an `iid` member, map to the constants above, and any other T must carry a static `iid`
// or the code does not compile.
template <typename T>
constexpr const GUID& iid_of() {
  // if constexpr discards the branches not taken, so T::iid is named only for types outside the
  // four; the returned reference points at an inline constexpr object of static storage and stays
  // valid.
  if constexpr (std::is_same_v<T, IUnknown>) return kIidIUnknown;
  else if constexpr (std::is_same_v<T, IInspectable>) return kIidIInspectable;
  else if constexpr (std::is_same_v<T, IActivationFactory>) return kIidIActivationFactory;
  else if constexpr (std::is_same_v<T, IAgileObject>) return kIidIAgileObject;
  else return T::iid;
}

}  // namespace norvo::win::winrt
