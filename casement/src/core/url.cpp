#include "casement/url.hpp"

#include <cstddef>

namespace casement {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

std::string describe_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  std::string out;
  if (byte == ' ') {
    out = "space";
  } else if (byte < 0x20 || byte == 0x7F) {
    out = "control character";
  } else if (byte >= 0x80) {
    out = "non-ASCII byte";
  } else {
    out = "character '";
    out += c;
    out += '\'';
  }
  out += " (0x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
  out += ')';
  return out;
}

// The input is not echoed: URLs can carry credentials and tokens, and error messages
// end up in logs. Offsets are enough to find the fault.
Error url_error(std::string_view what) {
  return invalid_argument("invalid URL: " + std::string(what));
}

Error char_error(char c, std::size_t offset, std::string_view where) {
  return url_error(describe_char(c) + " at offset " + std::to_string(offset) + " is not allowed" +
                   (where.empty() ? "" : " in the " + std::string(where)));
}

// Every byte must be printable ASCII and every '%' must start a two-digit hex escape.
// This holds for the whole text, so it is checked once up front. Beyond that, path, query
// and fragment accept any printable character: web engines report URLs that leave some
// characters RFC 3986 excludes (such as "[]{}|^") unescaped there, and the structure
// depends only on '/', '?' and '#'. Scheme and authority are checked strictly.
Result<void> check_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 0x20 || byte >= 0x7F) return char_error(text[i], i, "");
    if (text[i] == '%') {
      if (i + 2 >= text.size()) {
        return url_error("incomplete percent escape at offset " + std::to_string(i));
      }
      if (!is_hex(text[i + 1]) || !is_hex(text[i + 2])) {
        return url_error("malformed percent escape at offset " + std::to_string(i) +
                         " (expected two hex digits after '%')");
      }
    }
  }
  return ok();
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros.
bool is_ipv4(std::string_view s) {
  int octets = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < s.size() && is_digit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    const std::size_t len = i - start;
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
    ++octets;
    if (octets == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

// RFC 3986 IPv6address: eight 16-bit groups, or fewer with one "::", the last two groups
// optionally written as an IPv4 address.
bool is_ipv6(std::string_view s) {
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    compressed = true;
    i = 2;
  } else if (!s.empty() && s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && is_hex(s[j])) ++j;
    if (j < s.size() && s[j] == '.') {
      if (!is_ipv4(s.substr(i))) return false;
      groups += 2;
      break;
    }
    if (j == i || j - i > 4) return false;
    ++groups;
    i = j;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
    } else if (i == s.size()) {
      return false;  // a single trailing ':'
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool is_ipvfuture(std::string_view s) {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < s.size() && is_hex(s[i])) ++i;
  if (i == 1 || i >= s.size() || s[i] != '.') return false;
  ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!is_unreserved(s[i]) && !is_sub_delim(s[i]) && s[i] != ':') return false;
  }
  return true;
}

// Characters of userinfo and reg-name; '%' is already known to start a valid escape.
bool is_authority_char(char c, bool allow_colon) {
  return is_unreserved(c) || is_sub_delim(c) || c == '%' || (allow_colon && c == ':');
}

// A URI reference split into its five components (RFC 3986 section 3 / 4.1).
struct Parts {
  std::optional<std::string> scheme;
  bool has_authority = false;
  std::string userinfo;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Result<void> parse_authority(std::string_view text, std::size_t base_offset, Parts& out) {
  const std::size_t at = text.rfind('@');
  std::string_view hostport = text;
  if (at != std::string_view::npos) {
    const std::string_view userinfo = text.substr(0, at);
    for (std::size_t i = 0; i < userinfo.size(); ++i) {
      if (!is_authority_char(userinfo[i], true)) {
        return char_error(userinfo[i], base_offset + i, "userinfo");
      }
    }
    out.userinfo = std::string(userinfo);
    hostport = text.substr(at + 1);
  }
  const std::size_t host_offset = base_offset + (at == std::string_view::npos ? 0 : at + 1);

  std::string_view host;
  std::string_view rest;  // ":" port, or empty
  if (!hostport.empty() && hostport[0] == '[') {
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return url_error("IP literal host is missing its ']'");
    const std::string_view literal = hostport.substr(1, close - 1);
    if (!is_ipv6(literal) && !is_ipvfuture(literal)) {
      return url_error("host \"[" + std::string(literal) + "]\" is not a valid IP literal");
    }
    host = hostport.substr(0, close + 1);
    rest = hostport.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      return char_error(rest[0], host_offset + close + 1, "authority after the IP literal");
    }
  } else {
    const std::size_t colon = hostport.find(':');
    host = hostport.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : hostport.substr(colon);
    for (std::size_t i = 0; i < host.size(); ++i) {
      if (!is_authority_char(host[i], false)) return char_error(host[i], host_offset + i, "host");
    }
  }
  out.host = lower(host);

  if (!rest.empty()) {
    // An empty port ("http://a:/") is allowed by the grammar and means no port.
    const std::string_view digits = rest.substr(1);
    if (!digits.empty()) {
      std::uint32_t value = 0;
      for (char c : digits) {
        if (!is_digit(c)) {
          return url_error("port \"" + std::string(digits) + "\" is not a decimal number");
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
          return url_error("port \"" + std::string(digits) + "\" is out of range 0..65535");
        }
      }
      out.port = static_cast<std::uint16_t>(value);
    }
  }
  return ok();
}

Result<Parts> parse_reference(std::string_view text, bool require_scheme) {
  if (auto checked = check_characters(text); !checked) return checked.take_error();
  Parts out;
  std::size_t pos = 0;

  // A scheme is the text before the first ':' that comes before any '/', '?' or '#'.
  const std::size_t delim = text.find_first_of(":/?#");
  if (delim != std::string_view::npos && text[delim] == ':') {
    const std::string_view scheme = text.substr(0, delim);
    bool valid = !scheme.empty() && is_alpha(scheme[0]);
    for (char c : scheme) {
      if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') valid = false;
    }
    if (!valid) {
      // In a relative reference the first segment may not contain ':', so a bad scheme
      // can't be read as a path either.
      if (scheme.empty()) return url_error("scheme is empty");
      return url_error("scheme \"" + std::string(scheme) +
                       "\" must start with a letter and contain only letters, digits, '+', '-' "
                       "and '.'");
    }
    out.scheme = lower(scheme);
    pos = delim + 1;
  } else if (require_scheme) {
    return url_error("missing scheme (an absolute URL starts with a scheme such as \"https:\")");
  }

  const std::string_view rest = text.substr(pos);
  const std::size_t hash = rest.find('#');
  const std::string_view before_fragment = rest.substr(0, hash);
  if (hash != std::string_view::npos) out.fragment = std::string(rest.substr(hash + 1));
  const std::size_t question = before_fragment.find('?');
  std::string_view hier = before_fragment.substr(0, question);
  if (question != std::string_view::npos) {
    out.query = std::string(before_fragment.substr(question + 1));
  }

  if (hier.starts_with("//")) {
    out.has_authority = true;
    const std::size_t slash = hier.find('/', 2);
    const std::string_view authority = hier.substr(2, slash - 2);
    if (auto parsed = parse_authority(authority, pos + 2, out); !parsed) {
      return parsed.take_error();
    }
    hier = slash == std::string_view::npos ? std::string_view{} : hier.substr(slash);
  }
  out.path = std::string(hier);
  return out;
}

// RFC 3986 section 5.2.4, in one pass over the input.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  auto drop_last_segment = [&out] {
    const std::size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash);
  };
  std::size_t i = 0;
  while (i < in.size()) {
    const std::string_view rest = in.substr(i);
    if (rest.starts_with("../")) {
      i += 3;
    } else if (rest.starts_with("./")) {
      i += 2;
    } else if (rest.starts_with("/./")) {
      i += 2;  // leaves the second '/' as the start of the input
    } else if (rest == "/.") {
      out += '/';
      break;
    } else if (rest.starts_with("/../")) {
      i += 3;
      drop_last_segment();
    } else if (rest == "/..") {
      drop_last_segment();
      out += '/';
      break;
    } else if (rest == "." || rest == "..") {
      break;
    } else {
      const std::size_t end = in.find('/', i + 1);
      const std::size_t stop = end == std::string_view::npos ? in.size() : end;
      out.append(in.substr(i, stop - i));
      i = stop;
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string merge(bool base_has_authority, const std::string& base_path, std::string_view ref) {
  if (base_has_authority && base_path.empty()) return "/" + std::string(ref);
  const std::size_t slash = base_path.rfind('/');
  if (slash == std::string::npos) return std::string(ref);
  return base_path.substr(0, slash + 1) + std::string(ref);
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  auto parts = parse_reference(text, true);
  if (!parts) return parts.take_error();
  Url url;
  url.scheme_ = std::move(*parts->scheme);
  url.has_authority_ = parts->has_authority;
  url.userinfo_ = std::move(parts->userinfo);
  url.host_ = std::move(parts->host);
  url.port_ = parts->port;
  url.path_ = std::move(parts->path);
  url.query_ = std::move(parts->query);
  url.fragment_ = std::move(parts->fragment);
  return url;
}

// RFC 3986 section 5.2.2, strict: a reference with a scheme is taken as absolute even
// when the scheme matches the base ("http:g" stays "http:g").
Result<Url> Url::resolve(std::string_view reference) const {
  auto parsed = parse_reference(reference, false);
  if (!parsed) return parsed.take_error();
  Parts& r = *parsed;
  Url t;
  // The reference's own authority, path and query, as RFC 3986 (5.2.2) takes them whole.
  auto take_reference = [&] {
    t.has_authority_ = r.has_authority;
    t.userinfo_ = std::move(r.userinfo);
    t.host_ = std::move(r.host);
    t.port_ = r.port;
    t.path_ = remove_dot_segments(r.path);
    t.query_ = std::move(r.query);
  };
  if (r.scheme) {
    t.scheme_ = std::move(*r.scheme);
    take_reference();
  } else {
    if (r.has_authority) {
      take_reference();
    } else {
      if (r.path.empty()) {
        t.path_ = path_;
        t.query_ = r.query ? std::move(r.query) : query_;
      } else {
        if (r.path[0] == '/') {
          t.path_ = remove_dot_segments(r.path);
        } else {
          t.path_ = remove_dot_segments(merge(has_authority_, path_, r.path));
        }
        t.query_ = std::move(r.query);
      }
      t.has_authority_ = has_authority_;
      t.userinfo_ = userinfo_;
      t.host_ = host_;
      t.port_ = port_;
    }
    t.scheme_ = scheme_;
  }
  t.fragment_ = std::move(r.fragment);
  return t;
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port_) return port_;
  if (scheme_ == "http" || scheme_ == "ws") return 80;
  if (scheme_ == "https" || scheme_ == "wss") return 443;
  return std::nullopt;
}

// A URL without an authority ("about:blank", "data:...") has an opaque origin that
// matches nothing, not even a URL of the same text, so it can never pass an origin check.
bool Url::same_origin(const Url& other) const {
  if (!has_authority_ || !other.has_authority_) return false;
  return scheme_ == other.scheme_ && host_ == other.host_ &&
         effective_port() == other.effective_port();
}

// RFC 3986 section 5.3.
std::string Url::str() const {
  std::string out = scheme_;
  out += ':';
  if (has_authority_) {
    out += "//";
    if (!userinfo_.empty()) {
      out += userinfo_;
      out += '@';
    }
    out += host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (path_.starts_with("//")) {
    // Resolution can leave a path starting "//" without an authority; written as is it
    // would read back as an authority. "/." keeps the path's meaning.
    out += "/.";
  }
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

}  // namespace casement
