#pragma once
// The COM objects the backend implements itself for the WebView2 runtime: IUnknown with a real
// reference count, and completion and event handlers that run a function.
#include <windows.h>

#include <atomic>
#include <functional>
#include <new>
#include <utility>

#include "win32/handles.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

// QueryInterface answers IUnknown and the one interface.
template <class I>
class Implements : public I {
 public:
  Implements() = default;
  Implements(const Implements&) = delete;
  Implements& operator=(const Implements&) = delete;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, wv2::iid_of<I>())) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Implements() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// A completion or event handler that runs a function. Nothing thrown inside it reaches the
// engine.
template <class I, class... A>
class Handler final : public Implements<I> {
 public:
  explicit Handler(std::function<HRESULT(A...)> body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
    try {
      return body_(args...);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::function<HRESULT(A...)> body_;
};

using EnvironmentCompleted =
    Handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
            wv2::ICoreWebView2Environment*>;

template <class H, class F>
ComPtr<H> make_handler(F&& body) {
  return ComPtr<H>::adopt(new H(std::forward<F>(body)));
}

}  // namespace casement::win32
