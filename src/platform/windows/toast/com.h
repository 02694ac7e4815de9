// Owners for the COM references and HSTRINGs of the toast code, the base of our own COM
// objects over its declarations, and the system's text for an HRESULT. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>

#include "com_object.h"
#include "com_ptr.h"
#include "core/result.h"
#include "toast/winrt_abi.h"

namespace norvo::win::winrt {

struct Iids {
  template <typename I>
  static constexpr const GUID& of() {
    return iid_of<I>();
  }
  // Whether interface I, or IInspectable or IUnknown below it, is the one asked for.
  template <typename I>
  static bool answers(REFIID riid) {
    return IsEqualIID(riid, iid_of<I>()) || IsEqualIID(riid, kIidIUnknown) ||
           (std::is_base_of_v<IInspectable, I> && IsEqualIID(riid, kIidIInspectable));
  }
};
template <typename T>
using ComPtr = win::BasicComPtr<T, Iids>;
// An object of ours answering for the interfaces listed.
template <typename Derived, typename... Interfaces>
using ComObject = win::ComObjectBase<Derived, Iids, Interfaces...>;

// An HSTRING we made or were handed, deleted exactly once.
class HString {
 public:
  HString() = default;
  HString(HString&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  HString& operator=(HString&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() { reset(); }

  // A copy of `text`; nullopt when the system has no memory for it.
  static std::optional<HString> make(std::wstring_view text) {
    HString out;
    if (FAILED(WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), out.put()))) {
      return std::nullopt;
    }
    return out;
  }
  HSTRING get() const { return h_; }
  HSTRING* put() {
    reset();
    return &h_;
  }
  std::wstring_view view() const {
    UINT32 length = 0;
    const wchar_t* buffer = WindowsGetStringRawBuffer(h_, &length);
    return buffer ? std::wstring_view(buffer, length) : std::wstring_view();
  }
  void reset() {
    if (h_) WindowsDeleteString(std::exchange(h_, nullptr));
  }

 private:
  HSTRING h_ = nullptr;
};

// An HSTRING from UTF-8; an error for text that is not UTF-8.
Result<HString> to_hstring(std::string_view utf8);

// The system's message text for `hr`, in the user's language, as UTF-8 (its trailing line
// break kept; the core's error line drops it). Codes without a text give "HRESULT 0x…".
std::string system_message(HRESULT hr);

}  // namespace norvo::win::winrt
