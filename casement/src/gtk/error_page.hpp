#pragma once
// The shell's own pages for a page that could not be shown (a certificate the shell will
// not accept, a server it cannot reach): one look for all of them, plain words in place of
// the engine's one-line error text, and every text escaped.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement::gtk {

// A button on the page: a link to `address`, which loads it again from the start.
struct ErrorPageAction {
  std::string label;    // "Try again"
  std::string address;  // usually the address that failed
};

// What the page says. All of it is plain text: the page escapes it.
struct ErrorPageText {
  std::string title;                    // the headline, and the document's title
  std::vector<std::string> paragraphs;  // what happened and what to do, one entry each
  // Small print for whoever helps the user (IT): the address, the engine's own words.
  std::vector<std::string> details;
  std::optional<ErrorPageAction> action;
};

// The whole document: self-contained (no script, no request of its own, a policy that
// allows neither), light and dark alike.
std::string error_page_html(const ErrorPageText& text);

// Shows the page in `view` in place of `failed_address`'s, which stays the view's address:
// the history keeps it, and a reload (F5) asks for it again.
void show_error_page(WebKitWebView* view, const ErrorPageText& text,
                     const std::string& failed_address);

// `text` with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

}  // namespace casement::gtk
