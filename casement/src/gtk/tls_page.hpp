#pragma once
// A page whose certificate the engine does not accept: the shell shows a page of its own
// that names the host and what is wrong with the certificate, and offers no way past it.
// A CRM has no reason to be reached through a bad certificate, and an exception would
// send the user's sign-in to whoever stands between them and the server.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gtk/error_page.hpp"

namespace casement::gtk {

// What the page says of a certificate the engine refused.
struct RefusedCertificate {
  std::string address;  // the page's address
  std::string host;     // its host, as the address names it
  GTlsCertificateFlags problems = GTlsCertificateFlags(0);
  std::string made_for;     // the names it is for (its DNS names, else its subject), if known
  std::string issuer;       // who issued it, if known
  std::string valid_from;   // its dates as the page shows them, if known
  std::string valid_until;
};

ErrorPageText certificate_page(const RefusedCertificate& refused);

// A profile never loads a page through a certificate it does not accept.
void refuse_bad_certificates(WebKitWebContext* context);

// The view shows certificate_page's page in place of the engine's text for a refused
// certificate.
void watch_certificate_errors(WebKitWebView* view);

}  // namespace casement::gtk
