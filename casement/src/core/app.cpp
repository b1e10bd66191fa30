/*
 * Gives the public builder its defaults and the App its menu-building calls. with_defaults
 * installs a setup step that does nothing and draws a random bridge key, keeping a failure inside
 * the builder instead of returning it. The menu calls add nodes to the core's menu model and hand
 * back handles by id; container nodes refer to earlier handles, and the model decides whether the
 * resulting tree is allowed.
 */
#include "casement/app.hpp"

#include <array>

#include "casement/system.hpp"

#include "core/app_core.hpp"
#include "core/os.hpp"
#include "core/z85.hpp"

namespace casement {

Builder Builder::with_defaults(std::vector<std::string> args) {
  Builder b;
  b.setup_ = [](App&) -> Result<void> { return {}; };
  b.args_ = std::move(args);
  // Sixteen random bytes; Z85 turns every four bytes into five characters, so the key is 20
  // characters.
  std::array<std::uint8_t, 16> raw{};
  if (auto drawn = os::random_bytes(raw); !drawn) {
    // The failure is stored in bridge_key_ so with_defaults still returns a builder; the error
    // remains held there.
    b.bridge_key_ = Error{"failed to draw the bridge key: " + drawn.error().message};
  } else {
    auto key = z85_encode(raw);
    b.bridge_key_ = key ? Result<std::string>(std::move(key).value()) : key.take_error();
  }
  return b;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

void write_stderr(std::string_view text) { os::write_stderr(text); }

Result<std::optional<MenuHandle>> App::set_app_menu(MenuHandle menu) {
  // The handle must name an existing node of kind Menu; a submenu or item handle is refused.
  const detail::MenuNode* node = core_.menus().model().find(menu.id);
  if (!node || node->kind != detail::NodeKind::Menu)
    return invalid_argument("menu " + std::to_string(menu.id) + " is not a menu");
  auto previous = core_.menus().set_app_menu(menu.id);
  // No previous app menu answers an empty optional.
  if (!previous) return std::optional<MenuHandle>{};
  return std::optional<MenuHandle>{MenuHandle{*previous}};
}

Result<MenuHandle> make_predefined_item(App& app, PredefinedKind kind,
                                        std::optional<std::string> text) {
  detail::MenuNode node;
  node.kind = detail::NodeKind::Predefined;
  node.predefined = kind;
  const auto& info = detail::predefined_info(kind);
  // The caller's text overrides the kind's own label.
  node.text = text ? *text : info.label;
  // Only a non-empty accelerator string is parsed; a parse failure stops the item from being
  // added.
  if (*info.accelerator) {
    auto acc = detail::parse_accelerator(info.accelerator);
    if (!acc) return acc.take_error();
    node.accelerator = *acc;
  }
  auto id = app.core().menus().model().add(std::move(node));
  if (!id) return id.take_error();
  return MenuHandle{*id};
}

Result<MenuHandle> make_separator(App& app) {
  return make_predefined_item(app, PredefinedKind::Separator);
}

namespace {
// The model refuses what the tree's rules do not allow, as it does for the page's menus.
Result<MenuHandle> make_container(App& app, detail::NodeKind kind, std::string title, bool enabled,
                                  const std::vector<MenuHandle>& items) {
  detail::MenuNode node;
  node.kind = kind;
  node.text = std::move(title);
  node.enabled = enabled;
  // Children are kept by id only.
  for (const auto& item : items) node.children.push_back(item.id);
  auto id = app.core().menus().model().add(std::move(node));
  if (!id) return id.take_error();
  return MenuHandle{*id};
}
}  // namespace

Result<MenuHandle> make_submenu(App& app, std::string title, bool enabled,
                                const std::vector<MenuHandle>& items) {
  return make_container(app, detail::NodeKind::Submenu, std::move(title), enabled, items);
}

Result<MenuHandle> make_menu(App& app, const std::vector<MenuHandle>& items) {
  // A top-level menu always has an empty title and is enabled.
  return make_container(app, detail::NodeKind::Menu, "", true, items);
}

}  // namespace casement
