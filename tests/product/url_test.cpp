#include "casement/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace casement {
namespace {

struct ResolveCase {
  const char* reference;
  const char* expected;
};

// RFC 3986 sections 5.4.1 (normal) and 5.4.2 (abnormal), base "http://a/b/c/d;p?q".
const ResolveCase kRfcExamples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    // 5.4.2
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},  // strict parser: a scheme makes the reference absolute
};

TEST(UrlResolve, RfcExamples) {
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok()) << base.error().message;
  for (const auto& c : kRfcExamples) {
    SCOPED_TRACE(c.reference);
    auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->str(), c.expected);
    // The result must read back as itself, component by component.
    auto reparsed = Url::parse(resolved->str());
    ASSERT_TRUE(reparsed.ok()) << reparsed.error().message;
    EXPECT_EQ(reparsed->path(), resolved->path());
    EXPECT_EQ(reparsed->host(), resolved->host());
    EXPECT_EQ(reparsed->query(), resolved->query());
    EXPECT_EQ(reparsed->fragment(), resolved->fragment());
  }
}

TEST(UrlResolve, ComponentsOfResolvedUrls) {
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());

  auto network = base->resolve("//g");
  ASSERT_TRUE(network.ok());
  EXPECT_TRUE(network->has_authority());
  EXPECT_EQ(network->host(), "g");
  EXPECT_EQ(network->path(), "");
  EXPECT_FALSE(network->query().has_value());

  auto opaque = base->resolve("g:h");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->scheme(), "g");
  EXPECT_FALSE(opaque->has_authority());
  EXPECT_EQ(opaque->path(), "h");

  // An empty reference keeps the base query but drops the base fragment.
  auto with_fragment = Url::parse("http://a/b?q#f");
  ASSERT_TRUE(with_fragment.ok());
  auto same = with_fragment->resolve("");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->str(), "http://a/b?q");
}

TEST(UrlResolve, OtherBases) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;
  };
  const Case cases[] = {
      {"https://app.veskora.com/", "", "https://app.veskora.com/"},
      {"https://app.veskora.com/", "assets/app.js", "https://app.veskora.com/assets/app.js"},
      {"https://app.veskora.com/", "./a/../b?x=1", "https://app.veskora.com/b?x=1"},
      {"https://app.veskora.com/", "../../../etc", "https://app.veskora.com/etc"},
      {"https://app.veskora.com/", "?tab=2", "https://app.veskora.com/?tab=2"},
      {"https://app.veskora.com/", "#top", "https://app.veskora.com/#top"},
      {"https://app.veskora.com/", "//cdn.example/x", "https://cdn.example/x"},
      // An authority with an empty path merges as if the path were "/".
      {"http://a", "g", "http://a/g"},
      {"http://a?q", "", "http://a?q"},
      {"http://a:8080/x/y", "z", "http://a:8080/x/z"},
      {"http://u@a/x", "/y", "http://u@a/y"},
      // Bases without an authority.
      {"foo:a/b", "c", "foo:a/c"},
      // The section 5.2.4 algorithm leaves the "/" of the second "/../" behind.
      {"foo:a/b", "../../x", "foo:/x"},
      {"foo:a/b/c", "../x", "foo:a/x"},
      {"mailto:someone@example.com", "?subject=hi", "mailto:someone@example.com?subject=hi"},
      // An absolute reference still loses its dot segments and is lower-cased.
      {"http://a/", "HTTP://X.Example/a/./b/../c", "http://x.example/a/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base.ok()) << base.error().message;
    auto resolved = base->resolve(c.reference);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->str(), c.expected);
  }
}

TEST(UrlResolve, PathStartingWithTwoSlashesWithoutAuthorityStaysAPath) {
  auto base = Url::parse("foo:/a");
  ASSERT_TRUE(base.ok());
  auto resolved = base->resolve("/.//g");
  ASSERT_TRUE(resolved.ok());
  EXPECT_FALSE(resolved->has_authority());
  EXPECT_EQ(resolved->path(), "//g");
  // "foo://g" would read back with host "g".
  EXPECT_EQ(resolved->str(), "foo:/.//g");
  auto reparsed = Url::parse(resolved->str());
  ASSERT_TRUE(reparsed.ok());
  EXPECT_FALSE(reparsed->has_authority());
  EXPECT_EQ(*reparsed, *resolved);
}

TEST(UrlResolve, RejectsBadReferences) {
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  const std::pair<const char*, const char*> cases[] = {
      {"g h", "space (0x20) at offset 1"},
      {"g%2", "incomplete percent escape at offset 1"},
      {"g%zz", "malformed percent escape at offset 1"},
      // The first segment of a relative path may not contain ':'.
      {"1a:b", "scheme \"1a\""},
      {":b", "scheme is empty"},
      {"//a:99999/", "port \"99999\" is out of range"},
  };
  for (const auto& [reference, message] : cases) {
    SCOPED_TRACE(reference);
    auto resolved = base->resolve(reference);
    ASSERT_FALSE(resolved.ok()) << resolved->str();
    EXPECT_NE(resolved.error().message.find("invalid URL: "), std::string::npos)
        << resolved.error().message;
    EXPECT_NE(resolved.error().message.find(message), std::string::npos)
        << resolved.error().message;
  }
}

struct ParseCase {
  const char* text;
  const char* scheme;
  bool has_authority;
  const char* userinfo;
  const char* host;
  std::optional<std::uint16_t> port;
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  const char* str;
};

const ParseCase kParseCases[] = {
    {"https://app.veskora.com/", "https", true, "", "app.veskora.com", std::nullopt, "/",
     std::nullopt, std::nullopt, "https://app.veskora.com/"},
    {"HTTP://Example.COM:8080/Path?Q#F", "http", true, "", "example.com", 8080, "/Path", "Q", "F",
     "http://example.com:8080/Path?Q#F"},
    {"foo://example.com:8042/over/there?name=ferret#nose", "foo", true, "", "example.com", 8042,
     "/over/there", "name=ferret", "nose", "foo://example.com:8042/over/there?name=ferret#nose"},
    {"http://user:pw@h:0/", "http", true, "user:pw", "h", 0, "/", std::nullopt, std::nullopt,
     "http://user:pw@h:0/"},
    {"http://h:65535", "http", true, "", "h", 65535, "", std::nullopt, std::nullopt,
     "http://h:65535"},
    {"http://h:00080/", "http", true, "", "h", 80, "/", std::nullopt, std::nullopt, "http://h:80/"},
    // An empty port is allowed and means no port.
    {"http://h:/p", "http", true, "", "h", std::nullopt, "/p", std::nullopt, std::nullopt,
     "http://h/p"},
    {"http://[::1]:8080/", "http", true, "", "[::1]", 8080, "/", std::nullopt, std::nullopt,
     "http://[::1]:8080/"},
    {"ldap://[2001:DB8::7]/c=GB?objectClass?one", "ldap", true, "", "[2001:db8::7]", std::nullopt,
     "/c=GB", "objectClass?one", std::nullopt, "ldap://[2001:db8::7]/c=GB?objectClass?one"},
    {"http://[::ffff:192.0.2.1]:1/", "http", true, "", "[::ffff:192.0.2.1]", 1, "/", std::nullopt,
     std::nullopt, "http://[::ffff:192.0.2.1]:1/"},
    {"http://[v7.fe80::a+en1]/", "http", true, "", "[v7.fe80::a+en1]", std::nullopt, "/",
     std::nullopt, std::nullopt, "http://[v7.fe80::a+en1]/"},
    {"mailto:John.Doe@example.com", "mailto", false, "", "", std::nullopt, "John.Doe@example.com",
     std::nullopt, std::nullopt, "mailto:John.Doe@example.com"},
    {"urn:oasis:names:tc:opendocument:xmlns:container", "urn", false, "", "", std::nullopt,
     "oasis:names:tc:opendocument:xmlns:container", std::nullopt, std::nullopt,
     "urn:oasis:names:tc:opendocument:xmlns:container"},
    {"file:///etc/hosts", "file", true, "", "", std::nullopt, "/etc/hosts", std::nullopt,
     std::nullopt, "file:///etc/hosts"},
    {"about:blank", "about", false, "", "", std::nullopt, "blank", std::nullopt, std::nullopt,
     "about:blank"},
    {"x:", "x", false, "", "", std::nullopt, "", std::nullopt, std::nullopt, "x:"},
    // Empty query and fragment are kept distinct from absent ones.
    {"http://h?#", "http", true, "", "h", std::nullopt, "", "", "", "http://h?#"},
    // Nothing but scheme and host is normalised.
    {"http://a/%7Euser/./x/../%2f?A=%20#Frag", "http", true, "", "a", std::nullopt,
     "/%7Euser/./x/../%2f", "A=%20", "Frag", "http://a/%7Euser/./x/../%2f?A=%20#Frag"},
    {"Git+SSH://U%40x@Host.Example/r", "git+ssh", true, "U%40x", "host.example", std::nullopt, "/r",
     std::nullopt, std::nullopt, "git+ssh://U%40x@host.example/r"},
    // Web engines leave these unescaped in query and fragment.
    {"http://h/p?a={b}|[c]^#x#y", "http", true, "", "h", std::nullopt, "/p", "a={b}|[c]^", "x#y",
     "http://h/p?a={b}|[c]^#x#y"},
};

TEST(UrlParse, Components) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.text);
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->has_authority(), c.has_authority);
    EXPECT_EQ(url->userinfo(), c.userinfo);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->str(), c.str);
  }
}

TEST(UrlParse, Ipv6Literals) {
  const char* valid[] = {
      "::",
      "::1",
      "1::",
      "1:2:3:4:5:6:7:8",
      "1:2:3:4:5:6:7::",
      "::2:3:4:5:6:7:8",
      "1::2:3:4:5:6:7",
      "1:2:3:4:5:6:1.2.3.4",
      "::1.2.3.4",
      "1::255.255.255.255",
      "fe80::1",
      "ABCD:ef01::",
  };
  const char* invalid[] = {
      "",
      "1:2:3:4:5:6:7",
      "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7:8::",
      "::1:2:3:4:5:6:7:8",
      ":1::",
      "1:",
      "1::2:",
      ":::",
      "1:::2",
      "1::2::3",
      "12345::",
      "g::1",
      "1:2:3:4:5:6:7:1.2.3.4",
      "1.2.3.4",
      "::256.1.1.1",
      "::01.1.1.1",
      "::1.2.3",
      "::1.2.3.4.5",
      "::1.2.3.4:1",
      "fe80::1%25eth0",
      "v.x",
      "v1.",
      "vg.x",
  };
  for (const char* literal : valid) {
    SCOPED_TRACE(literal);
    auto url = Url::parse(std::string("http://[") + literal + "]/");
    EXPECT_TRUE(url.ok()) << url.error().message;
  }
  for (const char* literal : invalid) {
    SCOPED_TRACE(literal);
    auto url = Url::parse(std::string("http://[") + literal + "]/");
    ASSERT_FALSE(url.ok()) << url->str();
    EXPECT_NE(url.error().message.find("is not a valid IP literal"), std::string::npos)
        << url.error().message;
  }
}

TEST(UrlParse, Rejects) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "missing scheme"},
      {"//a/b", "missing scheme"},
      {"a/b:c", "missing scheme"},
      {"index.html", "missing scheme"},
      {"1http://a", "scheme \"1http\" must start with a letter"},
      {"ht_tp://a", "scheme \"ht_tp\""},
      {"://a", "scheme is empty"},
      {"http://a:65536/", "port \"65536\" is out of range 0..65535"},
      {"http://a:99999999999999999999/", "is out of range 0..65535"},
      {"http://a:8o/", "port \"8o\" is not a decimal number"},
      {"http://a:-1/", "port \"-1\" is not a decimal number"},
      {"http://a:1:2/", "port \"1:2\" is not a decimal number"},
      {"http://a b/", "space (0x20) at offset 8 is not allowed"},
      {" http://a/", "space (0x20) at offset 0"},
      {"http://a/\x01", "control character (0x01) at offset 9"},
      {"http://a/\x7f", "control character (0x7f) at offset 9"},
      {"http://a/\tb", "control character (0x09)"},
      {"http://a/\n", "control character (0x0a)"},
      {"http://\xc3\xa4/", "non-ASCII byte (0xc3) at offset 7"},
      {"http://a/%zz", "malformed percent escape at offset 9"},
      {"http://a/%4g", "malformed percent escape at offset 9"},
      {"http://a/%4", "incomplete percent escape at offset 9"},
      {"http://a/?%", "incomplete percent escape at offset 10"},
      {"http://[::1/", "IP literal host is missing its ']'"},
      {"http://[::1]x/", "character 'x' (0x78) at offset 12 is not allowed in the authority"},
      {"http://a@b@c/", "character '@' (0x40) at offset 8 is not allowed in the userinfo"},
      {"http://ex<ample.com/", "character '<' (0x3c) at offset 9 is not allowed in the host"},
      {"http://a[b]/", "character '[' (0x5b) at offset 8 is not allowed in the host"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto url = Url::parse(text);
    ASSERT_FALSE(url.ok()) << url->str();
    EXPECT_EQ(url.error().message.rfind("invalid URL: ", 0), 0u) << url.error().message;
    EXPECT_NE(url.error().message.find(message), std::string::npos) << url.error().message;
  }
}

TEST(UrlParse, ErrorsDoNotEchoCredentials) {
  auto url = Url::parse("https://admin:s3cret@host:99999/?token=abc");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().message.find("s3cret"), std::string::npos) << url.error().message;
  EXPECT_EQ(url.error().message.find("token"), std::string::npos) << url.error().message;
}

TEST(UrlOrigin, EffectivePort) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"http://a/", 80},
      {"https://a/", 443},
      {"ws://a/", 80},
      {"wss://a/", 443},
      {"HTTPS://a/", 443},
      {"http://a:8080/", 8080},
      {"https://a:80/", 80},
      {"https://a:0/", 0},
      {"ftp://a/", std::nullopt},
      {"veskora://app/", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& [text, port] : cases) {
    SCOPED_TRACE(text);
    auto url = Url::parse(text);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->effective_port(), port);
  }
}

TEST(UrlOrigin, SameOrigin) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://a.com/x", "https://a.com/y?z#w", true},
      {"https://a.com", "https://a.com:443/", true},
      {"http://a.com:80/", "http://a.com/", true},
      {"ws://a.com/", "ws://a.com:80/", true},
      {"wss://a.com:443/", "wss://a.com/", true},
      {"HTTPS://A.COM/", "https://a.com/", true},
      {"https://user@a.com/", "https://a.com/", true},
      {"veskora://app/a", "veskora://app/b", true},
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"https://a.com/", "http://a.com/", false},
      {"https://a.com/", "https://b.com/", false},
      {"https://a.com/", "https://a.com.evil.example/", false},
      {"https://a.com/", "https://sub.a.com/", false},
      {"https://a.com:8443/", "https://a.com/", false},
      {"http://a.com:443/", "https://a.com/", false},
      {"http://a.com/", "ws://a.com/", false},
      {"veskora://app:1/", "veskora://app/", false},
      {"http://[::1]/", "http://[::2]/", false},
      // Without an authority the origin is opaque and matches nothing.
      {"about:blank", "about:blank", false},
      {"data:text/html,x", "data:text/html,x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = Url::parse(c.a);
    auto b = Url::parse(c.b);
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_EQ(a->same_origin(*b), c.same);
    EXPECT_EQ(b->same_origin(*a), c.same);
  }
}

}  // namespace
}  // namespace casement
