// Stand-in toast classes for the tests, built from the same declarations the program uses.
// Registered as the activatable classes Windows.Data.Xml.Dom.XmlDocument,
// Windows.UI.Notifications.ToastNotification and ...ToastNotificationManager (DllPath under
// HKLM\Software\Microsoft\WindowsRuntime\ActivatableClassId), they are loaded by the system's
// activation exactly as real ones would be.
//
// The document keeps a small tree and serializes it (GetXml) as
//   <name a="v">children</name>, text and attribute values escaped (& < > and ").
// Every call that matters is written to the journal named by the environment variable
// NORVO_TOAST_STANDIN, one JSON object a line:
//   {"call":"CreateToastNotification","xml":…}  {"call":"add_Activated"}
//   {"call":"add_Dismissed"}  {"call":"add_Failed"}
//   {"call":"CreateToastNotifierWithId","id":…}  {"call":"Show","id":…,"xml":…}
//   {"call":"Activated","handlers":n}  {"call":"Dismissed","reason":r,"handlers":n}
//   {"call":"Failed","handlers":n}  {"call":<event>,"toast":"released"}
// The user's doings are played on the toast shown last, on a thread of the stand-in's own,
// whenever one of the auto-reset events "Local\norvo-toast-standin-<what>-<process id>" is
// set: "click" (Activated), "cancel", "hide", "timeout" (Dismissed with the reasons
// UserCanceled, ApplicationHidden, TimedOut) and "fail" (Failed).
// As the system does, the stand-in keeps no reference of its own to a shown toast: a toast
// the program let go raises nothing, and the journal says so. NorvoToastStandinLive() tells
// how many toast objects are alive in the process.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin_text.h"
#include "toast/com.h"

namespace {

using namespace norvo::win::winrt;  // NOLINT
using nlohmann::json;

// ---- Journal ----

std::string utf8(std::wstring_view text) { return norvo::standin::to_utf8(text); }

// Appends one JSON object as one line to the file named by NORVO_TOAST_STANDIN, and does nothing
// when the variable is unset or its value is 1024 characters or more. The static mutex keeps lines
// written at the same time by the doings thread and callers' threads from interleaving. The file
// is opened and closed for each entry, so every line is on disk before the next call.
void record(const json& entry) {
  wchar_t path[1024];
  const DWORD n = GetEnvironmentVariableW(L"NORVO_TOAST_STANDIN", path, 1024);
  if (n == 0 || n >= 1024) return;
  static std::mutex lock;
  const std::lock_guard guard(lock);
  if (FILE* f = _wfopen(path, L"ab")) {
    // Indent -1 keeps the object on a single line; the replace handler writes U+FFFD for invalid
    // UTF-8 instead of throwing.
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

// ---- Common object plumbing ----

// Our own nodes answer this private IID with themselves, so a node handed back to us is known.
constexpr GUID kIidStandinNode{0x6e0b1f43, 0x2a55, 0x4c1d, {0x9d, 0x3e, 0x51, 0x7a, 0x08, 0xc4, 0x22, 0x9b}};

// Fills an interface slot these classes leave unimplemented with a body that returns E_NOTIMPL.
#define STANDIN_NOTIMPL(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) noexcept override { return E_NOTIMPL; }

// IUnknown and IInspectable of a class with several interface bases, forwarded to `Base`.
#define STANDIN_FORWARD_INSPECTABLE(Base)                                                      \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {         \
    return Base::QueryInterface(riid, out);                                                     \
  }                                                                                            \
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return Base::AddRef(); }                \
  ULONG STDMETHODCALLTYPE Release() noexcept override { return Base::Release(); }              \
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* c, IID** i) noexcept override {                     \
    return Base::GetIids(c, i);                                                                \
  }                                                                                            \
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* n) noexcept override {                \
    return Base::GetRuntimeClassName(n);                                                       \
  }                                                                                            \
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* t) noexcept override {                   \
    return Base::GetTrustLevel(t);                                                             \
  }

// Reference count, runtime class name and the interface table of one object.
class Refs {
 public:
  // Returns the count after the increment.
  ULONG add() { return count_.fetch_add(1) + 1; }
  // A reference more, unless the object is already on its way out.
  bool add_if_alive() {
    // The compare-exchange loop only moves the count up from a nonzero value. Once a Release has
    // brought it to 0, the object is being deleted and must not be revived. A failed exchange,
    // spurious or not, reloads seen and tries again.
    ULONG seen = count_.load();
    while (seen != 0) {
      if (count_.compare_exchange_weak(seen, seen + 1)) return true;
    }
    return false;
  }
  // Returns the count after the decrement; 0 tells the caller to delete the object.
  ULONG sub() { return count_.fetch_sub(1) - 1; }

 private:
  // Starts at 1 for the creator's reference, so an object returned straight from new needs no
  // AddRef.
  std::atomic<ULONG> count_{1};
};

// A null out pointer is refused before WindowsCreateString is called.
HRESULT class_name(const wchar_t* name, HSTRING* out) {
  if (!out) return E_POINTER;
  return WindowsCreateString(name, static_cast<UINT32>(wcslen(name)), out);
}

// Pairs share with a Release, so a reference the caller already holds passes to the ComPtr. That
// reference can come from new (count 1), from add_if_alive or from QueryInterface. A null object
// passes through as an empty ComPtr.
template <typename T>
ComPtr<T> adopt(T* object) {
  ComPtr<T> out = ComPtr<T>::share(object);
  if (object) object->Release();
  return out;
}

// ---- Xml nodes ----

void escape_into(std::wstring& out, std::wstring_view text, bool attribute) {
  // &, < and > are always escaped; a double quote is escaped only inside attribute values, and in
  // text it falls through to be copied as is.
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"':
        if (attribute) {
          out += L"&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

// Base of every node: reference count, interface lookup and the child list. Each child is owned
// through a ComPtr, and serialize walks the tree recursively. Subclasses add their own interface
// through more_interface and their markup through serialize.
class NodeObject : public IXmlNode, public IXmlNodeSerializer {
 public:
  explicit NodeObject(NodeType type) : type_(type) {}
  NodeObject(const NodeObject&) = delete;
  NodeObject& operator=(const NodeObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Answering IAgileObject lets callers use the node from any apartment without marshaling.
    if (riid == kIidIUnknown || riid == kIidIInspectable || riid == IXmlNode::iid) {
      *out = static_cast<IXmlNode*>(this);
    } else if (riid == IXmlNodeSerializer::iid) {
      *out = static_cast<IXmlNodeSerializer*>(this);
    } else if (riid == kIidStandinNode) {
      *out = this;
    } else if (riid == kIidIAgileObject) {
      *out = static_cast<IXmlNode*>(this);
    } else if (!(*out = more_interface(riid))) {
      // Neither the common interfaces nor the subclass's own interface matched.
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.add(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = refs_.sub();
    if (left == 0) delete this;
    return left;
  }
  STANDIN_NOTIMPL(GetIids, ULONG*, IID**)
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) noexcept override {
    // Each subclass supplies the class name through runtime_class.
    return class_name(runtime_class(), out);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) noexcept override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

  // IXmlNode
  STANDIN_NOTIMPL(get_NodeValue, IInspectable**)
  STANDIN_NOTIMPL(put_NodeValue, IInspectable*)
  HRESULT STDMETHODCALLTYPE get_NodeType(NodeType* value) noexcept override {
    if (!value) return E_POINTER;
    *value = type_;
    return S_OK;
  }
  STANDIN_NOTIMPL(get_NodeName, HSTRING*)
  STANDIN_NOTIMPL(get_ParentNode, IXmlNode**)
  STANDIN_NOTIMPL(get_ChildNodes, IInspectable**)
  STANDIN_NOTIMPL(get_FirstChild, IXmlNode**)
  STANDIN_NOTIMPL(get_LastChild, IXmlNode**)
  STANDIN_NOTIMPL(get_PreviousSibling, IXmlNode**)
  STANDIN_NOTIMPL(get_NextSibling, IXmlNode**)
  STANDIN_NOTIMPL(get_Attributes, IInspectable**)
  HRESULT STDMETHODCALLTYPE HasChildNodes(boolean* value) noexcept override {
    if (!value) return E_POINTER;
    *value = !children_.empty();
    return S_OK;
  }
  STANDIN_NOTIMPL(get_OwnerDocument, IXmlDocument**)
  STANDIN_NOTIMPL(InsertBefore, IXmlNode*, IXmlNode*, IXmlNode**)
  STANDIN_NOTIMPL(ReplaceChild, IXmlNode*, IXmlNode*, IXmlNode**)
  STANDIN_NOTIMPL(RemoveChild, IXmlNode*, IXmlNode**)
  HRESULT STDMETHODCALLTYPE AppendChild(IXmlNode* child, IXmlNode** appended) noexcept override {
    // Accepts only nodes of this module, which are recognised by the private IID, and refuses them
    // under a text node, refuses documents, and refuses a node that already has a parent. A node
    // therefore gets at most one parent.
    if (!child || !appended) return E_POINTER;
    *appended = nullptr;
    NodeObject* node = nullptr;
    // The reference QueryInterface adds is handed to children_ by adopt below.
    if (FAILED(child->QueryInterface(kIidStandinNode, reinterpret_cast<void**>(&node)))) {
      return E_INVALIDARG;  // not one of ours
    }
    if (type_ == NodeType_TextNode || node->type_ == NodeType_DocumentNode || node->attached_) {
      node->Release();
      return E_INVALIDARG;  // what a DOM refuses too
    }
    node->attached_ = true;
    try {
      children_.push_back(adopt(node));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // The out pointer gets a reference of its own, separate from the one children_ holds.
    child->AddRef();
    *appended = child;
    return S_OK;
  }
  STANDIN_NOTIMPL(CloneNode, boolean, IXmlNode**)
  STANDIN_NOTIMPL(get_NamespaceUri, IInspectable**)
  STANDIN_NOTIMPL(get_LocalName, IInspectable**)
  STANDIN_NOTIMPL(get_Prefix, IInspectable**)
  STANDIN_NOTIMPL(Normalize)
  STANDIN_NOTIMPL(put_Prefix, IInspectable*)

  // IXmlNodeSerializer
  HRESULT STDMETHODCALLTYPE GetXml(HSTRING* out) noexcept override {
    // Builds the whole subtree's markup in one string before creating the HSTRING; an allocation
    // failure while building becomes E_OUTOFMEMORY.
    if (!out) return E_POINTER;
    try {
      std::wstring xml;
      serialize(xml);
      return WindowsCreateString(xml.data(), static_cast<UINT32>(xml.size()), out);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  STANDIN_NOTIMPL(get_InnerText, HSTRING*)
  STANDIN_NOTIMPL(put_InnerText, HSTRING)

 protected:
  virtual ~NodeObject() = default;
  // Hook for the subclass's own interface; the base answers null, and null turns into
  // E_NOINTERFACE.
  virtual void* more_interface(REFIID) { return nullptr; }
  virtual const wchar_t* runtime_class() const = 0;
  // Children are written in the order they were appended. A document uses this directly, so its
  // markup is just its children's.
  virtual void serialize(std::wstring& out) const {
    for (const auto& child : children_) child->serialize(out);
  }

  const NodeType type_;

 private:
  Refs refs_;
  // Set when the node is appended, and never cleared.
  bool attached_ = false;
  std::vector<ComPtr<NodeObject>> children_;
};

class TextObject final : public NodeObject, public IXmlText {
 public:
  explicit TextObject(std::wstring data) : NodeObject(NodeType_TextNode), data_(std::move(data)) {}
  STANDIN_FORWARD_INSPECTABLE(NodeObject)
  STANDIN_NOTIMPL(SplitText, UINT32, IXmlText**)

 private:
  // Adds IXmlText to the interfaces the base answers.
  void* more_interface(REFIID riid) override {
    return riid == IXmlText::iid ? static_cast<IXmlText*>(this) : nullptr;
  }
  const wchar_t* runtime_class() const override { return L"Windows.Data.Xml.Dom.XmlText"; }
  // Text is escaped without quotes: a&"b becomes a&amp;"b.
  void serialize(std::wstring& out) const override { escape_into(out, data_, false); }

  std::wstring data_;
};

class ElementObject final : public NodeObject, public IXmlElement {
 public:
  explicit ElementObject(std::wstring name) : NodeObject(NodeType_ElementNode), name_(std::move(name)) {}
  STANDIN_FORWARD_INSPECTABLE(NodeObject)
  STANDIN_NOTIMPL(get_TagName, HSTRING*)
  STANDIN_NOTIMPL(GetAttribute, HSTRING, HSTRING*)
  HRESULT STDMETHODCALLTYPE SetAttribute(HSTRING name, HSTRING value) noexcept override {
    // An empty name is refused. Setting an existing name replaces its value in place, so the
    // attribute keeps its first position; a new name is added at the end.
    UINT32 n = 0;
    UINT32 v = 0;
    const wchar_t* name_text = WindowsGetStringRawBuffer(name, &n);
    const wchar_t* value_text = WindowsGetStringRawBuffer(value, &v);
    if (n == 0) return E_INVALIDARG;
    try {
      std::wstring key(name_text, n);
      for (auto& [k, existing] : attributes_) {
        if (k == key) {
          existing.assign(value_text, v);
          return S_OK;
        }
      }
      attributes_.emplace_back(std::move(key), std::wstring(value_text, v));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  STANDIN_NOTIMPL(RemoveAttribute, HSTRING)
  STANDIN_NOTIMPL(GetAttributeNode, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(SetAttributeNode, IInspectable*, IInspectable**)
  STANDIN_NOTIMPL(RemoveAttributeNode, IInspectable*, IInspectable**)
  STANDIN_NOTIMPL(GetElementsByTagName, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(SetAttributeNS, IInspectable*, HSTRING, HSTRING)
  STANDIN_NOTIMPL(GetAttributeNS, IInspectable*, HSTRING, HSTRING*)
  STANDIN_NOTIMPL(RemoveAttributeNS, IInspectable*, HSTRING)
  STANDIN_NOTIMPL(SetAttributeNodeNS, IInspectable*, IInspectable**)
  STANDIN_NOTIMPL(GetAttributeNodeNS, IInspectable*, HSTRING, IInspectable**)

 private:
  void* more_interface(REFIID riid) override {
    return riid == IXmlElement::iid ? static_cast<IXmlElement*>(this) : nullptr;
  }
  const wchar_t* runtime_class() const override { return L"Windows.Data.Xml.Dom.XmlElement"; }
  // Attributes are written in the order they were first set, e.g. <text id="1">a &amp; b</text>.
  void serialize(std::wstring& out) const override {
    out += L'<';
    out += name_;
    for (const auto& [key, value] : attributes_) {
      out += L' ';
      out += key;
      out += L"=\"";
      escape_into(out, value, true);
      out += L'"';
    }
    out += L'>';
    NodeObject::serialize(out);
    out += L"</";
    out += name_;
    out += L'>';
  }

  std::wstring name_;
  std::vector<std::pair<std::wstring, std::wstring>> attributes_;
};

class DocumentObject final : public NodeObject, public IXmlDocument {
 public:
  DocumentObject() : NodeObject(NodeType_DocumentNode) {}
  STANDIN_FORWARD_INSPECTABLE(NodeObject)
  STANDIN_NOTIMPL(get_Doctype, IInspectable**)
  STANDIN_NOTIMPL(get_Implementation, IInspectable**)
  STANDIN_NOTIMPL(get_DocumentElement, IXmlElement**)
  HRESULT STDMETHODCALLTYPE CreateElement(HSTRING tag, IXmlElement** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    UINT32 n = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(tag, &n);
    if (n == 0) return E_INVALIDARG;
    auto* element = new (std::nothrow) ElementObject(std::wstring(text, n));
    if (!element) return E_OUTOFMEMORY;
    *out = element;
    return S_OK;
  }
  STANDIN_NOTIMPL(CreateDocumentFragment, IInspectable**)
  HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING data, IXmlText** out) noexcept override {
    if (!out) return E_POINTER;
    UINT32 n = 0;
    const wchar_t* text = WindowsGetStringRawBuffer(data, &n);
    auto* node = new (std::nothrow) TextObject(std::wstring(text ? text : L"", n));
    *out = node;
    return node ? S_OK : E_OUTOFMEMORY;
  }
  STANDIN_NOTIMPL(CreateComment, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(CreateProcessingInstruction, HSTRING, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(CreateAttribute, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(CreateEntityReference, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(GetElementsByTagName, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(CreateCDataSection, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(get_DocumentUri, HSTRING*)
  STANDIN_NOTIMPL(CreateAttributeNS, IInspectable*, HSTRING, IInspectable**)
  STANDIN_NOTIMPL(CreateElementNS, IInspectable*, HSTRING, IXmlElement**)
  STANDIN_NOTIMPL(GetElementById, HSTRING, IXmlElement**)
  STANDIN_NOTIMPL(ImportNode, IXmlNode*, boolean, IXmlNode**)

 private:
  void* more_interface(REFIID riid) override {
    return riid == IXmlDocument::iid ? static_cast<IXmlDocument*>(this) : nullptr;
  }
  // The one class name that factories and nodes share comes from the declarations the program also
  // uses.
  const wchar_t* runtime_class() const override { return kXmlDocumentClass; }
};

// The markup of a document as its consumer would read it: through IXmlNodeSerializer.
std::string xml_of(IXmlDocument* document) {
  // Reads the markup the way a consumer would, through IXmlNodeSerializer; any failure puts
  // "<unreadable>" in the journal instead of failing the caller.
  ComPtr<IXmlNodeSerializer> serializer;
  HString xml;
  if (!document ||
      FAILED(document->QueryInterface(IXmlNodeSerializer::iid, serializer.put_void())) ||
      FAILED(serializer->GetXml(xml.put()))) {
    return "<unreadable>";
  }
  return utf8(xml.view());
}

// ---- Notifications ----

// A plain object with one interface; `I` names its default interface.
template <typename I>
class Simple : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == kIidIUnknown || riid == kIidIInspectable || riid == kIidIAgileObject || riid == I::iid) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.add(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = refs_.sub();
    if (left == 0) delete this;
    return left;
  }
  STANDIN_NOTIMPL(GetIids, ULONG*, IID**)
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) noexcept override {
    return class_name(runtime_class(), out);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) noexcept override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

 protected:
  virtual ~Simple() = default;
  virtual const wchar_t* runtime_class() const = 0;
  // Lets subclasses, and through them the doings thread, take a reference only while the object is
  // still alive.
  bool add_ref_if_alive() { return refs_.add_if_alive(); }

 private:
  Refs refs_;
};

class ActivatedArgs final : public Simple<IToastActivatedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) noexcept override {
    if (!value) return E_POINTER;
    *value = nullptr;  // the empty string: our toasts carry no launch arguments
    return S_OK;
  }

 private:
  const wchar_t* runtime_class() const override {
    return L"Windows.UI.Notifications.ToastActivatedEventArgs";
  }
};

// Carries the reason the doings thread chose and reports it to every handler.
class DismissedArgs final : public Simple<IToastDismissedEventArgs> {
 public:
  explicit DismissedArgs(ToastDismissalReason reason) : reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(ToastDismissalReason* value) noexcept override {
    if (!value) return E_POINTER;
    *value = reason_;
    return S_OK;
  }

 private:
  const wchar_t* runtime_class() const override {
    return L"Windows.UI.Notifications.ToastDismissedEventArgs";
  }
  ToastDismissalReason reason_;
};

class FailedArgs final : public Simple<IToastFailedEventArgs> {
 public:
  // Always reports E_FAIL as the error code.
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* value) noexcept override {
    if (!value) return E_POINTER;
    *value = E_FAIL;
    return S_OK;
  }

 private:
  const wchar_t* runtime_class() const override { return L"Windows.UI.Notifications.ToastFailedEventArgs"; }
};

// Goes up in ToastObject's constructor and down in its destructor; NorvoToastStandinLive reports
// it.
std::atomic<long> live_toasts{0};

// One event's registrations.
template <typename Handler>
class Registrations {
 public:
  // Token values start at 1 and increase for each registration on this event; the handler is kept
  // with a reference of its own. The journal line is written after the lock is released.
  HRESULT add(Handler* handler, EventRegistrationToken* token, const char* call) {
    if (!handler || !token) return E_POINTER;
    try {
      const std::lock_guard guard(lock_);
      token->value = ++last_token_;
      handlers_.emplace_back(token->value, ComPtr<Handler>::share(handler));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    record({{"call", call}});
    return S_OK;
  }
  // An unknown or already removed token is ignored, and S_OK is still returned.
  HRESULT remove(EventRegistrationToken token) {
    const std::lock_guard guard(lock_);
    std::erase_if(handlers_, [&](const auto& h) { return h.first == token.value; });
    return S_OK;
  }
  // Returns a copy of the handlers, so they are invoked without the lock held; a handler can then
  // add or remove registrations without deadlocking.
  std::vector<ComPtr<Handler>> current() {
    const std::lock_guard guard(lock_);
    std::vector<ComPtr<Handler>> out;
    for (const auto& [token, handler] : handlers_) out.push_back(handler);
    return out;
  }

 private:
  std::mutex lock_;
  INT64 last_token_ = 0;
  std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
};

class ToastObject final : public Simple<IToastNotification> {
 public:
  explicit ToastObject(ComPtr<IXmlDocument> content) : content_(std::move(content)) { ++live_toasts; }

  // The caller receives a reference of its own to the document, or null when there is none.
  HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) noexcept override {
    if (!value) return E_POINTER;
    *value = content_.get();
    if (*value) (*value)->AddRef();
    return S_OK;
  }
  STANDIN_NOTIMPL(put_ExpirationTime, IInspectable*)
  STANDIN_NOTIMPL(get_ExpirationTime, IInspectable**)
  HRESULT STDMETHODCALLTYPE add_Dismissed(IToastDismissedHandler* handler,
                                          EventRegistrationToken* token) noexcept override {
    return dismissed_.add(handler, token, "add_Dismissed");
  }
  HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) noexcept override {
    return dismissed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler,
                                          EventRegistrationToken* token) noexcept override {
    return activated_.add(handler, token, "add_Activated");
  }
  HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) noexcept override {
    return activated_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_Failed(IToastFailedHandler* handler,
                                       EventRegistrationToken* token) noexcept override {
    return failed_.add(handler, token, "add_Failed");
  }
  HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) noexcept override {
    return failed_.remove(token);
  }

  // Returns the document without adding a reference; it is valid only while the toast lives.
  IXmlDocument* content() const { return content_.get(); }
  // Makes the protected check public for doings_thread.
  bool add_ref_if_alive() { return Simple::add_ref_if_alive(); }

  // Calls every registered handler, as the system does when the user clicks the toast.
  void raise_activated() {
    // Logs the handler count before invoking, and every handler gets the same arguments object.
    // The handlers' results are ignored. If the arguments cannot be allocated, the handlers are
    // passed null.
    const auto handlers = activated_.current();
    record({{"call", "Activated"}, {"handlers", handlers.size()}});
    const auto args = adopt<IToastActivatedEventArgs>(new (std::nothrow) ActivatedArgs());
    for (const auto& handler : handlers) (void)handler->Invoke(this, args.get());
  }
  void raise_dismissed(ToastDismissalReason reason) {
    const auto handlers = dismissed_.current();
    record({{"call", "Dismissed"}, {"reason", static_cast<int>(reason)}, {"handlers", handlers.size()}});
    const auto args = adopt<IToastDismissedEventArgs>(new (std::nothrow) DismissedArgs(reason));
    for (const auto& handler : handlers) (void)handler->Invoke(this, args.get());
  }
  void raise_failed() {
    const auto handlers = failed_.current();
    record({{"call", "Failed"}, {"handlers", handlers.size()}});
    const auto args = adopt<IToastFailedEventArgs>(new (std::nothrow) FailedArgs());
    for (const auto& handler : handlers) (void)handler->Invoke(this, args.get());
  }

 private:
  // Private, so only Release can delete a toast.
  ~ToastObject() override;
  const wchar_t* runtime_class() const override { return kToastNotificationClass; }

  ComPtr<IXmlDocument> content_;
  Registrations<IToastActivatedHandler> activated_;
  Registrations<IToastDismissedHandler> dismissed_;
  Registrations<IToastFailedHandler> failed_;
};

// ---- The user's doings ----

// The toast shown last, not held: it clears itself here as it goes.
std::mutex shown_lock;
// Show stores the toast here without taking a reference, so the program's last Release still
// destroys it.
ToastObject* shown_last = nullptr;

// Clears shown_last under its lock before the toast is gone, so the doings thread cannot pick up a
// dead pointer.
ToastObject::~ToastObject() {
  {
    const std::lock_guard guard(shown_lock);
    if (shown_last == this) shown_last = nullptr;
  }
  --live_toasts;
}

// Parallel arrays indexed by the wait result; kEventOf names the event in the journal when no
// toast is there to raise it.
constexpr const wchar_t* kDoings[] = {L"click", L"cancel", L"hide", L"timeout", L"fail"};
constexpr const char* kEventOf[] = {"Activated", "Dismissed", "Dismissed", "Dismissed", "Failed"};

// Waits on all five events at once. Setting "hide", for example, makes the wait return
// WAIT_OBJECT_0 + 2, so which is 2 and ApplicationHidden is raised. A failed wait gives an index
// of 5 or more in unsigned arithmetic and ends the thread.
DWORD WINAPI doings_thread(void* events) {
  const auto* handles = static_cast<HANDLE*>(events);
  constexpr DWORD count = std::size(kDoings);
  for (;;) {
    const DWORD which = WaitForMultipleObjects(count, handles, FALSE, INFINITE) - WAIT_OBJECT_0;
    if (which >= count) return 0;
    ComPtr<ToastObject> toast;
    {
      const std::lock_guard guard(shown_lock);
      // The count can already be 0 while a Release on another thread waits for this lock in the
      // destructor; add_if_alive then refuses, and the toast counts as released.
      if (shown_last && shown_last->add_ref_if_alive()) toast = adopt(shown_last);
    }
    if (!toast) {
      record({{"call", kEventOf[which]}, {"toast", "released"}});
      continue;
    }
    switch (which) {
      case 0: toast->raise_activated(); break;
      case 1: toast->raise_dismissed(ToastDismissalReason_UserCanceled); break;
      case 2: toast->raise_dismissed(ToastDismissalReason_ApplicationHidden); break;
      case 3: toast->raise_dismissed(ToastDismissalReason_TimedOut); break;
      default: toast->raise_failed(); break;
    }
  }
}

// Runs once per process. The event names carry the process id, so test processes do not share
// events. The handle array is static because the thread reads it for its whole life. If any event
// cannot be created, no thread starts, and call_once still treats the setup as done.
void start_doings_thread() {
  static std::once_flag once;
  std::call_once(once, [] {
    static HANDLE events[std::size(kDoings)];
    for (std::size_t i = 0; i < std::size(kDoings); ++i) {
      const std::wstring name = std::wstring(L"Local\\norvo-toast-standin-") + kDoings[i] + L"-" +
                                std::to_wstring(GetCurrentProcessId());
      events[i] = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
      if (!events[i]) return;
    }
    // The thread handle is closed at once; the thread keeps running on its own.
    if (HANDLE thread = CreateThread(nullptr, 0, doings_thread, events, 0, nullptr)) {
      CloseHandle(thread);
    }
  });
}

class NotifierObject final : public Simple<IToastNotifier> {
 public:
  explicit NotifierObject(std::string app_id) : app_id_(std::move(app_id)) {}

  // Writes the journal line, starts the doings thread on the first Show, and then marks this toast
  // as the one later doings act on.
  HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) noexcept override {
    if (!notification) return E_POINTER;
    // Only our own toasts can be shown here, as only the system's are on Windows.
    auto* toast = static_cast<ToastObject*>(notification);
    try {
      record({{"call", "Show"}, {"id", app_id_}, {"xml", xml_of(toast->content())}});
      start_doings_thread();
      const std::lock_guard guard(shown_lock);
      shown_last = toast;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  STANDIN_NOTIMPL(Hide, IToastNotification*)
  HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting* value) noexcept override {
    if (!value) return E_POINTER;
    *value = NotificationSetting_Enabled;
    return S_OK;
  }
  STANDIN_NOTIMPL(AddToSchedule, IInspectable*)
  STANDIN_NOTIMPL(RemoveFromSchedule, IInspectable*)
  STANDIN_NOTIMPL(GetScheduledToastNotifications, void**)

 private:
  const wchar_t* runtime_class() const override { return L"Windows.UI.Notifications.ToastNotifier"; }

  std::string app_id_;
};

// ---- Activation factories ----

// A class's activation factory: IActivationFactory and, for the two notification classes,
// the class's own factory or statics interface.
template <typename... Own>
class Factory : public IActivationFactory, public Own... {
 public:
  explicit Factory(const wchar_t* name) : name_(name) {}

  // The fold compares riid with each Own interface in turn and stops at the first match. The
  // pointer it stores is never null, so a match always counts as success. No match gives
  // E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == kIidIUnknown || riid == kIidIInspectable || riid == kIidIAgileObject ||
        riid == kIidIActivationFactory) {
      *out = static_cast<IActivationFactory*>(this);
    } else if (!((riid == iid_of<Own>() && (*out = static_cast<Own*>(this))) || ...)) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.add(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = refs_.sub();
    if (left == 0) delete this;
    return left;
  }
  STANDIN_NOTIMPL(GetIids, ULONG*, IID**)
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* out) noexcept override {
    return class_name(name_, out);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) noexcept override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }
  // The default for factories that do not construct instances; XmlDocumentFactory overrides it.
  STANDIN_NOTIMPL(ActivateInstance, IInspectable**)

 protected:
  virtual ~Factory() = default;

 private:
  Refs refs_;
  const wchar_t* name_;
};

class XmlDocumentFactory final : public Factory<> {
 public:
  XmlDocumentFactory() : Factory(kXmlDocumentClass) {}
  // The document is returned as IInspectable through its IXmlNode base, with its initial
  // reference.
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) noexcept override {
    if (!out) return E_POINTER;
    auto* document = new (std::nothrow) DocumentObject();
    *out = static_cast<IXmlNode*>(document);
    return document ? S_OK : E_OUTOFMEMORY;
  }
};

class ToastFactory final : public Factory<IToastNotificationFactory> {
 public:
  ToastFactory() : Factory(kToastNotificationClass) {}
  // The markup is logged when the toast is created. The toast shares the caller's document, so
  // changes made to the document later show in Show's journal line.
  HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                    IToastNotification** out) noexcept override {
    if (!content || !out) return E_POINTER;
    try {
      record({{"call", "CreateToastNotification"}, {"xml", xml_of(content)}});
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    auto* toast = new (std::nothrow) ToastObject(ComPtr<IXmlDocument>::share(content));
    *out = toast;
    return toast ? S_OK : E_OUTOFMEMORY;
  }
};

class ManagerFactory final : public Factory<IToastNotificationManagerStatics> {
 public:
  ManagerFactory() : Factory(kToastNotificationManagerClass) {}
  STANDIN_NOTIMPL(CreateToastNotifier, IToastNotifier**)
  HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
      UINT32 n = 0;
      const wchar_t* text = WindowsGetStringRawBuffer(id, &n);
      std::string app_id = utf8(std::wstring_view(text ? text : L"", n));
      record({{"call", "CreateToastNotifierWithId"}, {"id", app_id}});
      *out = new NotifierObject(std::move(app_id));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  STANDIN_NOTIMPL(GetTemplateContent, INT32, IXmlDocument**)
};

}  // namespace

// What the system asks of a class library, and what the tests ask of this one.
extern "C" {
// DllGetActivationFactory is the entry the system's activation calls; NorvoToastStandinLive is
// read by the tests.
__declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING, IActivationFactory**);
__declspec(dllexport) long WINAPI NorvoToastStandinLive();
}

// Dispatches on the exact class name and builds a new factory for each call, owned by the caller.
// Unknown names get CLASS_E_CLASSNOTAVAILABLE.
extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_id,
                                                                        IActivationFactory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  UINT32 n = 0;
  const wchar_t* text = WindowsGetStringRawBuffer(class_id, &n);
  const std::wstring_view name(text ? text : L"", n);
  if (name == kXmlDocumentClass) {
    *out = new (std::nothrow) XmlDocumentFactory();
  } else if (name == kToastNotificationClass) {
    *out = new (std::nothrow) ToastFactory();
  } else if (name == kToastNotificationManagerClass) {
    *out = new (std::nothrow) ManagerFactory();
  } else {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return *out ? S_OK : E_OUTOFMEMORY;
}

// S_FALSE keeps the library loaded, so the doings thread and any live objects keep their code.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// Counts toast objects not yet destroyed in this process, whether or not they were shown.
extern "C" __declspec(dllexport) long WINAPI NorvoToastStandinLive() { return live_toasts.load(); }
