#pragma once
// What the bridge dispatches to: command groups, each a table of commands that pages call
// by key. The groups live outside the core (commands/) and implement this interface; the
// core finds a command by name and runs it once every access check has passed, and gives
// the groups its services (core/services.hpp) when they are made.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "casement/acl.hpp"
#include "casement/result.hpp"
#include "core/owner.hpp"
#include "core/windows.hpp"

namespace casement::detail {

struct Services;

// A command's answer: JSON, or bytes answered as they are.
struct Answer {
  nlohmann::json json;
  std::optional<std::string> raw;
  Answer(nlohmann::json value = nullptr) : json(std::move(value)) {}
};

// One admitted call, as a command sees it.
struct CommandCall {
  const WindowRecord& caller;  // the window (and web view) the engine reported
  // The arguments: a JSON object, or whatever other JSON value the page sent; {} without
  // a body.
  const nlohmann::json& args;
  std::string_view body;  // the argument bytes as they came
  bool json_body = true;
  const std::vector<GrantEntry>& grants;  // the entries that admitted the call
  // The calling document, as the backend reported it (platform::DocumentId): what the shell
  // sends back for the call (callbacks, events, channel data) is addressed to it alone.
  platform::DocumentId document{};
  // Who owns what the call makes: its document in the calling web view.
  PageOwner owner() const { return {caller.webview_label, document}; }
};

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::string_view name() const = 0;
  virtual bool has(std::string_view command) const = 0;
  // Runs a command the group has.
  virtual Result<Answer> run(std::string_view command, const CommandCall& call) = 0;
};

using CommandGroups = std::vector<std::unique_ptr<CommandGroup>>;

// Makes the groups over the core's services; whoever puts the shell together supplies it.
using CommandMaker = std::function<CommandGroups(const Services&)>;

}  // namespace casement::detail
