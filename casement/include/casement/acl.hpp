#pragma once
// The permission grant: which command keys a page may call, from which origin and window.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace casement {

struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};
struct RemoteOrigin {
  std::string url_pattern;  // glob over the calling document's address
  bool operator==(const RemoteOrigin&) const = default;
};
using ExecutionContext = std::variant<LocalOrigin, RemoteOrigin>;

struct GrantEntry {
  ExecutionContext context = LocalOrigin{};
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web view labels
  std::optional<std::size_t> scope;
  bool operator==(const GrantEntry&) const = default;
};

using CommandGrants = std::map<std::string, std::vector<GrantEntry>>;

struct Grant {
  CommandGrants allowed;
  CommandGrants denied;
  std::map<std::size_t, std::vector<std::string>> command_scopes;
  std::vector<std::string> global_scope;
  bool has_app_manifest = false;
  bool operator==(const Grant&) const = default;
};

// One permission of a command group: `allow-x`/`deny-x` cover one command each.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionCatalogue {
  std::string group;  // "app", "window", ..., or "core"
  std::vector<Permission> permissions;
  std::vector<std::string> default_set;  // permission identifiers, in order
};

}  // namespace casement
