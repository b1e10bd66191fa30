// The command-argument readers every group uses: what each accepts, and the text and kind
// of each refusal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "memory/backend.hpp"

namespace {

using casement::ErrorKind;
using casement::Result;
using nlohmann::json;
namespace commands = casement::commands;

// One table row. `read` applies a reader to the parsed `args` and renders a success as text.
// `expected` is that text or the exact error message. Refused rows also check `kind`, which
// defaults to InvalidArgument.
struct Case {
  std::string what;
  std::function<Result<std::string>(const json&)> read;
  std::string args;      // JSON text
  std::string expected;  // the value read, as text, or the refusal
  ErrorKind kind = ErrorKind::InvalidArgument;
  bool refused = true;
};

Case accepts(std::string what, std::function<Result<std::string>(const json&)> read,
             std::string args, std::string value) {
  // The `{}` value-initializes `kind` to the enum's zero value, which is harmless because `kind`
  // is checked only for refused rows.
  return {std::move(what), std::move(read), std::move(args), std::move(value), {}, false};
}

template <class T>
Result<std::string> shown(Result<T> r) {
  if (!r) return r.take_error();
  if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return *r ? **r : std::string("<none>");
  else if constexpr (std::is_same_v<T, std::optional<bool>>)
    return *r ? std::string(**r ? "true" : "false") : std::string("<none>");
  else if constexpr (std::is_same_v<T, bool>)
    return std::string(*r ? "true" : "false");
  else if constexpr (std::is_same_v<T, std::string>)
    return *r;
  else if constexpr (std::is_same_v<T, const json*>)
    return *r ? (*r)->dump() : std::string("<null>");
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    std::string out;
    for (const auto& s : *r) out += s + ";";
    return out;
  } else
    return std::to_string(*r);
}

// Reads the field `name` with required_u32. The range defaults to kId.
auto u32(std::string name, commands::WholeRange range = commands::kId) {
  return [=](const json& a) { return shown(commands::required_u32(a, name, range)); };
}

TEST(Args, EachReaderAcceptsItsShapeAndNamesWhatIsWrong) {
  using commands::kIndex;
  using commands::kPixels;
  using commands::kResourceId;
  // Uses `a.at("n")`, which throws when "n" is absent, so every row using `whole` or `integer`
  // must supply "n".
  const auto whole = [](commands::WholeRange range) {
    return [=](const json& a) { return shown(commands::parse_whole(a.at("n"), "n", range)); };
  };
  const auto integer = [](const json& a) {
    return shown(commands::parse_integer(a.at("n"), "n", "a whole number"));
  };
  const auto opt_string = [](const json& a) { return shown(commands::optional_string(a, "s")); };
  const auto req_string = [](const json& a) { return shown(commands::required_string(a, "s")); };
  const auto opt_bool = [](const json& a) { return shown(commands::optional_bool(a, "b")); };
  const auto req_bool = [](const json& a) { return shown(commands::required_bool(a, "b")); };
  const auto nullable = [](const json& a) { return shown(commands::nullable(a, "x")); };
  const auto list = [](const json& a) { return shown(commands::string_list(a, "paths")); };

  // The edge rows pin the bounds. For kResourceId, 4294967295 is accepted and 4294967296 refused.
  // -0 reads as 0. A string of digits is refused. For kPixels, 1 is the least value. For kIndex,
  // 9223372036854775807 is accepted and one more is refused.
  const std::vector<Case> cases = {
      accepts("an id", u32("rid", kResourceId), R"({"rid":5})", "5"),
      accepts("the largest id", u32("rid", kResourceId), R"({"rid":4294967295})", "4294967295"),
      accepts("minus zero is zero", u32("rid", kResourceId), R"({"rid":-0})", "0"),
      {"no field", u32("rid", kResourceId), "{}", "missing required argument `rid`"},
      {"null is missing", u32("rid", kResourceId), R"({"rid":null})",
       "missing required argument `rid`"},
      {"negative", u32("rid", kResourceId), R"({"rid":-1})",
       "invalid argument `rid`: expected a resource id (a whole number)"},
      {"past 32 bits", u32("rid", kResourceId), R"({"rid":4294967296})",
       "invalid argument `rid`: expected a resource id (a whole number)"},
      {"a fraction", u32("handler"), R"({"handler":1.5})",
       "invalid argument `handler`: expected a non-negative whole number"},
      {"a string of digits", u32("handler"), R"({"handler":"1"})",
       "invalid argument `handler`: expected a non-negative whole number"},
      {"past 64 bits", u32("handler"), R"({"handler":18446744073709551615})",
       "invalid argument `handler`: expected a non-negative whole number"},
      {"no object", u32("rid"), "[1]", "invalid arguments: expected a JSON object"},
      {"below the least", u32("width", kPixels), R"({"width":0})",
       "invalid argument `width`: expected a whole number of pixels from 1 to 4294967295"},
      accepts("the least", u32("width", kPixels), R"({"width":1})", "1"),
      accepts("an index up to 63 bits", whole(kIndex), R"({"n":9223372036854775807})",
              "9223372036854775807"),
      {"an index past 63 bits", whole(kIndex), R"({"n":9223372036854775808})",
       "invalid argument `n`: expected a non-negative whole number"},
      accepts("a negative integer", integer, R"({"n":-5})", "-5"),
      {"an integer past 63 bits", integer, R"({"n":9223372036854775808})",
       "invalid argument `n`: expected a whole number"},
      {"a fraction for an integer", integer, R"({"n":2.5})",
       "invalid argument `n`: expected a whole number"},
      accepts("no string", opt_string, "{}", "<none>"),
      accepts("a null string", opt_string, R"({"s":null})", "<none>"),
      accepts("a string", opt_string, R"({"s":"x"})", "x"),
      {"not a string", opt_string, R"({"s":3})", "invalid argument `s`: expected a string"},
      {"a required string", req_string, "{}", "missing required argument `s`"},
      {"a string of no object", req_string, "\"s\"", "invalid arguments: expected a JSON object"},
      accepts("no boolean", opt_bool, "{}", "<none>"),
      accepts("a boolean", req_bool, R"({"b":false})", "false"),
      {"not a boolean", req_bool, R"({"b":1})", "invalid argument `b`: expected true or false"},
      {"a required boolean", req_bool, R"({"b":null})", "missing required argument `b`"},
      accepts("null where null clears", nullable, R"({"x":null})", "<null>"),
      accepts("a value where null clears", nullable, R"({"x":[1]})", "[1]"),
      {"absent where null clears", nullable, "{}", "missing required argument `x`"},
      accepts("a list of strings", list, R"({"paths":["a","b"]})", "a;b;"),
      {"a list with a number", list, R"({"paths":["a",1]})",
       "invalid argument `paths`: expected an array of strings"},
      {"no list", list, R"({"paths":"a"})",
       "invalid argument `paths`: expected an array of strings"},
  };
  for (const auto& c : cases) {
    auto read = c.read(json::parse(c.args));
    if (!c.refused) {
      ASSERT_TRUE(read.ok()) << c.what << ": " << read.error().message;
      EXPECT_EQ(*read, c.expected) << c.what;
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, that is when `read` holds a
    // value, so `*read` is valid there.
    ASSERT_FALSE(read.ok()) << c.what << " read " << *read;
    EXPECT_EQ(read.error().message, c.expected) << c.what;
    EXPECT_EQ(read.error().kind, c.kind) << c.what;
  }
}

// Windows and web views by label: the caller's own by default, another one by name.
TEST(Args, TheTargetIsTheCallersOwnOrTheOneNamed) {
  // Two windows in an in-memory platform: "main" with web view "main", and "second" with web view
  // "second-view". The first record added, "main", is the caller.
  casement::memory::MemoryPlatform platform;
  casement::detail::WindowTable table;
  table.add({"main", "main", 1});
  table.add({"second", "second-view", 2});
  casement::detail::WindowService windows(table, platform);
  const casement::detail::WindowRecord& caller = table.all().front();
  const std::vector<casement::GrantEntry> grants;
  // 70 characters: the "not found" message quotes only the first 64.
  const std::string long_label(70, 'w');

  struct Target {
    std::string what;
    json args;
    bool webview;
    std::string expected;  // the label found, or the refusal
    ErrorKind kind = ErrorKind::NotFound;
  };
  const std::vector<Target> cases = {
      {"window by default", json::object(), false, "main"},
      {"window by null", {{"label", nullptr}}, false, "main"},
      {"window named", {{"label", "second"}}, false, "second"},
      {"window unknown", {{"label", "nope"}}, false, "window not found: nope"},
      {"window label cut short",
       {{"label", long_label}},
       false,
       "window not found: " + long_label.substr(0, 64)},
      {"window label not a string",
       {{"label", 5}},
       false,
       "invalid argument `label`: expected a string",
       ErrorKind::InvalidArgument},
      {"web view by default", json::object(), true, "main"},
      {"web view named", {{"label", "second-view"}}, true, "second"},
      {"web view by its window's label", {{"label", "second"}}, true, "webview not found: second"},
  };
  for (const auto& c : cases) {
    casement::detail::CommandCall call{caller, c.args, c.args.dump(), true, grants};
    // target_webview matches web view labels. "second-view" finds the window labelled "second",
    // while the window label "second" finds no web view. Either way the record's window label is
    // what is compared.
    auto found = c.webview ? commands::target_webview(windows, call)
                           : commands::target_window(windows, call);
    if (found) {
      EXPECT_EQ((*found)->label, c.expected) << c.what;
    } else {
      EXPECT_EQ(found.error().message, c.expected) << c.what;
      EXPECT_EQ(found.error().kind, c.kind) << c.what;
    }
  }
  // Another field may name the window, as the menu group's `window` does.
  json named = {{"window", "second"}};
  casement::detail::CommandCall call{caller, named, named.dump(), true, grants};
  auto found = commands::target_window(windows, call, "window");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ((*found)->label, "second");
}

}  // namespace
