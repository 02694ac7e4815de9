#include "toast/toast_notifier.h"

#include <windows.h>
#include <shobjidl.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/toast/toast.h"
#include "registry_store.h"
#include "text.h"
#include "toast/activated_handler.h"
#include "toast/com.h"

namespace norvo::win {
namespace {

using namespace winrt;  // NOLINT

Error hresult_error(HRESULT hr) { return failure(system_message(hr)); }

// The toast document through Windows.Data.Xml.Dom. Node ids are 1 + the index of the
// element made for them; 0 is the document.
class XmlDom final : public ::norvo::toast::Dom {
 public:
  explicit XmlDom(ComPtr<IXmlDocument> document) : document_(std::move(document)) {}

  Result<::norvo::toast::Node> create_element(std::string_view name) override {
    auto tag = to_hstring(name);
    if (!tag) return tag.error();
    ComPtr<IXmlElement> element;
    if (const HRESULT hr = document_->CreateElement(tag->get(), element.put()); FAILED(hr)) {
      return hresult_error(hr);
    }
    elements_.push_back(std::move(element));
    return ::norvo::toast::Node{static_cast<std::uint32_t>(elements_.size())};
  }

  Status set_attribute(::norvo::toast::Node element, std::string_view name,
                       std::string_view value) override {
    IXmlElement* target = element_of(element);
    if (!target) return hresult_error(E_INVALIDARG);
    auto name_h = to_hstring(name);
    if (!name_h) return name_h.error();
    auto value_h = to_hstring(value);
    if (!value_h) return value_h.error();
    if (const HRESULT hr = target->SetAttribute(name_h->get(), value_h->get()); FAILED(hr)) {
      return hresult_error(hr);
    }
    return {};
  }

  // A text node of the document appended to the element: its characters stay characters.
  Status set_inner_text(::norvo::toast::Node element, std::string_view text) override {
    auto parent = node_of(element);
    if (!parent) return parent.error();
    auto data = to_hstring(text);
    if (!data) return data.error();
    ComPtr<IXmlText> text_node;
    if (const HRESULT hr = document_->CreateTextNode(data->get(), text_node.put()); FAILED(hr)) {
      return hresult_error(hr);
    }
    ComPtr<IXmlNode> child;
    if (const HRESULT hr = text_node.query(child); FAILED(hr)) return hresult_error(hr);
    return append(*parent, child);
  }

  Status append_child(::norvo::toast::Node parent, ::norvo::toast::Node child) override {
    auto parent_node = node_of(parent);
    if (!parent_node) return parent_node.error();
    auto child_node = node_of(child);
    if (!child_node) return child_node.error();
    return append(*parent_node, *child_node);
  }

 private:
  IXmlElement* element_of(::norvo::toast::Node node) const {
    if (node.id == 0 || node.id > elements_.size()) return nullptr;
    return elements_[node.id - 1].get();
  }

  Result<ComPtr<IXmlNode>> node_of(::norvo::toast::Node node) const {
    ComPtr<IXmlNode> out;
    HRESULT hr = E_INVALIDARG;
    if (node == ::norvo::toast::document) {
      hr = document_.query(out);
    } else if (IXmlElement* element = element_of(node)) {
      hr = ComPtr<IXmlElement>::share(element).query(out);
    }
    if (FAILED(hr)) return hresult_error(hr);
    return out;
  }

  static Status append(const ComPtr<IXmlNode>& parent, const ComPtr<IXmlNode>& child) {
    ComPtr<IXmlNode> appended;
    if (const HRESULT hr = parent->AppendChild(child.get(), appended.put()); FAILED(hr)) {
      return hresult_error(hr);
    }
    return {};
  }

  ComPtr<IXmlDocument> document_;
  std::vector<ComPtr<IXmlElement>> elements_;
};

// Windows Runtime activation needs the thread in an apartment. One that has none joins the
// multithreaded apartment for the call; one that has one (the window's thread is
// single-threaded) keeps it.
class CallApartment {
 public:
  CallApartment() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  CallApartment(const CallApartment&) = delete;
  CallApartment& operator=(const CallApartment&) = delete;
  ~CallApartment() {
    if (joined_) CoUninitialize();
  }

 private:
  bool joined_;
};

template <typename T>
HRESULT activation_factory(const wchar_t* class_name, ComPtr<T>& out) {
  const auto name = HString::make(class_name);
  if (!name) return E_OUTOFMEMORY;
  return RoGetActivationFactory(name->get(), iid_of<T>(), out.put_void());
}

// The toasts shown and not yet done with. Windows raises a toast's events in a desktop
// program only while the program holds the toast, so each is held until it was clicked,
// put away by the user or the program, or failed. One that timed out stays: it waits in the
// notification centre and may still be clicked. The oldest go first beyond `limit`.
class ShownToasts {
 public:
  static constexpr std::size_t limit = 32;

  std::uint64_t next_key() {
    const std::lock_guard guard(lock_);
    return ++last_key_;
  }

  void keep(std::uint64_t key, ComPtr<IToastNotification> toast) {
    ComPtr<IToastNotification> dropped;
    const std::lock_guard guard(lock_);
    toasts_.emplace_back(key, std::move(toast));
    if (toasts_.size() > limit) {
      dropped = std::move(toasts_.front().second);
      toasts_.pop_front();
    }
  }

  // Lets the toast go; its last reference, which may be this one, is released outside the lock.
  void forget(std::uint64_t key) {
    ComPtr<IToastNotification> dropped;
    const std::lock_guard guard(lock_);
    for (auto it = toasts_.begin(); it != toasts_.end(); ++it) {
      if (it->first == key) {
        dropped = std::move(it->second);
        toasts_.erase(it);
        break;
      }
    }
  }

 private:
  std::mutex lock_;
  std::uint64_t last_key_ = 0;
  std::deque<std::pair<std::uint64_t, ComPtr<IToastNotification>>> toasts_;
};

class ToastNotifier final : public shell::Notifier {
 public:
  explicit ToastNotifier(std::string app_id) : app_id_(std::move(app_id)) {}

  Status show(const shell::Notification& notification, std::function<void()> on_click) override {
    const CallApartment apartment;
    // The toast's events may come after the notifier is gone: they reach the list, if at all,
    // only while it lives.
    const std::uint64_t key = shown_->next_key();
    const std::weak_ptr<ShownToasts> shown = shown_;
    const auto forget = [shown, key] {
      if (const auto list = shown.lock()) list->forget(key);
    };
    const auto handler = make_activated_handler([on_click = std::move(on_click), forget] {
      if (on_click) on_click();
      forget();
    });
    const auto dismissed = make_dismissed_handler([forget](ToastDismissalReason reason) {
      if (reason != ToastDismissalReason_TimedOut) forget();
    });
    const auto failed = make_failed_handler([forget](HRESULT) { forget(); });
    if (!handler || !dismissed || !failed) return hresult_error(E_OUTOFMEMORY);
    auto app_id = to_hstring(app_id_);
    if (!app_id) return app_id.error();

    ComPtr<IInspectable> instance;
    {
      const auto name = HString::make(kXmlDocumentClass);
      if (!name) return hresult_error(E_OUTOFMEMORY);
      if (const HRESULT hr = RoActivateInstance(name->get(), instance.put()); FAILED(hr)) {
        return hresult_error(hr);
      }
    }
    ComPtr<IXmlDocument> document;
    if (const HRESULT hr = instance.query(document); FAILED(hr)) return hresult_error(hr);
    XmlDom dom(document);
    if (auto composed = ::norvo::toast::compose(dom, windows_version().major, notification.title,
                                                notification.body);
        !composed) {
      return composed;
    }

    ComPtr<IToastNotificationFactory> toast_factory;
    if (const HRESULT hr = activation_factory(kToastNotificationClass, toast_factory); FAILED(hr)) {
      return hresult_error(hr);
    }
    ComPtr<IToastNotification> toast;
    if (const HRESULT hr = toast_factory->CreateToastNotification(document.get(), toast.put());
        FAILED(hr)) {
      return hresult_error(hr);
    }
    // The registration stays as long as the toast: Windows keeps the handler while it may
    // still raise the event.
    EventRegistrationToken token{};
    if (const HRESULT hr = toast->add_Activated(handler.get(), &token); FAILED(hr)) {
      return hresult_error(hr);
    }
    // Without these the toast would only be let go at its click or at exit.
    if (const HRESULT hr = toast->add_Dismissed(dismissed.get(), &token); FAILED(hr)) {
      return hresult_error(hr);
    }
    if (const HRESULT hr = toast->add_Failed(failed.get(), &token); FAILED(hr)) {
      return hresult_error(hr);
    }

    ComPtr<IToastNotificationManagerStatics> manager;
    if (const HRESULT hr = activation_factory(kToastNotificationManagerClass, manager); FAILED(hr)) {
      return hresult_error(hr);
    }
    ComPtr<IToastNotifier> notifier;
    if (const HRESULT hr = manager->CreateToastNotifierWithId(app_id->get(), notifier.put());
        FAILED(hr)) {
      return hresult_error(hr);
    }
    // Held before Show: its events may come at once, on another thread.
    shown_->keep(key, toast);
    if (const HRESULT hr = notifier->Show(toast.get()); FAILED(hr)) {
      shown_->forget(key);
      return hresult_error(hr);
    }
    return {};
  }

 private:
  const std::string app_id_;
  // Released with the notifier, at exit.
  const std::shared_ptr<ShownToasts> shown_ = std::make_shared<ShownToasts>();
};

}  // namespace

std::unique_ptr<shell::Notifier> make_toast_notifier(std::string app_id) {
  return std::make_unique<ToastNotifier>(std::move(app_id));
}

Status register_app_id(std::string_view app_id, std::string_view display_name,
                       std::wstring_view icon_path) {
  RegistryStore store;
  std::string path = "Software\\Classes\\AppUserModelId\\";
  path += app_id;
  auto key = store.create_key(registry::Root::current_user, path, registry::Access::write);
  if (!key) return key.error();
  if (auto s = (*key)->set_value("DisplayName", {registry::ValueType::text, std::string(display_name)});
      !s) {
    return s;
  }
  if (icon_path.empty()) return {};
  return (*key)->set_value("IconUri", {registry::ValueType::text, to_utf8(icon_path)});
}

Status set_process_app_id(std::string_view app_id) {
  const auto wide = to_wide(app_id);
  if (!wide) return failure(winrt::system_message(E_INVALIDARG), ErrorKind::invalid_argument);
  if (const HRESULT hr = SetCurrentProcessExplicitAppUserModelID(wide->c_str()); FAILED(hr)) {
    return hresult_error(hr);
  }
  return {};
}

WindowsVersion windows_version() {
  // Declared only in the driver kit's headers; looked up at run time.
  using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return {};
  const auto get_version = reinterpret_cast<GetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!get_version) return {};
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return {};
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

}  // namespace norvo::win
