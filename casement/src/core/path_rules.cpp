/*
 * Parses paths under POSIX or Windows rules into a root kind, the root as written and the rest,
 * and builds the public path operations on that parse. parse hands Windows text to parse_windows,
 * which sends "\\?\" paths to parse_verbatim; POSIX only splits off leading slashes. components,
 * fold and joined turn the rest into a normalized body, and render_root or device_key write the
 * root back. resolve walks its parts from last to first until the path is complete, and
 * join_inside refuses relative text that could climb out of its base.
 */
#include "core/path_rules.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace casement::path_rules {
namespace {

// How a path begins. Everything after the root is a list of components.
enum class RootKind {
  None,           // a, ./a, ../a
  Rooted,         // /a (POSIX), \a (the current drive's root on Windows)
  Drive,          // C:a, relative to drive C's working directory
  DriveAbsolute,  // C:\a
  Unc,            // \\server\share\a
  Device,         // \\.\COM1, \\.\C:\a
  Verbatim,       // \\?\C:\a, \\?\UNC\server\share\a: passed to the file system as written
};

struct Parsed {
  RootKind kind = RootKind::None;
  std::string_view root;  // as written, with the separators that follow it
  std::string_view rest;
  std::string_view server;  // UNC server, or the device's name
  std::string_view share;
};

bool any_separator(Style style, char c) {
  return c == '/' || (style == Style::Windows && c == '\\');
}

// Windows reads every character of a verbatim path literally except the backslash.
bool separator_of(Style style, RootKind kind, char c) {
  if (kind == RootKind::Verbatim) return c == '\\';
  return any_separator(style, c);
}

char preferred_separator(Style style) { return style == Style::Windows ? '\\' : '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower_ascii(x) == lower_ascii(y);
         });
}

// Rooted counts as absolute even on Windows, where it depends on the current drive; Drive does
// not, since its meaning depends on that drive's working directory.
bool absolute_kind(RootKind kind) { return kind != RootKind::None && kind != RootKind::Drive; }

std::size_t skip_separators(Style style, std::string_view path, std::size_t i) {
  while (i < path.size() && any_separator(style, path[i])) ++i;
  return i;
}

std::size_t next_separator(Style style, std::string_view path, std::size_t i) {
  while (i < path.size() && !any_separator(style, path[i])) ++i;
  return i;
}

// root and rest are views into `path`, so a Parsed is only usable while the caller's string lives.
Parsed split(std::string_view path, std::size_t root_end, RootKind kind) {
  Parsed p;
  p.kind = kind;
  p.root = path.substr(0, root_end);
  p.rest = path.substr(root_end);
  return p;
}

// For "\\?\UNC\srv\sh\x" the server is "srv", the share "sh", the root runs through the backslash
// after "sh", and the rest is "x".
Parsed parse_verbatim(std::string_view path) {
  constexpr std::size_t kPrefix = 4;  // "\\?\"
  auto to_backslash = [&](std::size_t from) {
    return std::min(path.find('\\', from), path.size());
  };
  // The root ends after the backslash that closes it, when there is one.
  auto through = [&](std::size_t at) { return at < path.size() ? at + 1 : at; };
  std::string_view after = path.substr(kPrefix);
  std::size_t end;
  std::string_view server, share;
  // "UNC" matches in any letter case, but only a backslash may follow it.
  if (after.size() >= 4 && iequals(after.substr(0, 3), "UNC") && after[3] == '\\') {
    std::size_t server_begin = kPrefix + 4;
    std::size_t server_end = to_backslash(server_begin);
    server = path.substr(server_begin, server_end - server_begin);
    end = server_end;
    if (server_end < path.size()) {
      std::size_t share_end = to_backslash(server_end + 1);
      share = path.substr(server_end + 1, share_end - server_end - 1);
      end = through(share_end);
    }
  } else if (after.size() >= 2 && is_drive_letter(after[0]) && after[1] == ':') {
    end = kPrefix + 2;
    // "\\?\C:" alone gives that root and an empty rest.
    if (end < path.size() && path[end] == '\\') ++end;
  } else {
    // Any other verbatim root runs to the next backslash: "\\?\X\a" has root "\\?\X\" and rest
    // "a".
    end = through(to_backslash(kPrefix));
  }
  Parsed p = split(path, end, RootKind::Verbatim);
  p.server = server;
  p.share = share;
  return p;
}

Parsed parse_windows(std::string_view path) {
  constexpr Style w = Style::Windows;
  const std::size_t n = path.size();
  // Only a literal backslash prefix is verbatim; "//?/" goes on to the device branch below.
  if (path.substr(0, 4) == "\\\\?\\") return parse_verbatim(path);
  auto sep = [&](std::size_t i) { return i < n && any_separator(w, path[i]); };
  if (sep(0) && sep(1)) {
    // "\\" alone or three separators: just the current drive's root.
    if (n == 2 || sep(2)) return split(path, skip_separators(w, path, 0), RootKind::Rooted);
    // "\\.\COM1" takes "COM1" as the device name. "\\." alone clamps the name start to the length
    // and gives an empty name.
    if ((path[2] == '.' || path[2] == '?') && (n == 3 || sep(3))) {
      std::size_t name_begin = std::min<std::size_t>(4, n);
      std::size_t name_end = next_separator(w, path, name_begin);
      Parsed p = split(path, skip_separators(w, path, name_end), RootKind::Device);
      p.server = path.substr(name_begin, name_end - name_begin);
      return p;
    }
    // For "\\srv\sh\a" the server spans 2 to 5, the share 6 to 8, and the root ends at 9, leaving
    // rest "a".
    std::size_t server_end = next_separator(w, path, 2);
    std::size_t share_begin = skip_separators(w, path, server_end);
    std::size_t share_end = next_separator(w, path, share_begin);
    Parsed p = split(path, skip_separators(w, path, share_end), RootKind::Unc);
    p.server = path.substr(2, server_end - 2);
    p.share = path.substr(share_begin, share_end - share_begin);
    return p;
  }
  if (n >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    if (sep(2)) return split(path, skip_separators(w, path, 2), RootKind::DriveAbsolute);
    // "C:a" keeps root "C:" with no separator, so the rest stays relative to that drive.
    return split(path, 2, RootKind::Drive);
  }
  if (sep(0)) return split(path, skip_separators(w, path, 0), RootKind::Rooted);
  return split(path, 0, RootKind::None);
}

Parsed parse(Style style, std::string_view path) {
  if (style == Style::Windows) return parse_windows(path);
  std::size_t root_end = skip_separators(style, path, 0);
  // Every leading slash belongs to the root, so "//a" has root "//"; render_root later writes it
  // as one "/".
  return split(path, root_end, root_end ? RootKind::Rooted : RootKind::None);
}

// The root as normalized output writes it.
std::string render_root(Style style, const Parsed& p) {
  switch (p.kind) {
    case RootKind::None:
      return "";
    case RootKind::Rooted:
      return std::string(1, preferred_separator(style));
    case RootKind::Drive:
      return std::string(p.root);
    case RootKind::DriveAbsolute:
      // The drive letter keeps its case and gets one backslash: "c:/x" has root "c:\".
      return std::string(p.root.substr(0, 2)) + "\\";
    case RootKind::Unc: {
      std::string r = "\\\\" + std::string(p.server) + "\\";
      if (!p.share.empty()) r += std::string(p.share) + "\\";
      return r;
    }
    case RootKind::Device: {
      // "\\.\" in any separators is one device namespace; "//?/" is a device path too
      // and must not be turned into the verbatim "\\?\".
      std::string prefix = p.root.substr(0, 3).back() == '.' ? std::string("\\\\.\\")
                                                             : std::string(p.root.substr(0, 4));
      std::string r = prefix + std::string(p.server);
      // A backslash is added only when separators followed the name in the root. "\\.\C:\a" has
      // root length 7, more than 4 + 2, giving "\\.\C:\"; "\\.\COM1" gets none.
      if (p.root.size() > 4 + p.server.size()) r += "\\";
      return r;
    }
    case RootKind::Verbatim:
      return std::string(p.root);
  }
  return "";
}

// Empty pieces are skipped, so repeated or trailing separators add no components. separator_of
// splits a verbatim rest only at backslashes.
std::vector<std::string_view> components(Style style, RootKind kind, std::string_view rest) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t e = i;
    while (e < rest.size() && !separator_of(style, kind, rest[e])) ++e;
    if (e > i) out.push_back(rest.substr(i, e - i));
    i = e + 1;
  }
  return out;
}

// "." dropped and ".." folded; above a root ".." has nowhere to go and is dropped.
std::vector<std::string_view> fold(std::vector<std::string_view> parts, bool rooted) {
  std::vector<std::string_view> out;
  for (std::string_view c : parts) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." after an unfolded ".." stays, so relative "../../a" keeps both, while rooted
      // "/../a" folds to "a".
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!rooted)
        out.push_back(c);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string_view without_trailing_separators(Style style, const Parsed& p) {
  std::string_view rest = p.rest;
  while (!rest.empty() && separator_of(style, p.kind, rest.back())) rest.remove_suffix(1);
  return rest;
}

// Trailing separators are dropped first, so "/a/b//" yields "b", and a bare root yields "".
std::string_view last_component(Style style, std::string_view path) {
  Parsed p = parse(style, path);
  std::string_view rest = without_trailing_separators(style, p);
  std::size_t i = rest.size();
  while (i > 0 && !separator_of(style, p.kind, rest[i - 1])) --i;
  return rest.substr(i);
}

// What names the drive or share a Windows path is on; "" when it names none.
std::string device_key(const Parsed& p) {
  switch (p.kind) {
    case RootKind::Drive:
    case RootKind::DriveAbsolute:
      return std::string(p.root.substr(0, 2));
    case RootKind::Unc:
    case RootKind::Device: {
      std::string r = render_root(Style::Windows, p);
      // The key is the rendered root without its last backslash: "\\srv\sh\a" gives "\\srv\sh".
      if (!r.empty() && r.back() == '\\') r.pop_back();
      return r;
    }
    case RootKind::Verbatim: {
      std::string r(p.root);
      if (!r.empty() && r.back() == '\\') r.pop_back();
      return r;
    }
    default:
      return "";
  }
}

// Parts are prepended to the tail from last to first until one starts with '/'; cwd is used only
// if none did. With parts ("a", "/b", "c") and cwd "/w", the tail is "/b/c" and the answer "/b/c".
// A relative cwd leaves the answer relative, or "." when empty.
std::string resolve_posix(std::span<const std::string> parts, std::string_view cwd) {
  std::string tail;
  bool rooted = false;
  auto take = [&](std::string_view part) {
    if (part.empty()) return;
    tail = tail.empty() ? std::string(part) : std::string(part) + "/" + tail;
    rooted = part.front() == '/';
  };
  for (std::size_t i = parts.size(); i-- > 0 && !rooted;) take(parts[i]);
  if (!rooted) take(cwd);
  std::string body = joined(fold(components(Style::Posix, RootKind::None, tail), rooted), '/');
  if (rooted) return "/" + body;
  return body.empty() ? "." : body;
}

// The first drive or share met walking backwards decides the answer, and parts on other drives are
// skipped. With parts ("C:\x", "D:y") and cwd "E:\w", only "D:y" is taken, and the answer is
// "D:\y".
std::string resolve_windows(std::span<const std::string> parts, std::string_view cwd) {
  constexpr Style w = Style::Windows;
  std::optional<Parsed> device;
  std::string key;
  std::string tail;
  bool rooted = false;
  // A verbatim path is kept as written, with what follows it joined on.
  std::string verbatim_base, verbatim_after;
  // Answers whether the path is complete: rooted and on a known drive or share.
  auto take = [&](std::string_view part) {
    if (part.empty()) return false;
    Parsed p = parse(w, part);
    std::string k = device_key(p);
    if (!k.empty()) {
      if (device && !iequals(k, key)) return false;  // about another drive: not ours
      if (!device) {
        device = p;
        key = k;
        if (p.kind == RootKind::Verbatim) {
          // If a later part already rooted the tail, only the verbatim root is the base: parts
          // ("\\?\C:\x", "\a") give "\\?\C:\a".
          verbatim_base = rooted ? std::string(p.root) : std::string(part);
          verbatim_after = tail;
        }
      }
    }
    // Once rooted, parts further back add no text; the walk only continues to learn the drive or
    // share.
    if (!rooted) {
      if (!p.rest.empty())
        tail = tail.empty() ? std::string(p.rest) : std::string(p.rest) + "\\" + tail;
      rooted = absolute_kind(p.kind);
    }
    return rooted && device.has_value();
  };
  bool complete = false;
  for (std::size_t i = parts.size(); i-- > 0 && !complete;) complete = take(parts[i]);
  if (!complete) take(cwd);

  // The text after a verbatim base is joined on as is, without folding "." or "..".
  if (device && device->kind == RootKind::Verbatim) {
    std::string out = verbatim_base;
    if (!verbatim_after.empty()) {
      if (out.back() != '\\' && verbatim_after.front() != '\\') out += '\\';
      out += verbatim_after;
    }
    return out;
  }
  // A drive-relative path on a drive other than the working directory's lands on
  // that drive's root: the per-drive working directories are not ours to know.
  if (device) rooted = true;
  std::string body = joined(fold(components(w, RootKind::None, tail), rooted), '\\');
  std::string root;
  if (!device) {
    root = rooted ? "\\" : "";
  } else if (device->kind == RootKind::Drive || device->kind == RootKind::DriveAbsolute) {
    root = key + "\\";
  } else {
    root = key;
    // A UNC root always ends in a backslash; a device root gets one only before a body, so
    // "\\.\COM1" alone stays as it is.
    if (!body.empty() || device->kind == RootKind::Unc) root += '\\';
  }
  if (root.empty() && body.empty()) return ".";
  return root + body;
}

// Trimming never reaches into the root, so "/" and "C:\" keep their separators.
std::string trim_trailing_separators(Style style, std::string text) {
  Parsed p = parse(style, text);
  std::size_t keep = p.root.size();
  while (text.size() > keep && separator_of(style, p.kind, text.back())) text.pop_back();
  return text;
}

bool only_dots_and_spaces(std::string_view name) {
  return name.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

// The suffix is compared with case: "b.txt" with ".txt" gives "b", and with ".TXT" stays "b.txt".
std::string basename(Style style, std::string_view path, std::string_view ext) {
  std::string_view name = last_component(style, path);
  if (!ext.empty() && name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext)
    name.remove_suffix(ext.size());
  return std::string(name);
}

// Steps back over the last name, then over the separators before it. "/a/b/" gives "/a", "/a"
// gives "/", and "a" gives ".".
std::string dirname(Style style, std::string_view path) {
  if (path.empty()) return ".";
  Parsed p = parse(style, path);
  std::string_view rest = without_trailing_separators(style, p);
  std::size_t i = rest.size();
  while (i > 0 && !separator_of(style, p.kind, rest[i - 1])) --i;
  while (i > 0 && separator_of(style, p.kind, rest[i - 1])) --i;
  if (i == 0) return p.root.empty() ? "." : std::string(p.root);
  return std::string(p.root) + std::string(rest.substr(0, i));
}

// A leading dot does not start an extension: ".bashrc" gives "", "a.b.c" gives ".c", and "a."
// gives ".".
std::string extname(Style style, std::string_view path) {
  std::string_view name = last_component(style, path);
  if (name == "..") return "";
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot));
}

bool is_absolute(Style style, std::string_view path) {
  return absolute_kind(parse(style, path).kind);
}

// Verbatim text is returned untouched. Otherwise a trailing separator survives: "a/b/../" becomes
// "a/", and "./" becomes "./".
std::string normalize(Style style, std::string_view path) {
  if (path.empty()) return ".";
  Parsed p = parse(style, path);
  if (p.kind == RootKind::Verbatim) return std::string(path);
  bool rooted = absolute_kind(p.kind);
  char separator = preferred_separator(style);
  std::string body = joined(fold(components(style, p.kind, p.rest), rooted), separator);
  std::string root = render_root(style, p);
  if (body.empty()) {
    if (rooted) return root;
    body = ".";
  }
  if (!p.rest.empty() && separator_of(style, p.kind, p.rest.back())) body += separator;
  return root + body;
}

// Parts are concatenated, with a separator added only where the text so far lacks one, then
// normalized: ("a", "", "b/") gives "a/b/". The separator test uses the first part's root kind.
std::string join(Style style, std::span<const std::string> parts) {
  std::string out;
  RootKind first = RootKind::None;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (out.empty()) {
      out = part;
      first = parse(style, part).kind;
      continue;
    }
    if (!separator_of(style, first, out.back())) out += preferred_separator(style);
    out += part;
  }
  if (out.empty()) return ".";
  // Joining "\" and "\server" must not make a UNC path that no part named.
  if (style == Style::Windows && first != RootKind::Unc && first != RootKind::Device &&
      first != RootKind::Verbatim) {
    std::size_t lead = skip_separators(style, out, 0);
    // Joining "\" and "\srv" first gives "\\srv"; this step collapses the lead back to "\srv".
    if (lead > 1) out.replace(0, lead, "\\");
  }
  return normalize(style, out);
}

std::string resolve(Style style, std::span<const std::string> parts, std::string_view cwd) {
  return style == Style::Windows ? resolve_windows(parts, cwd) : resolve_posix(parts, cwd);
}

// The relative text must have no root at all, so "/x", "\x" and "C:x" are refused. ".." only
// passes while it cancels an earlier name: "a/../b" is accepted, "a/../../b" refused. Base "/srv/"
// with "x/./y" gives "/srv/x/y".
Result<std::string> join_inside(Style style, std::string_view base, std::string_view relative) {
  static constexpr const char* kOutside = "the path must stay inside the base directory";
  if (relative.find('\0') != std::string_view::npos)
    return invalid_argument("the path contains a NUL character");
  Parsed p = parse(style, relative);
  if (p.kind != RootKind::None) return invalid_argument(kOutside);
  std::vector<std::string_view> names;
  // With no root, the components of the whole text are the components of its rest.
  for (std::string_view c : components(style, p.kind, relative)) {
    // Windows drops trailing dots and spaces from names, so ".. " would climb too.
    if (style == Style::Windows && c != "." && c != ".." && only_dots_and_spaces(c))
      return invalid_argument("the path has a name made only of dots and spaces (\"" +
                              std::string(c) + "\"), which Windows does not keep as written");
    if (c == ".") continue;
    if (c == "..") {
      if (names.empty()) return invalid_argument(kOutside);
      names.pop_back();
      continue;
    }
    names.push_back(c);
  }
  // Trailing separators are trimmed but the root is kept, so base "/" with "a" gives "/a" rather
  // than "//a".
  std::string out = trim_trailing_separators(style, normalize(style, base));
  Parsed b = parse(style, out);
  for (std::string_view name : names) {
    if (!out.empty() && !separator_of(style, b.kind, out.back())) out += preferred_separator(style);
    out += name;
  }
  return out;
}

}  // namespace casement::path_rules
