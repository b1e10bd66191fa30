#pragma once
// The shell's menus: the menu model, the channels that hear page-made items, and which
// window shows which menu. Every native menu is a snapshot of the model, rebuilt when a
// menu it shows changes.
#include <optional>
#include <string>

#include "casement/result.hpp"
#include "core/listeners.hpp"
#include "core/menu_model.hpp"
#include "core/resources.hpp"
#include "core/windows.hpp"
#include "platform.hpp"

namespace casement::detail {

class Menus {
 public:
  Menus(WindowTable& windows, const ResourceTable& resources, platform::Platform& platform)
      : windows_(windows), resources_(resources), platform_(platform) {}

  MenuModel& model() { return model_; }
  const MenuModel& model() const { return model_; }
  MenuHandlers& handlers() { return handlers_; }
  std::optional<MenuId> app_menu() const { return app_menu_; }

  // The installation rule: take the previous app menu off every window that carries it,
  // record the new one, attach it to windows that carry the app menu or have none.
  // Answers the previous app menu.
  std::optional<MenuId> set_app_menu(MenuId menu);
  // Gives the window a menu of its own; answers the one of its own it had.
  std::optional<MenuId> set_window_menu(const WindowRecord& window, MenuId menu);
  // Rebuilds every native menu that shows `changed` (a menu or an item inside one).
  void refresh(MenuId changed);
  Result<void> popup(const WindowRecord& window, MenuId menu,
                     std::optional<platform::PhysicalPosition> at);

  // What letting go of a resource does to the menus (a page closed its id, or its web
  // view went): a menu node goes from the model unless something still uses it.
  void release(const Resource& resource);
  // The page's item channels go with its document, or its web view.
  void forget(const std::string& webview) { handlers_.forget(webview); }
  void forget_document(const platform::DocumentId& document) {
    handlers_.forget_document(document);
  }

 private:
  bool shown(MenuId id) const;
  void release_node(MenuId id);

  WindowTable& windows_;
  const ResourceTable& resources_;
  platform::Platform& platform_;
  MenuModel model_;
  MenuHandlers handlers_;
  std::optional<MenuId> app_menu_;
};

}  // namespace casement::detail
