#pragma once
// Both bridge transports of one WebView2 web view, answered through the core: web messages from
// the top document and from each frame, and requests for the shell's own addresses
// (http://<ipc scheme>.localhost/ and the content scheme's http(s)://<scheme>.localhost/),
// none of which may go on to the network. And the bridge script with the WebView2 carrier.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casement/result.hpp"
#include "platform.hpp"
#include "transport/custom_scheme.hpp"
#include "win32/handles.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

// The bridge script for every document, the carrier in the page's world with it.
// `filters_every_frame`: the runtime's filter takes the requests of frames of every origin
// (ICoreWebView2_22), so that the custom scheme may be used from any of them.
std::string bridge_script(const platform::WebviewSpec& desc, bool filters_every_frame);

class WebviewBridge {
 public:
  // Calls go to `host` as the calls of `desc.label` in the window `window_label`.
  WebviewBridge(const platform::WebviewSpec& desc, std::string window_label, platform::Host& host);
  ~WebviewBridge();
  WebviewBridge(const WebviewBridge&) = delete;
  WebviewBridge& operator=(const WebviewBridge&) = delete;

  // A new environment, whose answers the bridge makes. Fails when the runtime cannot make the
  // answer for a request nothing else can answer: the web view is not usable then.
  HRESULT use_environment(wv2::ICoreWebView2Environment* environment);
  // Registers both transports on the environment's web view (again after it was replaced).
  Result<void> attach(wv2::ICoreWebView2* webview);
  // Takes the handlers off the engine's objects and lets go of them and of the environment.
  void release();
  // The top-level document changed (the web view's ContentLoading): calls from here on are
  // the new document's, and nothing addressed to the old one is delivered.
  void new_top_document();
  const platform::DocumentId& top_document() const { return top_document_; }
  // Whether the attached web view's filter takes the requests of every frame.
  bool filters_every_frame() const;
  // Whether a request's address is at one of the shell's own hosts, in any of the forms an
  // address can take (a port, a user name, letter case, the root's trailing dot).
  bool is_shell_address(std::string_view uri) const;

 private:
  void detach();
  Result<void> add_shell_filters();
  // The shell's own hosts (`<ipc scheme>.localhost`, `<content scheme>.localhost`).
  std::vector<std::string> shell_hosts() const;
  bool is_shell_host(std::string host) const;
  // The caller of a web message, from its document's address as the engine reports it.
  std::string message_caller(std::string_view address) const;
  HRESULT on_resource_requested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  // A web message from a document; `from_frame` tells which handler the engine raised.
  // `post` answers on the same object the message came from.
  HRESULT on_web_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args, bool from_frame,
                         const platform::DocumentId& document,
                         const std::function<HRESULT(LPCWSTR)>& post);
  HRESULT on_frame_created(wv2::ICoreWebView2FrameCreatedEventArgs* args);
  void forget_frame(std::uint64_t id);
  Result<transport::HttpRequest> read_request(wv2::ICoreWebView2WebResourceRequest* request);
  Result<ComPtr<wv2::ICoreWebView2WebResourceResponse>> make_response(
      const transport::HttpResponse& answer);

  std::string webview_label_;
  std::string window_label_;
  std::string ipc_scheme_;
  std::string content_scheme_;
  platform::Host* host_ = nullptr;
  transport::SchemeEndpoint endpoint_;

  ComPtr<wv2::ICoreWebView2Environment> environment_;
  // Made with the environment, for an intercepted request that nothing else can answer: no
  // request for the shell's addresses may go on to the network unanswered.
  ComPtr<wv2::ICoreWebView2WebResourceResponse> prepared_error_;

  // The frames the engine reported, each with the two handlers registered on it.
  struct FrameLink {
    std::uint64_t id = 0;
    // One identity for the frame's whole life: its documents are not told apart yet.
    platform::DocumentId document;
    ComPtr<wv2::ICoreWebView2Frame2> frame;
    wv2::EventRegistrationToken message{};
    wv2::EventRegistrationToken destroyed{};
  };
  // What attach() registered, on which web view.
  ComPtr<wv2::ICoreWebView2> webview_;
  ComPtr<wv2::ICoreWebView2_4> webview4_;
  std::optional<wv2::EventRegistrationToken> resource_, message_, frame_created_;
  std::vector<FrameLink> frames_;
  // A new identity per top-level document; custom-scheme calls carry none, so nothing is
  // addressed to them.
  platform::DocumentId top_document_;
  std::uint64_t next_frame_ = 0;
  // The engine may still raise a handler after it was taken off; it finds this false then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace casement::win32
