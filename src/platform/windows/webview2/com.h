// Owners for COM references and CoTaskMem strings, the base of our own COM objects over these
// declarations, and handler objects made from lambdas. Nothing here lets an exception reach
// COM.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "abi.h"
#include "com_object.h"
#include "com_ptr.h"

namespace norvo::win::webview2 {

struct Iids {
  template <typename I>
  static constexpr const GUID& of() {
    return Abi<I>::iid;
  }
  // Whether interface I (or one of its bases) is the one asked for.
  template <typename I>
  static bool answers(REFIID riid) {
    if (IsEqualIID(riid, Abi<I>::iid)) return true;
    if constexpr (std::is_same_v<I, IUnknown>) {
      return false;
    } else {
      return answers<typename Abi<I>::base>(riid);
    }
  }
};
template <typename T>
using ComPtr = win::BasicComPtr<T, Iids>;

// A string allocated with CoTaskMemAlloc, freed with CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(p_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(p_, nullptr));
    return &p_;
  }
  std::wstring_view view() const { return p_ ? std::wstring_view(p_) : std::wstring_view(); }

 private:
  LPWSTR p_ = nullptr;
};

// A CoTaskMem copy for an out-parameter (the receiver frees it); E_OUTOFMEMORY when none.
inline HRESULT co_task_copy(std::wstring_view text, LPWSTR* out) noexcept {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::char_traits<wchar_t>::copy(*out, text.data(), text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// An object implementing interface I through Impl (I itself, or Unimplemented<I>).
template <typename Derived, typename I, typename Impl = I>
using ComObject = win::ComObjectBase<Derived, Iids, Implements<I, Impl>>;

namespace detail {
template <typename I, typename Method>
class Callback;
template <typename I, typename... A>
class Callback<I, HRESULT (I::*)(A...)> final : public ComObject<Callback<I, HRESULT (I::*)(A...)>, I> {
 public:
  explicit Callback(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... args) noexcept override {
    try {
      return fn_(args...);
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<HRESULT(A...)> fn_;
};
}  // namespace detail

// A handler object (an interface whose one method is Invoke) that calls `fn`.
template <typename I, typename Fn>
ComPtr<I> callback(Fn&& fn) {
  using Object = detail::Callback<I, decltype(&I::Invoke)>;
  return Object::make(std::forward<Fn>(fn));
}

}  // namespace norvo::win::webview2
