#pragma once
// The COM glue of the backend's WebView2 code: IUnknown with a real reference count, completion
// and event handlers that run a function, strings the engine allocates and the caller frees, and
// the later interfaces of an engine object.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "casement/system.hpp"
#include "win32/handles.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

inline std::string hresult_text(HRESULT hr) {
  return win32_error_text(static_cast<unsigned long>(hr));
}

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

// A handler whose body runs only while its owner lives: the engine may raise a handler, or
// complete a call, after the object that registered it has gone. The owner holds `owner`, true
// until it goes; otherwise the handler answers S_OK and does nothing.
template <class H, class F>
ComPtr<H> make_guarded_handler(const std::shared_ptr<bool>& owner, F body) {
  return make_handler<H>(
      [alive = std::weak_ptr<bool>(owner), body = std::move(body)](auto... args) -> HRESULT {
        auto still = alive.lock();
        if (!still || !*still) return S_OK;
        return body(args...);
      });
}

// A later interface of an engine object, when the runtime has it.
template <class I, class From>
ComPtr<I> query(From* from) {
  I* out = nullptr;
  if (!from || FAILED(from->QueryInterface(wv2::iid_of<I>(), reinterpret_cast<void**>(&out))) ||
      !out)
    return {};
  return ComPtr<I>::adopt(out);
}

// A string the engine allocated for us.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::string utf8() const { return text_ ? narrow(text_) : std::string(); }
  std::size_t length() const { return text_ ? wcslen(text_) : 0; }

 private:
  LPWSTR text_ = nullptr;
};

// A string we hand the engine, which frees it.
inline HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

}  // namespace casement::win32
