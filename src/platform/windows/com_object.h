// The base of our own COM objects: one atomic reference count, and QueryInterface over the
// interfaces the object lists. Nothing here throws into COM.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <utility>

#include "com_ptr.h"

namespace norvo::win {

// An entry of an object's interface list where the object answers for I through Impl, a
// class deriving from I that fills in some of its methods (stubs, say). A plain interface
// in the list stands for Implements<I, I>.
template <typename I, typename Impl = I>
struct Implements {};

namespace detail {
template <typename Entry>
struct ComEntry {
  using Interface = Entry;
  using Base = Entry;
};
template <typename I, typename Impl>
struct ComEntry<Implements<I, Impl>> {
  using Interface = I;
  using Base = Impl;
};
template <typename First, typename...>
struct FirstOf {
  using type = First;
};
}  // namespace detail

// Each family of declarations names its own ComObject over this with its Iids.
//
// Derived is the final class; it is deleted as itself, so no destructor is virtual. Iids is
// the family of declarations the interfaces come from: `Iids::of<I>()` is the IID of I, and
// `Iids::answers<I>(riid)` whether riid names I or an interface I derives from. Asked for the
// IUnknown, the object answers with its first interface. A Derived that answers further IIDs
// itself (an aggregated object's) declares a public
// `HRESULT query_other(REFIID riid, void** out) noexcept`.
template <typename Derived, typename Iids, typename... Entries>
class ComObjectBase : public detail::ComEntry<Entries>::Base... {
 public:
  using Primary = typename detail::ComEntry<typename detail::FirstOf<Entries...>::type>::Interface;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) noexcept override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(find<typename detail::ComEntry<Entries>::Interface>(riid, out) || ...)) {
      return static_cast<Derived*>(this)->query_other(riid, out);
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

  // A new object, held by the one reference returned.
  template <typename... A>
  static BasicComPtr<Primary, Iids> make(A&&... args) {
    return BasicComPtr<Primary, Iids>::adopt(static_cast<Primary*>(new Derived(std::forward<A>(args)...)));
  }

  HRESULT query_other(REFIID, void**) noexcept { return E_NOINTERFACE; }

 protected:
  ComObjectBase() = default;
  ~ComObjectBase() = default;

 private:
  template <typename I>
  bool find(REFIID riid, void** out) noexcept {
    if (!Iids::template answers<I>(riid)) return false;
    *out = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> refs_{1};
};

}  // namespace norvo::win
