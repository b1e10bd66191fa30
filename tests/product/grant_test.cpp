// The permission grant, its catalogues, and the acceptance rule of bridge calls.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/bridge.hpp"
#include "veskora_config.hpp"

namespace {

using casement::Url;
using casement::detail::OriginClass;

// The core catalogue's default set names nine group default sets. Expanding each into its
// permissions' single allow key, granted to local origins and the label "main", must rebuild the
// shipped grant exactly.
TEST(Grant, IsExactlyTheUnionOfTheCoreDefaultSets) {
  auto catalogues = veskora::permission_catalogues();
  std::map<std::string, const casement::PermissionCatalogue*> by_group;
  for (const auto& c : catalogues) by_group[c.group] = &c;
  ASSERT_TRUE(by_group.count("core"));
  EXPECT_EQ(by_group["core"]->default_set,
            (std::vector<std::string>{"core:path:default", "core:event:default",
                                      "core:window:default", "core:webview:default",
                                      "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default",
                                      "core:tray:default"}));

  casement::Grant derived;
  for (const std::string& set : by_group["core"]->default_set) {
    // Drops the five-character "core:" prefix and the eight-character ":default" suffix, so
    // "core:window:default" becomes "window".
    std::string group = set.substr(5, set.size() - 5 - 8);
    ASSERT_TRUE(by_group.count(group)) << group;
    const auto* catalogue = by_group[group];
    // Every permission named in a group default set must exist in that group's catalogue, allow
    // exactly one command key, and deny none.
    for (const std::string& permission : catalogue->default_set) {
      const casement::Permission* found = nullptr;
      for (const auto& p : catalogue->permissions)
        if (p.identifier == permission) found = &p;
      ASSERT_NE(found, nullptr) << permission;
      ASSERT_EQ(found->allow.size(), 1u);
      EXPECT_TRUE(found->deny.empty());
      // Each allowed key gets one entry: a local origin and the label "main", with the remaining
      // fields empty.
      derived.allowed[found->allow[0]] = {
          casement::GrantEntry{casement::LocalOrigin{}, {"main"}, {}, std::nullopt}};
    }
  }
  EXPECT_EQ(derived, veskora::permission_grant());

  const auto grant = veskora::permission_grant();
  // Fixed totals: 92 granted keys, 12 of them in the tray group, each with a single entry. There
  // are no denials and no app manifest, and set_title, start_dragging and default_window_icon are
  // outside the defaults.
  EXPECT_EQ(grant.allowed.size(), 92u);
  int tray = 0;
  for (const auto& [key, entries] : grant.allowed) {
    // rfind(prefix, 0) == 0 is a starts-with test.
    if (key.rfind("plugin:tray|", 0) == 0) ++tray;
    ASSERT_EQ(entries.size(), 1u) << key;
  }
  EXPECT_EQ(tray, 12);
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_FALSE(grant.has_app_manifest);
  EXPECT_TRUE(grant.allowed.count("plugin:app|casement_version"));
  EXPECT_FALSE(grant.allowed.count("plugin:window|set_title"));
  EXPECT_FALSE(grant.allowed.count("plugin:window|start_dragging"));
  EXPECT_FALSE(grant.allowed.count("plugin:app|default_window_icon"));
}

// In every group except core, each "allow-" permission names one command and is called "allow-"
// plus the command name with '_' turned into '-'. Every other permission denies exactly one
// command, and the allowed and denied command sets are equal.
TEST(Grant, CataloguesHaveAnAllowAndADenyForEveryCommand) {
  for (const auto& c : veskora::permission_catalogues()) {
    if (c.group == "core") continue;
    std::set<std::string> allow, deny;
    for (const auto& p : c.permissions) {
      if (p.identifier.rfind("allow-", 0) == 0) {
        ASSERT_EQ(p.allow.size(), 1u);
        allow.insert(p.allow[0]);
        // For example, "plugin:window|inner_size" gives "inner_size", then "inner-size", so the
        // identifier must be "allow-inner-size".
        std::string name = p.allow[0].substr(p.allow[0].find('|') + 1);
        std::replace(name.begin(), name.end(), '_', '-');
        EXPECT_EQ(p.identifier, "allow-" + name);
      } else {
        ASSERT_EQ(p.deny.size(), 1u);
        deny.insert(p.deny[0]);
      }
    }
    EXPECT_EQ(allow, deny) << c.group;
  }
}

struct OriginCase {
  const char* caller;
  OriginClass expected;
};

// A caller is Local only on the content address's scheme, host (compared case-insensitively) and
// effective port, or on the shell's own scheme at localhost or a listed name under localhost. A
// user name, another port, a subdomain, or a host that merely begins with the content host makes
// it Remote.
TEST(CallOrigin, LocalOnlyForTheContentAddressOriginAndTheShellsOwnSchemes) {
  casement::detail::OriginRules rules{*Url::parse("https://app.veskora.com/"),
                                      casement::platform::SchemeForm::OwnScheme,
                                      {"ipc"}};
  const OriginCase cases[] = {
      {"https://app.veskora.com", OriginClass::Local},
      {"https://app.veskora.com/", OriginClass::Local},
      {"https://app.veskora.com/candidates/42?tab=notes#top", OriginClass::Local},
      {"https://app.veskora.com:443/x", OriginClass::Local},
      {"https://APP.veskora.com/", OriginClass::Local},
      {"http://app.veskora.com/", OriginClass::Remote},
      {"https://app.veskora.com:8443/", OriginClass::Remote},
      {"https://eu.app.veskora.com/", OriginClass::Remote},
      {"https://veskora.com/", OriginClass::Remote},
      {"https://app.veskora.com.evil.test/", OriginClass::Remote},
      {"https://example.org/", OriginClass::Remote},
      {"casement://localhost", OriginClass::Local},
      {"casement://ipc.localhost", OriginClass::Local},
      {"casement://other.localhost", OriginClass::Remote},
      {"casement://u@localhost", OriginClass::Remote},
      {"http://casement.localhost", OriginClass::Remote},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.caller);
    ASSERT_TRUE(url.ok()) << c.caller;
    EXPECT_EQ(classify_origin(std::optional<Url>(*url), rules), c.expected) << c.caller;
  }
  // An origin the engine reports as opaque ("null") is never local.
  EXPECT_EQ(classify_origin(std::nullopt, rules), OriginClass::Remote);

  casement::detail::OriginRules windows{*Url::parse("http://localhost:3000/"),
                                        casement::platform::SchemeForm::HttpLocalhost,
                                        {"ipc"}};
  const OriginCase windows_cases[] = {
      {"http://localhost:3000", OriginClass::Local},
      {"http://localhost:3001", OriginClass::Remote},
      {"http://127.0.0.1:3000", OriginClass::Remote},
      {"https://localhost:3000", OriginClass::Remote},
      // The shell serves no document at its content host: whatever is there is not its own.
      {"http://casement.localhost", OriginClass::Remote},
      {"https://casement.localhost", OriginClass::Remote},
      {"http://casement.localhost:8080", OriginClass::Remote},
      {"http://ipc.localhost", OriginClass::Local},
      {"http://casement.localhost.evil.test", OriginClass::Remote},
      // A user name makes no address local, whatever its host.
      {"http://u@localhost:3000", OriginClass::Remote},
      {"http://u:p@ipc.localhost", OriginClass::Remote},
      {"http://u@casement.localhost:8080", OriginClass::Remote},
  };
  for (const auto& c : windows_cases)
    EXPECT_EQ(classify_origin(std::optional<Url>(*Url::parse(c.caller)), windows), c.expected)
        << c.caller;
}

// parse_key requires the exact lowercase "plugin:" prefix. The group runs to the first '|' and the
// command to the next '|' or the end, so anything after a second '|' is dropped and a missing part
// is empty. Without the prefix, plugin is false and both parts stay empty.
TEST(CommandKey, SplitsAfterThePrefix) {
  struct Case {
    const char* key;
    bool plugin;
    const char* group;
    const char* command;
  };
  const Case cases[] = {
      {"plugin:window|inner_size", true, "window", "inner_size"},
      {"plugin:window|inner_size|extra", true, "window", "inner_size"},
      {"plugin:window", true, "window", ""},
      {"plugin:|x", true, "", "x"},
      {"plugin:a||b", true, "a", ""},
      {"Plugin:window|inner_size", false, "", ""},
      {"greet", false, "", ""},
  };
  for (const auto& c : cases) {
    auto k = casement::detail::parse_key(c.key);
    EXPECT_EQ(k.plugin, c.plugin) << c.key;
    EXPECT_EQ(k.group, c.group) << c.key;
    EXPECT_EQ(k.command, c.command) << c.key;
  }
}

// A key is admitted only on a literal whole-key match; a change of case, a trailing space or an
// extra "|x" segment all miss. A remote caller, or any label other than exactly "main", is refused
// as well.
TEST(GrantCheck, WholeKeyLocalOriginAndMainWindowOnly) {
  const auto grant = veskora::permission_grant();
  struct Case {
    const char* key;
    OriginClass origin;
    const char* window;
    bool admitted;
  };
  const Case cases[] = {
      {"plugin:window|inner_size", OriginClass::Local, "main", true},
      {"plugin:window|inner_size", OriginClass::Remote, "main", false},
      {"plugin:window|inner_size", OriginClass::Local, "main2", false},
      {"plugin:window|inner_size", OriginClass::Local, "Main", false},
      {"plugin:window|inner_size", OriginClass::Local, "", false},
      {"plugin:window|set_title", OriginClass::Local, "main", false},
      {"plugin:Window|inner_size", OriginClass::Local, "main", false},
      {"plugin:window|INNER_SIZE", OriginClass::Local, "main", false},
      {"plugin:window|inner_size ", OriginClass::Local, "main", false},
      {"plugin:window|inner_size|x", OriginClass::Local, "main", false},
      {"plugin:tray|new", OriginClass::Local, "main", true},
      {"plugin:app|casement_version", OriginClass::Local, "main", true},
  };
  for (const auto& c : cases) {
    // The same label is passed for both of the last two arguments.
    auto kept = casement::detail::admitted_entries(grant, c.key, c.origin, "https://x/", c.window,
                                                   c.window);
    EXPECT_EQ(kept.has_value(), c.admitted) << c.key << " from " << c.window;
  }
  EXPECT_EQ(casement::detail::not_allowed_text("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
}

TEST(GrantCheck, RemoteEntriesMatchByAddressPattern) {
  casement::Grant grant;
  grant.allowed["plugin:app|version"] = {
      {casement::RemoteOrigin{"https://*.example.org/*"}, {"main"}, {}, std::nullopt}};
  using casement::detail::admitted_entries;
  EXPECT_TRUE(admitted_entries(grant, "plugin:app|version", OriginClass::Remote,
                               "https://a.example.org/", "main", "main"));
  EXPECT_FALSE(admitted_entries(grant, "plugin:app|version", OriginClass::Remote,
                                "https://a.example.com/", "main", "main"));
  EXPECT_FALSE(admitted_entries(grant, "plugin:app|version", OriginClass::Local,
                                "https://a.example.org/", "main", "main"));
}

}  // namespace
