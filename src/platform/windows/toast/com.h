// Owners for the COM references and HSTRINGs of the toast code, and the system's text for an
// HRESULT. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "toast/winrt_abi.h"

namespace norvo::win::winrt {

// One reference to a COM object, released exactly once.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT: implicit by design
  // Adds a reference of its own.
  static ComPtr share(T* p) {
    ComPtr out;
    out.p_ = p;
    if (p) p->AddRef();
    return out;
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  // The object's interface U; the HRESULT of the question when it has none.
  template <typename U>
  HRESULT query(ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid_of<U>(), out.put_void());
  }

 private:
  T* p_ = nullptr;
};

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
  static std::optional<HString> make(std::wstring_view text);
  HSTRING get() const { return h_; }
  HSTRING* put() {
    reset();
    return &h_;
  }
  std::wstring_view view() const;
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
