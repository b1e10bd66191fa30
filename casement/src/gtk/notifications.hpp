#pragma once
// A page's notifications (`new Notification(...)`, once the user allowed them): the
// engine shows them through the desktop's notification service
// (org.freedesktop.Notifications), and hands a click on one to the page's onclick; the
// shell adds what a desktop program does on such a click: its window comes to the front.
#include <webkit2/webkit2.h>

namespace casement::gtk {

void watch_notifications(WebKitWebView* view);

}  // namespace casement::gtk
