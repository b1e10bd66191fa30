// The backend's own texts without a display: the languages spell checking takes from the
// user's locale, the certificate page's words for each problem, and the error page, which
// shows whatever it is given as text and never as markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk/error_page.hpp"
#include "gtk/spelling.hpp"
#include "gtk/tls_page.hpp"

namespace casement::gtk {
namespace {

using Names = std::vector<std::string>;

// Codesets and modifiers are stripped, hyphens become underscores, and each name keeps only an
// installed dictionary, once; a bare language takes a region named elsewhere in the list, else its
// own country, else any installed one, and no match at all gives en_US.
TEST(SpellingLanguages, FromTheUsersLanguageNamesWithADictionary) {
  const Names installed = {"de_AT", "de_CH", "de_DE", "en_AU", "en_GB", "en_US", "fr_FR", "pt_BR"};
  struct Case {
    const char* what;
    Names names;  // as g_get_language_names gives them
    Names expected;
  };
  const Case cases[] = {
      {"a plain locale", {"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}},
      {"a region of its own", {"en_GB.UTF-8", "en_GB", "en", "C"}, {"en_GB"}},
      {"two languages, one dictionary each", {"de_DE.UTF-8", "de_DE", "de", "en_US", "en", "C"},
       {"de_DE", "en_US"}},
      {"a modifier and a codeset", {"de_AT.ISO-8859-15@euro", "de_AT@euro", "de_AT", "de", "C"},
       {"de_AT"}},
      {"a bare language: a region the names mention, else one installed",
       {"pt_PT.UTF-8", "pt_PT", "pt", "de_CH", "de", "C"},
       {"pt_BR", "de_CH"}},
      {"a bare language takes its own country", {"de", "C"}, {"de_DE"}},
      {"English alone is American English", {"en", "C"}, {"en_US"}},
      {"no dictionary for any of them", {"it_IT.UTF-8", "it_IT", "it", "C"}, {"en_US"}},
      {"only C", {"C"}, {"en_US"}},
      {"a tag with a hyphen", {"fr-FR"}, {"fr_FR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(spelling_languages(c.names, installed), c.expected);
  }
  // Even with no dictionaries installed the answer is en_US.
  EXPECT_EQ(spelling_languages({"en_US.UTF-8", "en_US", "en"}, {}), Names{"en_US"});
}

// The same certificate record each time, differing only in its problems; its host, dates and other
// name are what the expected texts quote.
RefusedCertificate refused(GTlsCertificateFlags problems) {
  RefusedCertificate r;
  r.address = "https://app.veskora.com/candidates";
  r.host = "app.veskora.com";
  r.problems = problems;
  r.made_for = "portal.example.net";
  r.issuer = "CN=Example Authority";
  r.valid_from = "1 January 2020";
  r.valid_until = "1 February 2020";
  return r;
}

// Title, paragraphs and details in one string, so a single search covers the whole page; the
// action is not included.
std::string all_text(const ErrorPageText& page) {
  std::string text = page.title;
  for (const auto& p : page.paragraphs) text += "\n" + p;
  for (const auto& d : page.details) text += "\n" + d;
  return text;
}

// Each flag adds its own sentence and detail, words of flags not set must be absent, and two flags
// share one sentence with the wrong site named first.
TEST(CertificatePage, NamesTheHostAndEachProblem) {
  struct Case {
    GTlsCertificateFlags problems;
    std::vector<const char*> says;
    std::vector<const char*> never;
  };
  const Case cases[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA,
       {"not issued by an authority that this computer trusts", "not trusted (unknown issuer)"},
       {"expired", "another site", "date and time"}},
      {GTlsCertificateFlags(G_TLS_CERTIFICATE_EXPIRED),
       {"has expired (it was valid until 1 February 2020)", "date and time of this computer"},
       {"another site", "authority that this computer"}},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED,
       {"is not valid yet (it is valid from 1 January 2020)", "date and time"},
       {"expired"}},
      {G_TLS_CERTIFICATE_BAD_IDENTITY,
       {"was made for another site (portal.example.net)", "made for another host"},
       {"expired", "date and time"}},
      {G_TLS_CERTIFICATE_REVOKED, {"withdrawn by the authority that issued it"}, {"expired"}},
      {G_TLS_CERTIFICATE_INSECURE, {"too weak to be trusted"}, {"expired"}},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, {"could not be checked"}, {"expired", "another site"}},
      {GTlsCertificateFlags(G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY),
       {"was made for another site (portal.example.net), and was not issued by an authority"},
       {"expired"}},
  };
  for (const Case& c : cases) {
    // The flags are printed as a number to tell which case failed.
    SCOPED_TRACE(testing::Message() << "problems " << static_cast<int>(c.problems));
    const ErrorPageText page = certificate_page(refused(c.problems));
    const std::string text = all_text(page);
    EXPECT_EQ(page.title, "The connection to app.veskora.com is not secure");
    for (const char* words : c.says) EXPECT_NE(text.find(words), std::string::npos) << words;
    for (const char* words : c.never) EXPECT_EQ(text.find(words), std::string::npos) << words;
    EXPECT_NE(text.find("Address: https://app.veskora.com/candidates"), std::string::npos);
    EXPECT_NE(text.find("contact your IT support"), std::string::npos);
    // Trying again is the page's one action; there is no way past it.
    ASSERT_TRUE(page.action.has_value());
    // The button goes back to the refused address itself.
    EXPECT_EQ(page.action->label, "Try again");
    EXPECT_EQ(page.action->address, "https://app.veskora.com/candidates");
  }
}

// <, >, &, " and ' become entities in the title, the paragraphs, the details and inside the link's
// href.
TEST(ErrorPage, EveryTextIsEscaped) {
  ErrorPageText page;
  page.title = "<script>alert(1)</script> & co";
  page.paragraphs = {"a \"quoted\" 'word' <b>bold</b>"};
  page.details = {"Address: https://x.example/<img src=x onerror=alert(1)>"};
  page.action = ErrorPageAction{"Try <i>again</i>", "https://x.example/\"><script>alert(2)</script>"};
  const std::string html = error_page_html(page);
  for (const char* markup : {"<script>alert", "<b>bold", "<img", "<i>again", "\"><script"})
    EXPECT_EQ(html.find(markup), std::string::npos) << markup;
  EXPECT_NE(html.find("<title>&lt;script&gt;alert(1)&lt;/script&gt; &amp; co</title>"),
            std::string::npos);
  EXPECT_NE(html.find("a &quot;quoted&quot; &#39;word&#39; &lt;b&gt;bold&lt;/b&gt;"),
            std::string::npos);
  EXPECT_NE(html.find("href=\"https://x.example/&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;\""),
            std::string::npos);
  // The page runs no script and loads nothing of its own.
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
}

// Only a web address gets the action element; javascript:, file:, data: and empty addresses give
// none.
TEST(ErrorPage, OnlyAWebAddressBecomesTheButton) {
  for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", ""}) {
    SCOPED_TRACE(address);
    ErrorPageText page;
    page.title = "Title";
    page.action = ErrorPageAction{"Try again", address};
    EXPECT_EQ(error_page_html(page).find("class=\"action\""), std::string::npos);
  }
  ErrorPageText page;
  page.title = "Title";
  page.action = ErrorPageAction{"Try again", "HTTPS://app.veskora.com/"};
  // The scheme is recognised in upper case and kept as given.
  EXPECT_NE(error_page_html(page).find("href=\"HTTPS://app.veskora.com/\""), std::string::npos);
}

}  // namespace
}  // namespace casement::gtk
