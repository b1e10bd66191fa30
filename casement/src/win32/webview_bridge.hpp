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

#include <nlohmann/json.hpp>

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
  // Whether the attached web view's filter takes the requests of every frame.
  bool filters_every_frame() const;
  // Whether a request's address is at one of the shell's own hosts, in any of the forms an
  // address can take (a port, a user name, letter case, the root's trailing dot).
  bool is_shell_address(std::string_view uri) const;
  // Hands a script to the document `document` in whichever frame shows it (Platform::deliver):
  // dropped when no frame of the web view shows it now, kept while a navigation of its frame
  // may still replace it, and dropped when one does.
  void deliver(const platform::DocumentId& document, const std::string& script);

 private:
  void detach();
  Result<void> add_shell_filters();
  // The shell's own hosts (`<ipc scheme>.localhost`, `<content scheme>.localhost`).
  std::vector<std::string> shell_hosts() const;
  bool is_shell_host(std::string host) const;
  // The caller of a web message, from its document's address as the engine reports it.
  std::string message_caller(std::string_view address) const;
  // One object of the engine that shows documents: the web view's top level, or a frame it
  // reported. It knows the document it shows now and what waits for a navigation of it.
  struct Channel;
  HRESULT on_resource_requested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  // A web message from the document `channel` shows; `from_frame` tells which handler the
  // engine raised.
  HRESULT on_web_message(Channel& channel, wv2::ICoreWebView2WebMessageReceivedEventArgs* args,
                         bool from_frame);
  // The carrier's first message: it is answered, to that document only, with the document's
  // token and, for a document of local origin, the run's key.
  void on_hello(Channel& channel, const nlohmann::json& hello, const std::string& address,
                bool from_frame);
  // The custom-scheme form of it, for a document the engine reports no frame object for.
  transport::HttpResponse hello_response(const transport::HttpRequest& request);
  // Navigation events of a channel's frame (or the top level).
  void navigation_starting(Channel& channel, std::uint64_t navigation);
  void content_loading(Channel& channel, std::uint64_t navigation);
  void navigation_completed(Channel& channel, std::uint64_t navigation);
  // The channel's document is gone; a new one (not greeted yet) takes its place.
  void end_document(Channel& channel);
  // Posts a message, or runs a script, in the document the channel shows: kept while a
  // navigation is under way (which may or may not bring a new document).
  void send(Channel& channel, bool script, std::wstring text);
  void send_now(Channel& channel, bool script, const std::wstring& text);
  Channel* channel_showing(std::string_view token);
  Result<void> listen_to_navigations(Channel& channel);
  HRESULT on_frame_created(wv2::ICoreWebView2FrameCreatedEventArgs* args);
  void forget_frame(std::uint64_t id);
  void forget_channel(Channel& channel);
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

  struct Channel {
    std::uint64_t id = 0;                        // 0: the top level
    ComPtr<wv2::ICoreWebView2Frame2> frame;      // none for the top level
    platform::DocumentId document;               // the document shown now
    // Its carrier said hello and was answered; what it said of its document then; whether
    // it was given the run's key.
    bool greeted = false, opaque = false, claims_frame = false, local = false;
    // Navigations past their NavigationStarting that have not yet brought a document or
    // ended, and what waits for them (answers and deliveries for `document`, in order).
    std::vector<std::uint64_t> navigations;
    std::vector<std::pair<bool, std::wstring>> held;
    std::optional<wv2::EventRegistrationToken> message, destroyed, starting, loading, completed;
  };
  // What attach() registered, on which web view.
  ComPtr<wv2::ICoreWebView2> webview_;
  ComPtr<wv2::ICoreWebView2_4> webview4_;
  std::optional<wv2::EventRegistrationToken> resource_, frame_created_, process_failed_;
  Channel top_;
  std::vector<std::unique_ptr<Channel>> frames_;
  std::string invoke_key_;
  // Documents are reported ended to the core while it lives; not from the destructor.
  bool report_ends_ = true;
  std::uint64_t next_frame_ = 0;
  // The engine may still raise a handler after it was taken off; it finds this false then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace casement::win32
