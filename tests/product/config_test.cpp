// The compiled-in configuration against the product's settings tables.
#include <gtest/gtest.h>

#include <set>

#include "casement/icon.hpp"
#include "casement/packaging.hpp"
#include "core/app_core.hpp"
#include "core/capabilities.hpp"
#include "core/diagnostics.hpp"
#include "veskora/build_settings.hpp"
#include "veskora_config.hpp"

namespace {

using casement::WindowConfig;

TEST(Configuration, MainWindowSettingsAreTheProductsOwn) {
  const WindowConfig w = veskora::main_window();
  struct Flag {
    const char* key;
    bool actual;
    bool expected;
  };
  const Flag flags[] = {
      {"create", w.create, true},
      {"dragDropEnabled", w.drag_drop_enabled, false},
      {"center", w.center, true},
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
      {"fullscreen", w.fullscreen, false},
      {"focus", w.focus, true},
      {"focusable", w.focusable, true},
      {"transparent", w.transparent, false},
      {"maximized", w.maximized, false},
      {"visible", w.visible, true},
      {"decorations", w.decorations, true},
      {"alwaysOnBottom", w.always_on_bottom, false},
      {"alwaysOnTop", w.always_on_top, false},
      {"contentProtected", w.content_protected, false},
      {"skipTaskbar", w.skip_taskbar, false},
      {"shadow", w.shadow, true},
      {"incognito", w.incognito, false},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
      {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
      {"useHttpsScheme", w.use_https_scheme, false},
      {"javascriptDisabled", w.javascript_disabled, false},
      {"visibleOnAllWorkspaces", w.visible_on_all_workspaces, false},
      {"noRedirectionBitmap", w.no_redirection_bitmap, false},
      {"hiddenTitle", w.hidden_title, false},
      {"acceptFirstMouse", w.accept_first_mouse, false},
      {"disableInputAccessoryView", w.disable_input_accessory_view, false},
      {"limitNavigationsToAppBoundDomains", w.limit_navigations_to_app_bound_domains, false},
      {"allowLinkPreview", w.allow_link_preview, true},
      {"generalAutofillEnabled", w.general_autofill_enabled, true},
  };
  for (const Flag& f : flags) EXPECT_EQ(f.actual, f.expected) << f.key;

  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Veskora CRM");
  ASSERT_TRUE(std::holds_alternative<casement::AppPath>(w.url));
  EXPECT_EQ(std::get<casement::AppPath>(w.url).path, "index.html");
  EXPECT_EQ(w.width, 1440.0);
  EXPECT_EQ(w.height, 900.0);
  EXPECT_EQ(w.min_width, 1100.0);
  EXPECT_EQ(w.min_height, 700.0);
  EXPECT_EQ(w.title_bar_style, casement::TitleBarStyle::Visible);
  EXPECT_EQ(w.scroll_bar_style, casement::ScrollBarStyle::Default);

  struct Unset {
    const char* key;
    bool has_value;
  };
  const Unset unset[] = {
      {"userAgent", w.user_agent.has_value()},
      {"x", w.x.has_value()},
      {"y", w.y.has_value()},
      {"maxWidth", w.max_width.has_value()},
      {"maxHeight", w.max_height.has_value()},
      {"preventOverflow", w.prevent_overflow.has_value()},
      {"windowClassname", w.window_classname.has_value()},
      {"theme", w.theme.has_value()},
      {"trafficLightPosition", w.traffic_light_position_x.has_value()},
      {"tabbingIdentifier", w.tabbing_identifier.has_value()},
      {"additionalBrowserArgs", w.additional_browser_args.has_value()},
      {"windowEffects", w.window_effects.has_value()},
      {"parent", w.parent.has_value()},
      {"proxyUrl", w.proxy_url.has_value()},
      {"devtools", w.devtools.has_value()},
      {"backgroundColor", w.background_color.has_value()},
      {"backgroundThrottling", w.background_throttling.has_value()},
      {"dataDirectory", w.data_directory.has_value()},
      {"dataStoreIdentifier", w.data_store_identifier.has_value()},
      {"activityName", w.activity_name.has_value()},
      {"createdByActivityName", w.created_by_activity_name.has_value()},
      {"requestedBySceneIdentifier", w.requested_by_scene_identifier.has_value()},
  };
  for (const Unset& u : unset) EXPECT_FALSE(u.has_value) << u.key;
}

TEST(Configuration, TheProductAsksForNoSettingABackendLacks) {
  // With no setting honoured at all, nothing the product configures is left unsaid.
  EXPECT_EQ(casement::detail::ignored_settings({veskora::main_window()}, {}),
            std::vector<std::string>{});
}

TEST(Configuration, IdentityAndPackageInformation) {
  auto context = veskora::build_context({});
  ASSERT_TRUE(context.ok()) << context.error().message;
  const auto& c = *context;
  EXPECT_EQ(c.config.identity.product_name, "Veskora CRM");
  EXPECT_EQ(c.config.identity.version, "0.1.1");
  const std::string& id = c.config.identity.identifier;
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(id.substr(id.rfind('.') + 1), "crm");
  EXPECT_EQ(c.package.name, "Veskora CRM");
  EXPECT_EQ(c.package.version, (casement::SemVer{0, 1, 1, "", ""}));
  EXPECT_EQ(c.package.version.str(), "0.1.1");
  EXPECT_EQ(c.package.authors, "Veskora Ltd");
  EXPECT_EQ(c.package.description, "Veskora recruitment CRM desktop shell");
  EXPECT_EQ(c.package.package_name, "veskora-crm");
  EXPECT_TRUE(c.assets.files.empty());
  EXPECT_TRUE(c.assets.global_hashes.empty());
  EXPECT_TRUE(c.assets.page_hashes.empty());
  EXPECT_EQ(c.config.windows.size(), 1u);
}

TEST(Configuration, AddressesAndContentAddress) {
  auto context = veskora::build_context({});
  ASSERT_TRUE(context.ok());
  const auto& build = context->config.build;
  EXPECT_EQ(build.release_url.str(), std::string("https://") + veskora::build::kCrmHost + "/");
  EXPECT_EQ(build.release_url.scheme(), "https");
  EXPECT_EQ(build.release_url.effective_port(), 443);
  EXPECT_EQ(build.release_url.path(), "/");
  EXPECT_EQ(build.dev_url.str(), "http://localhost:3000/");
  EXPECT_EQ(build.dev_url.port(), 3000);

  // The release build opens the release address itself: path "/", never "/index.html".
  casement::BuildConfig release = build;
  release.development = false;
  auto address = casement::detail::resolve_content_address(veskora::main_window().url, release);
  ASSERT_TRUE(address.ok());
  EXPECT_EQ(address->str(), build.release_url.str());
  EXPECT_EQ(address->path(), "/");
  // Any other in-app path resolves against the base.
  auto sub = casement::detail::resolve_content_address(casement::AppPath{"reports/week.html?x=1"},
                                                       release);
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(sub->str(), build.release_url.str() + "reports/week.html?x=1");
  casement::BuildConfig dev = build;
  dev.development = true;
  EXPECT_EQ(casement::detail::resolve_content_address(casement::AppPath{"index.html"}, dev)->str(),
            "http://localhost:3000/");
}

TEST(Configuration, PackagingAndSecuritySettings) {
  auto b = veskora::bundle_settings();
  EXPECT_EQ(b.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                               "icons/128x128@2x.png", "icons/icon.icns",
                                               "icons/icon.ico"}));
  EXPECT_FALSE(std::holds_alternative<casement::RuntimeFixed>(b.webview_runtime));
  auto s = veskora::security_settings();
  EXPECT_FALSE(s.csp.has_value());
  EXPECT_FALSE(s.dev_csp.has_value());
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.global_api);
  EXPECT_FALSE(s.asset_protocol);
  EXPECT_TRUE(s.asset_scope.empty());
  EXPECT_TRUE(s.extra_headers.empty());
}

TEST(Configuration, FailingAddressFailsTheContextBuilder) {
  auto context = veskora::build_context_from({}, "not a url", veskora::kDevelopmentAddress);
  ASSERT_FALSE(context.ok());
  EXPECT_EQ(context.error().message.rfind("called `Result::unwrap()` on an `Err` value", 0), 0u);
}

TEST(Configuration, DefaultIconComesFromTheEmbeddedArtwork) {
  auto context = veskora::build_context({});
  ASSERT_TRUE(context.ok());
  ASSERT_TRUE(context->default_window_icon.has_value());
  const auto& icon = *context->default_window_icon;
  EXPECT_EQ(icon.width, 48u);
  EXPECT_EQ(icon.height, 48u);
  EXPECT_EQ(icon.rgba.size(), 48u * 48u * 4u);
  // The artwork is opaque somewhere and transparent somewhere.
  bool opaque = false, transparent = false;
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    opaque |= icon.rgba[i] == 255;
    transparent |= icon.rgba[i] == 0;
  }
  EXPECT_TRUE(opaque && transparent);
}

TEST(Configuration, BrokenArtworkLeavesNoIconAndFormatsTheWarning) {
  std::vector<std::string> lines;
  casement::diagnostics::set_sink([&](const std::string& l) { lines.push_back(l); });
  const std::uint8_t garbage[] = {0, 0, 1, 0, 1, 0,  16, 16, 0, 0, 1, 0, 32,
                                  0, 4, 0, 0, 0, 22, 0,  0,  0, 1, 2, 3, 4};
  auto icon = casement::make_default_window_icon(garbage);
  casement::diagnostics::set_sink(nullptr);
  EXPECT_FALSE(icon.has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(casement::kIconWarningPrefix, 0), 0u);
}

struct MarkerCase {
  std::string text;
  std::optional<std::string_view> answer;
};

TEST(Packaging, BundleTypeFromTheMarker) {
  const std::string prefix = casement::kPackagingMarkerPrefix;
  const MarkerCase cases[] = {
      {prefix + "DEB", "deb"},         {prefix + "RPM", "rpm"},
      {prefix + "APP", "appimage"},    {prefix + "MSI", "msi"},
      {prefix + "NSS", "nsis"},        {prefix + "UNP", std::nullopt},
      {prefix + "msi", std::nullopt},  {prefix + "MS", std::nullopt},
      {prefix + "MSIX", std::nullopt}, {"X" + prefix.substr(1) + "MSI", std::nullopt},
  };
  for (const auto& c : cases) {
    casement::PackagingMarker m{c.text.data(), c.text.size()};
    EXPECT_EQ(casement::bundle_type(m), c.answer) << c.text;
  }
  // The program's own marker is unpackaged until an installer rewrites it.
  EXPECT_EQ(casement::bundle_type(veskora::packaging_marker()), std::nullopt);
  EXPECT_EQ(veskora::packaging_marker().length, 27u);
}

}  // namespace
