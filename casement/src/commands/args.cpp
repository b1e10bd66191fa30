/*
 * Argument readers are built in layers: error makers fix the rejection texts, field, required and
 * nullable tell absent from null, and typed readers stack on them, e.g. required_string on
 * optional_string and required_u32 on required and parse_u32. Every reader over args first checks
 * that args is an object, so a non-object is reported as such before any field is named. Number
 * readers accept either of the JSON library's integer encodings and test the range in 64 bits
 * before narrowing. target_window and target_webview fall back to the caller's own record when no
 * label is given.
 */
#include "commands/args.hpp"

namespace casement::commands {

namespace {
// Page text in a rejection, cut short.
std::string shown(std::string_view text) { return std::string(text.substr(0, 64)); }
}  // namespace

Error not_an_object() { return invalid_argument("invalid arguments: expected a JSON object"); }

Error missing_argument(std::string_view name) {
  return invalid_argument("missing required argument `" + std::string(name) + "`");
}

Error bad_argument(std::string_view name, std::string_view expected) {
  return invalid_argument("invalid argument `" + std::string(name) + "`: expected " +
                          std::string(expected));
}

// Null is treated exactly like an absent key. The pointer refers into value and is valid only as
// long as value is.
const json* field(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() || it->is_null() ? nullptr : &*it;
}

// Unlike nullable, a field written as null here counts as missing.
Result<const json*> required(const json& args, std::string_view name) {
  if (!args.is_object()) return not_an_object();
  const json* value = field(args, name);
  if (!value) return missing_argument(name);
  return value;
}

// Tells a missing key from an explicit null: {"x":null} gives ok with nullptr, while {} gives
// "missing required argument `x`".
Result<const json*> nullable(const json& args, std::string_view name) {
  if (!args.is_object()) return not_an_object();
  auto it = args.find(name);
  if (it == args.end()) return missing_argument(name);
  return it->is_null() ? nullptr : &*it;
}

// A present value of another type, e.g. 5, is refused rather than read as absent; null counts as
// absent and gives an empty optional.
Result<std::optional<std::string>> optional_string(const json& args, std::string_view name) {
  if (!args.is_object()) return not_an_object();
  const json* value = field(args, name);
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return bad_argument(name, "a string");
  return std::optional<std::string>{value->get<std::string>()};
}

// A null field is also refused as missing, because optional_string has already turned null into an
// empty optional.
Result<std::string> required_string(const json& args, std::string_view name) {
  auto value = optional_string(args, name);
  if (!value) return value.take_error();
  if (!*value) return missing_argument(name);
  return std::move(**value);
}

// One non-string entry refuses the whole list with the same text; an empty array gives an empty
// list.
Result<std::vector<std::string>> string_list(const json& args, std::string_view name) {
  auto value = required(args, name);
  if (!value) return value.take_error();
  if (!(*value)->is_array()) return bad_argument(name, "an array of strings");
  std::vector<std::string> out;
  out.reserve((*value)->size());
  for (const json& entry : **value) {
    if (!entry.is_string()) return bad_argument(name, "an array of strings");
    out.push_back(entry.get<std::string>());
  }
  return out;
}

// Only JSON true and false are taken; 0, 1 or "true" are refused.
Result<std::optional<bool>> optional_bool(const json& args, std::string_view name) {
  if (!args.is_object()) return not_an_object();
  const json* value = field(args, name);
  if (!value) return std::optional<bool>{};
  if (!value->is_boolean()) return bad_argument(name, "true or false");
  return std::optional<bool>{value->get<bool>()};
}

Result<bool> required_bool(const json& args, std::string_view name) {
  auto value = optional_bool(args, name);
  if (!value) return value.take_error();
  if (!*value) return missing_argument(name);
  return **value;
}

// Unsigned and non-negative signed integers are both accepted. Floats, strings and negative
// numbers leave number empty and are refused like out-of-range values, with range.expected. E.g. 0
// read with kPixels: 0 < least 1, so the text is "invalid argument `w`: expected a whole number of
// pixels from 1 to 4294967295".
Result<std::uint64_t> parse_whole(const json& value, std::string_view name, WholeRange range) {
  std::optional<std::uint64_t> number;
  if (value.is_number_unsigned())
    number = value.get<std::uint64_t>();
  else if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  if (!number || *number < range.least || *number > range.most)
    return bad_argument(name, range.expected);
  return *number;
}

// The cast keeps the value only when range.most is at most 4294967295. A wider range such as
// kIndex belongs with parse_whole instead.
Result<std::uint32_t> parse_u32(const json& value, std::string_view name, WholeRange range) {
  auto number = parse_whole(value, name, range);
  if (!number) return number.take_error();
  return static_cast<std::uint32_t>(*number);
}

Result<std::uint32_t> required_u32(const json& args, std::string_view name, WholeRange range) {
  auto value = required(args, name);
  if (!value) return value.take_error();
  return parse_u32(**value, name, range);
}

// Negative values are accepted. An unsigned value above the signed maximum, e.g.
// 9223372036854775808, is refused rather than wrapped, and so are floats.
Result<std::int64_t> parse_integer(const json& value, std::string_view name,
                                   std::string_view expected) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
      return bad_argument(name, expected);
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (!value.is_number_integer()) return bad_argument(name, expected);
  return value.get<std::int64_t>();
}

// An absent or null label means the caller's own window, while a non-string label is refused
// before any lookup. The not-found text quotes at most 64 characters of the label.
Result<const detail::WindowRecord*> target_window(const detail::WindowService& windows,
                                                  const Call& call, std::string_view name) {
  auto label = optional_string(call.args, name);
  if (!label) return label.take_error();
  if (!*label) return &call.caller;
  if (const detail::WindowRecord* w = windows.by_label(**label)) return w;
  return not_found("window not found: " + shown(**label));
}

// The same fallback applies as for windows, but the label is always read from the field "label"
// and matched against web view labels.
Result<const detail::WindowRecord*> target_webview(const detail::WindowService& windows,
                                                   const Call& call) {
  auto label = optional_string(call.args, "label");
  if (!label) return label.take_error();
  if (!*label) return &call.caller;
  if (const detail::WindowRecord* w = windows.by_webview(**label)) return w;
  return not_found("webview not found: " + shown(**label));
}

}  // namespace casement::commands
