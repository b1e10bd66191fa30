// The path group: the platform's path rules over the page's strings, and the user's and
// the application's folders. Nothing here touches the file system: folders are named,
// never made.
#include <array>
#include <filesystem>
#include <system_error>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/os.hpp"
#include "core/path_rules.hpp"

namespace casement::commands {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The application's folders are named by its identifier.
struct PathServices {
  // A reference: pick binds it to the identity inside the offered services, so those services must
  // outlive this struct.
  const std::string& identifier;
};

// u8string yields UTF-8 whatever the platform's native encoding; its char8_t bytes are copied
// unchanged into a std::string so they can go into JSON answers and path_rules calls.
std::string utf8(const fs::path& p) {
  std::u8string text = p.u8string();
  return std::string(text.begin(), text.end());
}

// Every path command checks its arguments in order and returns the first error unchanged; the
// platform's path style, read on each call, chooses the separator and root rules that path_rules
// applies.
Result<Answer> basename(PathServices&, const Call& call) {
  auto path = required_string(call.args, "path");
  if (!path) return path.take_error();
  auto ext = optional_string(call.args, "ext");
  if (!ext) return ext.take_error();
  // An absent ext is passed on as the empty string.
  return Answer(path_rules::basename(os::path_style(), *path, ext->value_or("")));
}

Result<Answer> dirname(PathServices&, const Call& call) {
  auto path = required_string(call.args, "path");
  if (!path) return path.take_error();
  return Answer(path_rules::dirname(os::path_style(), *path));
}

Result<Answer> extname(PathServices&, const Call& call) {
  auto path = required_string(call.args, "path");
  if (!path) return path.take_error();
  return Answer(path_rules::extname(os::path_style(), *path));
}

Result<Answer> is_absolute(PathServices&, const Call& call) {
  auto path = required_string(call.args, "path");
  if (!path) return path.take_error();
  return Answer(path_rules::is_absolute(os::path_style(), *path));
}

Result<Answer> join(PathServices&, const Call& call) {
  auto paths = string_list(call.args, "paths");
  if (!paths) return paths.take_error();
  return Answer(path_rules::join(os::path_style(), *paths));
}

Result<Answer> normalize(PathServices&, const Call& call) {
  auto path = required_string(call.args, "path");
  if (!path) return path.take_error();
  return Answer(path_rules::normalize(os::path_style(), *path));
}

Result<Answer> resolve(PathServices&, const Call& call) {
  auto paths = string_list(call.args, "paths");
  if (!paths) return paths.take_error();
  std::error_code ec;
  // The non-throwing overload turns a missing or unreadable working directory into an Error answer
  // instead of an exception escaping the command.
  fs::path cwd = fs::current_path(ec);
  if (ec) return Error{"cannot resolve against the current working directory: " + ec.message()};
  // The working directory is passed as UTF-8 text so the relative entries of paths have a base to
  // resolve against.
  return Answer(path_rules::resolve(os::path_style(), *paths, utf8(cwd)));
}

// The base directories, numbered as pages name them. The application's own folders are
// named by its identifier below the user's folder of that kind; its log folder is
// "logs" inside its local data folder on every platform.
enum class Below { Nothing, Identifier, IdentifierLogs };

// One table entry: number is what a page sends, name only appears in error text, base picks the
// system folder, and below says what is appended to it.
struct BaseDirectoryRow {
  int number;
  std::string_view name;
  os::BaseDirectory base;
  Below below;
};

using os::BaseDirectory;
// Lookup goes by each row's number field, not by position, but the error text's upper bound is the
// array's size, so the numbers must keep running 1 to 23 without gaps. Example: 17 maps to the
// local data folder with the identifier and "logs" below it.
constexpr std::array<BaseDirectoryRow, 23> kBaseDirectories{{
    {1, "Audio", BaseDirectory::Audio, Below::Nothing},
    {2, "Cache", BaseDirectory::Cache, Below::Nothing},
    {3, "Config", BaseDirectory::Config, Below::Nothing},
    {4, "Data", BaseDirectory::Data, Below::Nothing},
    {5, "LocalData", BaseDirectory::LocalData, Below::Nothing},
    {6, "Document", BaseDirectory::Document, Below::Nothing},
    {7, "Download", BaseDirectory::Download, Below::Nothing},
    {8, "Picture", BaseDirectory::Picture, Below::Nothing},
    {9, "Public", BaseDirectory::Public, Below::Nothing},
    {10, "Video", BaseDirectory::Video, Below::Nothing},
    {11, "Resource", BaseDirectory::Resource, Below::Nothing},
    {12, "Temp", BaseDirectory::Temp, Below::Nothing},
    {13, "AppConfig", BaseDirectory::Config, Below::Identifier},
    {14, "AppData", BaseDirectory::Data, Below::Identifier},
    {15, "AppLocalData", BaseDirectory::LocalData, Below::Identifier},
    {16, "AppCache", BaseDirectory::Cache, Below::Identifier},
    {17, "AppLog", BaseDirectory::LocalData, Below::IdentifierLogs},
    {18, "Desktop", BaseDirectory::Desktop, Below::Nothing},
    {19, "Executable", BaseDirectory::Executable, Below::Nothing},
    {20, "Font", BaseDirectory::Font, Below::Nothing},
    {21, "Home", BaseDirectory::Home, Below::Nothing},
    {22, "Runtime", BaseDirectory::Runtime, Below::Nothing},
    {23, "Template", BaseDirectory::Template, Below::Nothing},
}};

// Finds the row by a linear search and returns a pointer into the constexpr table, which stays
// valid for the program's life. Example: 13 gives the AppConfig row; 0 or 24 gives
// invalid_argument.
Result<const BaseDirectoryRow*> base_directory_argument(const json& args) {
  auto given = required(args, "directory");
  if (!given) return given.take_error();
  // Built once so the non-integer error and the unknown-number error describe the same accepted
  // range.
  const std::string expected =
      "a base directory number from 1 to " + std::to_string(kBaseDirectories.size());
  auto number = parse_integer(**given, "directory", expected);
  if (!number) return number.take_error();
  for (const auto& row : kBaseDirectories)
    if (*number == row.number) return &row;
  // The given value is echoed as JSON text, so a string argument appears quoted in the message.
  return invalid_argument("unknown base directory " + (*given)->dump() + ": expected " + expected);
}

Result<Answer> resolve_directory(PathServices& app, const Call& call) {
  auto row = base_directory_argument(call.args);
  if (!row) return row.take_error();
  auto path = optional_string(call.args, "path");
  if (!path) return path.take_error();

  // The system may have no folder of this kind; that becomes an error naming the row, such as "the
  // Runtime directory is not available".
  auto base = os::base_directory((*row)->base);
  if (!base)
    return Error{"the " + std::string((*row)->name) +
                 " directory is not available: " + base.error().message};
  const path_rules::Style style = os::path_style();
  std::string directory = utf8(*base);
  if ((*row)->below != Below::Nothing) {
    const std::string& identifier = app.identifier;
    std::string below = identifier;
    // Example: identifier "my.app" with row 17 appends "my.app/logs" to the local data folder; the
    // forward slash is handed to join_inside with the platform's style.
    if ((*row)->below == Below::IdentifierLogs) below += "/logs";
    // join_inside may refuse the joined path; since only the identifier has been appended here,
    // its refusal is reworded as the identifier's fault.
    auto app_folder = path_rules::join_inside(style, directory, below);
    if (!app_folder)
      return Error{"the application identifier `" + identifier +
                   "` does not name a folder: " + app_folder.error().message};
    directory = std::move(*app_folder);
  }
  // The page's optional path goes through the same join_inside; an absent one is passed as the
  // empty string, and a refusal here is returned unreworded.
  auto answer = path_rules::join_inside(style, directory, path->value_or(""));
  if (!answer) return answer.take_error();
  return Answer(std::move(*answer));
}

// The strings are the command names pages call; each maps to a handler taking the picked services.
constexpr std::array<Command<PathServices>, 8> kCommands{{
    {"basename", basename},
    {"dirname", dirname},
    {"extname", extname},
    {"is_absolute", is_absolute},
    {"join", join},
    {"normalize", normalize},
    {"resolve", resolve},
    {"resolve_directory", resolve_directory},
}};

// Keeps only the identifier from the core's services, by reference.
PathServices pick(const detail::Services& offer) { return {offer.identity.identifier}; }

}  // namespace

GroupDefinition path_group() { return define_group("path", kCommands, pick); }

}  // namespace casement::commands
