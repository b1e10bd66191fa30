// The shell's page for a certificate the engine refused.
#include "gtk/tls_page.hpp"

#include <vector>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

// Puts `between` between the parts and `last` before the final one, so {"a", "b", "c"} with ", "
// and ", and " gives "a, b, and c", and two parts give "a, and b"; no parts give an empty string.
std::string join(const std::vector<std::string>& parts, const char* between, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? last : between;
    out += parts[i];
  }
  return out;
}

// No date gives an empty string. Otherwise the date is shown in local time, or as given if the
// conversion fails, as the day without a leading zero, the full month name and the year.
std::string format_date(GDateTime* when) {
  if (!when) return {};
  CPtr<GDateTime, g_date_time_unref> local(g_date_time_to_local(when));
  GCharPtr text(g_date_time_format(local ? local.get() : when, "%-d %B %Y"));
  return text ? text.get() : "";
}

// The whole address stands in for the host when it does not parse or names an empty host, so the
// page always has something to name.
std::string host_of(const char* address) {
  GError* raw = nullptr;
  CPtr<GUri, g_uri_unref> uri(g_uri_parse(address, G_URI_FLAGS_NONE, &raw));
  GErrorPtr error(raw);
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  return host && *host ? host : address;
}

// The names a certificate is for: its DNS names, else its subject.
std::string names_of(GTlsCertificate* certificate) {
  // The DNS names come as byte buffers without a terminating null, so each string is built from
  // its size. Empty entries are skipped. The array belongs to the caller and is released once
  // read.
  std::vector<std::string> names;
  if (GPtrArray* dns = g_tls_certificate_get_dns_names(certificate)) {
    for (guint i = 0; i < dns->len; ++i) {
      gsize size = 0;
      auto* data = static_cast<const char*>(
          g_bytes_get_data(static_cast<GBytes*>(g_ptr_array_index(dns, i)), &size));
      if (data && size) names.emplace_back(data, size);
    }
    g_ptr_array_unref(dns);
  }
  // With the DNS names known, the subject name is not consulted.
  if (!names.empty()) return join(names, ", ", ", ");
  GCharPtr subject(g_tls_certificate_get_subject_name(certificate));
  return subject ? subject.get() : "";
}

// Without a certificate, the page is built from the address, host and problem flags alone, and the
// optional fields stay empty.
gboolean on_tls_error(WebKitWebView* view, const char* address, GTlsCertificate* certificate,
                      GTlsCertificateFlags problems, gpointer) {
  return shielded(FALSE, [&]() -> gboolean {
    RefusedCertificate refused;
    refused.address = address ? address : "";
    refused.host = host_of(refused.address.c_str());
    refused.problems = problems;
    if (certificate) {
      refused.made_for = names_of(certificate);
      GCharPtr issuer(g_tls_certificate_get_issuer_name(certificate));
      if (issuer) refused.issuer = issuer.get();
      // The validity getters hand back their own reference to each date, which these pointers
      // release.
      CPtr<GDateTime, g_date_time_unref> from(g_tls_certificate_get_not_valid_before(certificate));
      CPtr<GDateTime, g_date_time_unref> until(g_tls_certificate_get_not_valid_after(certificate));
      refused.valid_from = format_date(from.get());
      refused.valid_until = format_date(until.get());
    }
    show_error_page(view, certificate_page(refused), refused.address);
    // TRUE stops the engine from showing its own failure text after the shell's page.
    return TRUE;  // no other text for it
  });
}

}  // namespace

// Each problem flag that is set adds a phrase for the sentence and a short name for the details,
// always in this order. For EXPIRED together with UNKNOWN_CA, the sentence reads "… has expired
// (it was valid until …), and was not issued by an authority that this computer trusts."
ErrorPageText certificate_page(const RefusedCertificate& r) {
  const auto has = [&](GTlsCertificateFlags flag) { return (r.problems & flag) != 0; };
  std::vector<std::string> what;
  std::vector<std::string> short_names;
  if (has(G_TLS_CERTIFICATE_BAD_IDENTITY)) {
    what.push_back(r.made_for.empty() ? "was made for another site"
                                      : "was made for another site (" + r.made_for + ")");
    short_names.emplace_back("made for another host");
  }
  if (has(G_TLS_CERTIFICATE_EXPIRED)) {
    what.push_back(r.valid_until.empty() ? "has expired"
                                         : "has expired (it was valid until " + r.valid_until + ")");
    short_names.emplace_back("expired");
  }
  if (has(G_TLS_CERTIFICATE_NOT_ACTIVATED)) {
    what.push_back(r.valid_from.empty() ? "is not valid yet"
                                        : "is not valid yet (it is valid from " + r.valid_from + ")");
    short_names.emplace_back("not valid yet");
  }
  if (has(G_TLS_CERTIFICATE_REVOKED)) {
    what.emplace_back("has been withdrawn by the authority that issued it");
    short_names.emplace_back("revoked");
  }
  if (has(G_TLS_CERTIFICATE_UNKNOWN_CA)) {
    what.emplace_back("was not issued by an authority that this computer trusts");
    short_names.emplace_back("not trusted (unknown issuer)");
  }
  if (has(G_TLS_CERTIFICATE_INSECURE)) {
    what.emplace_back("uses security that is too weak to be trusted");
    short_names.emplace_back("insecure algorithm");
  }
  // With no recognised flag set, the page still has a reason to give, so the sentence and the
  // details line are never empty.
  if (what.empty()) {
    what.emplace_back("could not be checked");
    short_names.emplace_back("could not be verified");
  }

  ErrorPageText page;
  page.title = "The connection to " + r.host + " is not secure";
  page.paragraphs.push_back("The security certificate of " + r.host + " " +
                            join(what, ", ", ", and ") +
                            ". So the page was not opened, and nothing was sent to it.");
  page.paragraphs.push_back(
      "A certificate proves that a site is the one it claims to be. Without a valid one, "
      "someone on your network could be posing as " +
      r.host + " to read what you type, such as your password.");
  std::string todo;
  // The clock advice is given only for the two problems that depend on the date.
  if (has(G_TLS_CERTIFICATE_EXPIRED) || has(G_TLS_CERTIFICATE_NOT_ACTIVATED))
    todo = "Check that the date and time of this computer are right. ";
  todo +=
      "If you are on a public or hotel Wi-Fi network, sign in to it in your web browser first, "
      "then try again. If it keeps happening, contact your IT support and tell them what "
      "this page says. There is no way to open the page until the certificate is fixed.";
  page.paragraphs.push_back(std::move(todo));
  page.details.push_back("Address: " + r.address);
  page.details.push_back("Certificate problem: " + join(short_names, ", ", ", "));
  if (!r.made_for.empty()) page.details.push_back("Certificate for: " + r.made_for);
  if (!r.issuer.empty()) page.details.push_back("Issued by: " + r.issuer);
  // The validity line appears only when both dates are known; a single date is shown only in the
  // sentence about it.
  if (!r.valid_from.empty() && !r.valid_until.empty())
    page.details.push_back("Valid from " + r.valid_from + " until " + r.valid_until);
  // The only action loads the same address again, which goes through the certificate check once
  // more.
  page.action = ErrorPageAction{"Try again", r.address};
  return page;
}

void refuse_bad_certificates(WebKitWebContext* context) {
  // The engine's default, said here: no exception is ever made for a host.
  webkit_website_data_manager_set_tls_errors_policy(
      webkit_web_context_get_website_data_manager(context), WEBKIT_TLS_ERRORS_POLICY_FAIL);
}

void watch_certificate_errors(WebKitWebView* view) {
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), nullptr);
}

}  // namespace casement::gtk
