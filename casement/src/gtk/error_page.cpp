// The shell's own error pages: one document made from a title, paragraphs, small print and
// an optional button.
#include "gtk/error_page.hpp"

#include <glib.h>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

// No script and no request of the page's own: everything it shows is in the document.
constexpr const char* kHead = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width">
<meta name="color-scheme" content="light dark">
<style>
:root { color-scheme: light dark; --text: #1f2328; --muted: #59636e; --line: #d1d9e0;
        --accent: #0b57d0; --accent-text: #ffffff; --mark: #b3261e; --back: #f6f8fa; }
@media (prefers-color-scheme: dark) {
  :root { --text: #e6edf3; --muted: #9198a1; --line: #3d444d; --accent: #4493f8;
          --accent-text: #0d1117; --mark: #f2b8b5; --back: #151b23; }
}
html, body { margin: 0; height: 100%; background: var(--back); color: var(--text);
             font: 15px/1.5 system-ui, "Cantarell", "DejaVu Sans", sans-serif; }
main { box-sizing: border-box; max-width: 38rem; margin: 0 auto; padding: 12vh 2rem 2rem; }
.mark { width: 3rem; height: 3rem; border-radius: 50%; border: 3px solid var(--mark);
        color: var(--mark); font-weight: 700; font-size: 1.8rem; line-height: 3rem;
        text-align: center; margin-bottom: 1.25rem; }
h1 { font-size: 1.6rem; line-height: 1.25; font-weight: 600; margin: 0 0 1rem; }
p { margin: 0 0 0.85rem; }
.action { display: inline-block; margin-top: 0.75rem; padding: 0.5rem 1.25rem; border-radius: 6px;
          background: var(--accent); color: var(--accent-text); text-decoration: none;
          font-weight: 600; }
.action:focus-visible { outline: 3px solid var(--accent); outline-offset: 2px; }
.details { margin-top: 2rem; padding-top: 0.75rem; border-top: 1px solid var(--line);
           color: var(--muted); font-size: 0.85rem; overflow-wrap: anywhere; }
.details p { margin: 0 0 0.25rem; }
</style>
)HTML";

bool is_web_address(std::string_view address) {
  auto starts = [&](std::string_view prefix) {
    return address.size() > prefix.size() &&
           g_ascii_strncasecmp(address.data(), prefix.data(), prefix.size()) == 0;
  };
  return starts("https://") || starts("http://");
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string error_page_html(const ErrorPageText& text) {
  std::string html = kHead;
  html += "<title>" + html_escape(text.title) + "</title></head>\n<body><main>\n";
  html += "<div class=\"mark\" aria-hidden=\"true\">!</div>\n";
  html += "<h1>" + html_escape(text.title) + "</h1>\n";
  for (const std::string& paragraph : text.paragraphs)
    html += "<p>" + html_escape(paragraph) + "</p>\n";
  // Only a web address becomes a link: nothing else could be loaded again.
  if (text.action && is_web_address(text.action->address))
    html += "<a class=\"action\" href=\"" + html_escape(text.action->address) + "\">" +
            html_escape(text.action->label) + "</a>\n";
  if (!text.details.empty()) {
    html += "<div class=\"details\">\n";
    for (const std::string& line : text.details) html += "<p>" + html_escape(line) + "</p>\n";
    html += "</div>\n";
  }
  html += "</main></body></html>\n";
  return html;
}

void show_error_page(WebKitWebView* view, const ErrorPageText& text,
                     const std::string& failed_address) {
  const std::string html = error_page_html(text);
  // The content is given the failed address, so that the view's address, its history and
  // a reload are that address's; the document itself loads nothing.
  webkit_web_view_load_alternate_html(view, html.c_str(), failed_address.c_str(), nullptr);
}

}  // namespace casement::gtk
