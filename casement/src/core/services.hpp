#pragma once
// What the core offers the command groups. A group takes from it only what its commands
// use when it is made; no command sees the core itself.
#include <string>

#include "casement/context.hpp"

namespace casement::detail {

class AppListeners;
class EventBus;
class Menus;
class PageChannels;
class ResourceTable;
class WindowService;

// The application's identity, read-only.
struct AppIdentity {
  const PackageInfo& package;
  const std::string& identifier;
  PackagingMarker marker;
};

struct Services {
  AppIdentity identity;
  WindowService& windows;
  Menus& menus;
  ResourceTable& resources;
  EventBus& events;
  AppListeners& app_listeners;
  PageChannels& pages;
};

}  // namespace casement::detail
