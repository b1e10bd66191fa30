#pragma once
// Command groups: each group is a table of name -> handler, defined in its own file.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "casement/acl.hpp"
#include "casement/result.hpp"
#include "platform.hpp"

namespace casement::detail {
class AppCore;
struct WindowRecord;
}  // namespace casement::detail

namespace casement::commands {

struct Answer {
  nlohmann::json json;
  std::optional<std::string> raw;  // bytes answered as they are
  Answer(nlohmann::json value = nullptr) : json(std::move(value)) {}
};

struct Invocation {
  detail::AppCore& app;
  detail::WindowRecord& caller;
  const nlohmann::json& args;
  std::string_view body;
  bool json_body;
  const std::vector<GrantEntry>& grants;
};

using Handler = Result<Answer> (*)(Invocation& call);

struct Command {
  std::string_view name;
  Handler handler;
};

struct CommandGroup {
  std::string_view name;
  std::span<const Command> commands;
};

std::span<const CommandGroup> groups();
const CommandGroup* find_group(std::string_view name);
const Command* find_command(const CommandGroup& group, std::string_view name);

// Each group file supplies its table.
std::span<const Command> path_commands();
std::span<const Command> event_commands();
std::span<const Command> window_commands();
std::span<const Command> webview_commands();
std::span<const Command> app_commands();
std::span<const Command> resources_commands();
std::span<const Command> image_commands();
std::span<const Command> menu_commands();
std::span<const Command> channel_commands();

}  // namespace casement::commands
