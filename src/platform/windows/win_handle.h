// Small owners for the Win32 handles of the shell: each closes its handle exactly once.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace norvo::win {

// Owns one handle; Close is the function that frees it and Null the "no handle" value.
template <typename T, auto Close, T Null = T{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  T get() const { return handle_; }
  explicit operator bool() const { return handle_ != Null; }
  T release() { return std::exchange(handle_, Null); }
  void reset(T handle = Null) {
    if (handle_ != Null) Close(handle_);
    handle_ = handle;
  }
  // For out-parameters: frees the present handle and hands out the slot.
  T* put() {
    reset();
    return &handle_;
  }

 private:
  T handle_ = Null;
};

namespace detail {
inline void delete_gdi_object(HGDIOBJ object) { DeleteObject(object); }
inline void free_co_task_mem(PWSTR text) { CoTaskMemFree(text); }
inline void release_dc(HDC dc) { ReleaseDC(nullptr, dc); }
}  // namespace detail

using UniqueHkey = UniqueHandle<HKEY, &RegCloseKey>;
using UniqueKernelHandle = UniqueHandle<HANDLE, &CloseHandle>;  // null means none
using UniqueWindow = UniqueHandle<HWND, &DestroyWindow>;
using UniqueIcon = UniqueHandle<HICON, &DestroyIcon>;
using UniqueMenu = UniqueHandle<HMENU, &DestroyMenu>;
using UniqueGdiObject = UniqueHandle<HGDIOBJ, &detail::delete_gdi_object>;
using UniqueCoTaskString = UniqueHandle<PWSTR, &detail::free_co_task_mem>;
using UniqueScreenDc = UniqueHandle<HDC, &detail::release_dc>;  // from GetDC(nullptr)

}  // namespace norvo::win
