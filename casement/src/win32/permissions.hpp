#pragma once
// The web view's permission requests. Notifications are asked in a prompt of the shell's own,
// naming the asking origin, with Allow and Block; the answer is kept in the profile, so the
// engine does not ask again. Every other kind (camera, microphone, location, clipboard...) is
// left to the engine's own prompt, untouched.
#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "casement/result.hpp"
#include "win32/com.hpp"
#include "win32/task_window.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

class PermissionPrompts {
 public:
  // `owner`: the window the prompt belongs to, whose title it bears.
  PermissionPrompts(HWND owner, TaskWindow& tasks) : owner_(owner), tasks_(tasks) {}
  ~PermissionPrompts();
  Result<void> attach(wv2::ICoreWebView2* webview);
  // Lets go of the web view; a request still waiting is answered as dismissed.
  void release();

  // The prompt's words for a request from `uri`.
  static std::wstring origin_text(const std::wstring& uri);

 private:
  struct Request {
    ComPtr<wv2::ICoreWebView2PermissionRequestedEventArgs> args;
    ComPtr<wv2::ICoreWebView2Deferral> deferral;
    std::wstring origin;
  };
  enum class Answer { Allow, Block, Dismissed };

  HRESULT on_requested(wv2::ICoreWebView2PermissionRequestedEventArgs* args);
  void show_next();
  Answer ask(const std::wstring& origin);
  static void answer(Request& request, Answer answer);

  HWND owner_;
  TaskWindow& tasks_;
  ComPtr<wv2::ICoreWebView2> webview_;
  wv2::EventRegistrationToken token_{};
  bool registered_ = false;
  std::deque<Request> waiting_;
  bool showing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace casement::win32
