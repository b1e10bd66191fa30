#pragma once
// Permission prompts: a page's request for the location, the camera, the microphone (or
// both), what is on the clipboard, or to show notifications is asked in a prompt over the
// page that names the origin and what it asks, with Allow and Block. The answer is kept
// per origin and kind in the profile (site_choices.hpp) and not asked again: a page that
// asks after Block is denied at once. Closing the prompt, or the page going, answers this
// request with a refusal and keeps nothing, so the page is asked again next time.
//
// The origin is the engine's committed origin of the view's top document: WebKitGTK
// reports no origin with any permission request (the state queries of the Permissions
// API name the top document's as well). A frame of another origin gets to ask only
// where the page delegates the feature to it (`allow="camera"` ...), as the engine keeps
// the Permissions Policy; then the page that delegated it is named and answers for it.
#include <webkit2/webkit2.h>

#include <string_view>

namespace casement::gtk {

// Answers the view's permission requests and permission state queries, and shows its
// pages' notifications (see notifications.cpp).
void watch_permissions(WebKitWebView* view);

// Tells the engine, when it asks, which origins may show notifications and which may not,
// so that Notification.permission reads the kept answer after a restart.
void watch_notification_permissions(WebKitWebContext* context);

// The kinds kept, as they are named in the profile's file and by the Permissions API.
namespace permission_kind {
constexpr std::string_view kGeolocation = "geolocation";
constexpr std::string_view kCamera = "camera";
constexpr std::string_view kMicrophone = "microphone";
constexpr std::string_view kClipboardRead = "clipboard-read";
constexpr std::string_view kNotifications = "notifications";
}  // namespace permission_kind

}  // namespace casement::gtk
