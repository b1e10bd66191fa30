#pragma once
// Reading a command's arguments, one reader per shape, for every group. Each refuses with a
// text that says what is wrong: "missing required argument `x`" when a required field is
// absent or null, "invalid argument `x`: expected ..." when it has the wrong shape, and
// "invalid arguments: expected a JSON object" when the arguments are no object at all; all
// of kind InvalidArgument. The window or web view a call names by label is found here too
// (kind NotFound when there is none).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "casement/result.hpp"
#include "commands/group.hpp"
#include "core/windows.hpp"

namespace casement::commands {

using nlohmann::json;

Error not_an_object();
Error missing_argument(std::string_view name);
Error bad_argument(std::string_view name, std::string_view expected);

// The field `name` of `value`, or nothing when it is absent or null, or `value` is no
// object. For the fields of nested values; the readers below want `args` to be an object.
const json* field(const json& value, std::string_view name);
// Present and not null.
Result<const json*> required(const json& args, std::string_view name);
// Present, and perhaps null (answered as nullptr): a field where null clears something.
Result<const json*> nullable(const json& args, std::string_view name);

Result<std::optional<std::string>> optional_string(const json& args, std::string_view name);
Result<std::string> required_string(const json& args, std::string_view name);
Result<std::vector<std::string>> string_list(const json& args, std::string_view name);
Result<std::optional<bool>> optional_bool(const json& args, std::string_view name);
Result<bool> required_bool(const json& args, std::string_view name);

// Which whole numbers a field takes, and how a refusal describes them.
struct WholeRange {
  std::uint64_t least = 0;
  std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  std::string_view expected = "a non-negative whole number";
};
inline constexpr WholeRange kId{};
inline constexpr WholeRange kResourceId{0, kId.most, "a resource id (a whole number)"};
inline constexpr WholeRange kChannelId{0, kId.most, "a channel id"};
inline constexpr WholeRange kPixels{1, kId.most, "a whole number of pixels from 1 to 4294967295"};
inline constexpr WholeRange kIndex{0, std::numeric_limits<std::int64_t>::max()};

// A JSON integer (however it was written, "-0" included) within `range`.
Result<std::uint64_t> parse_whole(const json& value, std::string_view name, WholeRange range);
// The same, for ranges within 32 bits.
Result<std::uint32_t> parse_u32(const json& value, std::string_view name, WholeRange range = kId);
Result<std::uint32_t> required_u32(const json& args, std::string_view name, WholeRange range = kId);
// Any JSON integer that fits 64 signed bits.
Result<std::int64_t> parse_integer(const json& value, std::string_view name,
                                   std::string_view expected);

// The window a call names by its label in `name`, or the caller's own when that is
// absent or null: "window not found: <label>" otherwise.
Result<const detail::WindowRecord*> target_window(const detail::WindowService& windows,
                                                  const Call& call,
                                                  std::string_view name = "label");
// The web view a call names by its label in `label`, or the caller's own: "webview not
// found: <label>" otherwise.
Result<const detail::WindowRecord*> target_webview(const detail::WindowService& windows,
                                                   const Call& call);

}  // namespace casement::commands
