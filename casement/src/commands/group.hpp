#pragma once
// A command group is a table of name -> handler over the services its commands use.
// Each group file names those services in a struct of its own and takes them from the
// core's offer when the group is made, so that a handler reaches nothing else.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatch.hpp"
#include "core/services.hpp"

namespace casement::commands {

using detail::Answer;
using Call = detail::CommandCall;

template <class Services>
struct Command {
  std::string_view name;
  Result<Answer> (*run)(Services& services, const Call& call);
};

template <class Services>
class Group final : public detail::CommandGroup {
 public:
  Group(std::string_view name, std::span<const Command<Services>> table, Services services)
      : name_(name), table_(table), services_(std::move(services)) {}

  std::string_view name() const override { return name_; }
  bool has(std::string_view command) const override { return find(command) != nullptr; }
  Result<Answer> run(std::string_view command, const Call& call) override {
    const Command<Services>* c = find(command);
    if (!c) return not_found("Command " + std::string(command) + " not found");
    return c->run(services_, call);
  }

 private:
  const Command<Services>* find(std::string_view command) const {
    for (const auto& c : table_)
      if (c.name == command) return &c;
    return nullptr;
  }

  std::string_view name_;
  std::span<const Command<Services>> table_;
  Services services_;
};

// A group as the registry lists it: its name, its commands' names, and how it is made.
struct GroupDefinition {
  std::string_view name;
  std::vector<std::string_view> commands;
  std::function<std::unique_ptr<detail::CommandGroup>(const detail::Services&)> make;
};

// `pick` takes from the core's offer what the group's commands use.
template <class Services, std::size_t N>
GroupDefinition define_group(std::string_view name, const std::array<Command<Services>, N>& table,
                             Services (*pick)(const detail::Services&)) {
  std::vector<std::string_view> names;
  for (const auto& c : table) names.push_back(c.name);
  return {name, std::move(names), [name, &table, pick](const detail::Services& offer) {
            return std::make_unique<Group<Services>>(name, table, pick(offer));
          }};
}

}  // namespace casement::commands
