#pragma once
// Owning wrappers for the Win32 and COM handles of the backend: each frees its handle
// exactly once, with the function the handle's kind needs.
#include <windows.h>

#include <unknwn.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace casement::win32 {

template <class Handle, auto Free>
struct HandleDeleter {
  void operator()(Handle handle) const { Free(handle); }
};

template <class Handle, auto Free>
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<Handle>, HandleDeleter<Handle, Free>>;

using UniqueWindow = UniqueHandle<HWND, ::DestroyWindow>;
using UniqueMenu = UniqueHandle<HMENU, ::DestroyMenu>;
using UniqueIcon = UniqueHandle<HICON, ::DestroyIcon>;
using UniqueAccelerators = UniqueHandle<HACCEL, ::DestroyAcceleratorTable>;
using UniqueBitmap = UniqueHandle<HBITMAP, ::DeleteObject>;
using UniqueDc = UniqueHandle<HDC, ::DeleteDC>;
using UniqueModule = UniqueHandle<HMODULE, ::FreeLibrary>;

// A reference to a COM object: released once, when the holder goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns (as COM out-parameters hand them).
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: drops the current reference and lets the callee fill in a new one.
  T** put() {
    reset();
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

// COM for the calling thread, apartment-threaded as the web engine requires; undone on
// the same thread when the holder goes.
class ComApartment {
 public:
  ComApartment() = default;
  explicit ComApartment(bool initialised) : initialised_(initialised) {}
  ComApartment(ComApartment&& other) noexcept
      : initialised_(std::exchange(other.initialised_, false)) {}
  ComApartment& operator=(ComApartment&& other) noexcept {
    std::swap(initialised_, other.initialised_);
    return *this;
  }
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_ = false;
};

}  // namespace casement::win32
