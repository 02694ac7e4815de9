// One reference to a COM object, released exactly once. `Iids` says where an interface's
// IID comes from (`Iids::of<I>()`): each family of declarations has its own way.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace norvo::win {

template <typename T, typename Iids>
class BasicComPtr {
 public:
  BasicComPtr() = default;
  BasicComPtr(std::nullptr_t) {}  // NOLINT: implicit by design
  // Takes over a reference the caller already holds.
  static BasicComPtr adopt(T* p) {
    BasicComPtr out;
    out.p_ = p;
    return out;
  }
  // Adds a reference of its own.
  static BasicComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  BasicComPtr(const BasicComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  BasicComPtr(BasicComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  BasicComPtr& operator=(BasicComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~BasicComPtr() { reset(); }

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

  // The object's interface U into `out`; the HRESULT of the question.
  template <typename U>
  HRESULT query(BasicComPtr<U, Iids>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(Iids::template of<U>(), out.put_void());
  }
  // The object's interface U, or nothing when it has none.
  template <typename U>
  BasicComPtr<U, Iids> query() const {
    BasicComPtr<U, Iids> out;
    if (FAILED(query(out))) return nullptr;
    return out;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace norvo::win
