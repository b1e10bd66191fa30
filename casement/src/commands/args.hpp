#pragma once
// Reading a command's arguments, with rejection texts that say what is wrong.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "casement/result.hpp"

namespace casement::commands {

inline Error bad_argument(std::string_view name, std::string_view expected) {
  return Error{"invalid argument `" + std::string(name) + "`: expected " + std::string(expected)};
}

inline Result<std::optional<std::string>> optional_string(const nlohmann::json& args,
                                                          std::string_view name) {
  if (!args.is_object()) return Error{"invalid arguments: expected a JSON object"};
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return bad_argument(name, "a string");
  return std::optional<std::string>{it->get<std::string>()};
}

inline Result<std::string> required_string(const nlohmann::json& args, std::string_view name) {
  auto v = optional_string(args, name);
  if (!v) return v.take_error();
  if (!*v) return Error{"missing required argument `" + std::string(name) + "`"};
  return **v;
}

}  // namespace casement::commands
