#pragma once
// Lexical path rules, POSIX and Windows, as pure string functions: nothing here touches
// the file system or asks the operating system anything, so both rule sets are testable
// on every platform. The product uses the rules of the platform it was built for
// (`os::path_style()`).
//
// The answers follow what page developers know from the common path libraries:
// basename("/a/b/") is "b", extname(".bashrc") is "", normalize("") is ".",
// dirname("C:\\") is "C:\\". Windows rules know drive letters (compared without
// regard to case), UNC roots (\\server\share\), device roots (\\.\name) and verbatim
// paths (\\?\...), which Windows takes literally and so are kept as written.
#include <span>
#include <string>
#include <string_view>

#include "casement/result.hpp"

namespace casement::path_rules {

enum class Style { Posix, Windows };

// The last component, trailing separators ignored; a root alone has none (""). When
// `ext` is given and the name ends with it, that ending is cut off.
std::string basename(Style style, std::string_view path, std::string_view ext = {});

// Everything before the last component, as written; "." when there is nothing before
// it; a root alone is its own directory.
std::string dirname(Style style, std::string_view path);

// The last component's ending from its last "." on; "" when it has no ".", when that
// "." is its first character (".bashrc") and for "..".
std::string extname(Style style, std::string_view path);

// POSIX: begins with "/". Windows: has a root (C:\, \, \\server\share, \\.\, \\?\);
// drive-relative paths such as "C:a" are not absolute.
bool is_absolute(Style style, std::string_view path);

// Separators made one, "." dropped, ".." folded lexically (never above a root), a
// trailing separator kept; "" becomes ".". Verbatim paths are answered as written.
std::string normalize(Style style, std::string_view path);

// The non-empty parts joined with the style's separator, then normalized; "." when
// there are none. Later absolute parts are joined like any other.
std::string join(Style style, std::span<const std::string> parts);

// The parts taken from right to left until an absolute path (on Windows, one with its
// drive or share) is formed, the working directory `cwd` supplying what is missing;
// normalized, without a trailing separator. On Windows a drive-relative part on another
// drive than `cwd` resolves against that drive's root.
std::string resolve(Style style, std::span<const std::string> parts, std::string_view cwd);

// `relative` below `base`, normalized, without a trailing separator. Refused when
// `relative` is rooted, names a drive or climbs above `base` with "..".
Result<std::string> join_inside(Style style, std::string_view base, std::string_view relative);

}  // namespace casement::path_rules
