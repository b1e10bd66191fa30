#pragma once
// Absolute URLs (RFC 3986) and reference resolution.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "casement/result.hpp"

namespace casement {

class Url {
 public:
  // Parses an absolute URL: a scheme is required. Scheme and host are lower-cased;
  // nothing else is normalised.
  static Result<Url> parse(std::string_view text);

  // RFC 3986 section 5.2 resolution of a reference (absolute or relative) against this URL.
  Result<Url> resolve(std::string_view reference) const;

  const std::string& scheme() const { return scheme_; }
  bool has_authority() const { return has_authority_; }
  const std::string& userinfo() const { return userinfo_; }
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The explicit port, else the scheme's well-known port (http 80, https 443, ws 80, wss 443).
  std::optional<std::uint16_t> effective_port() const;
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Scheme, host and effective port all equal.
  bool same_origin(const Url& other) const;

  std::string str() const;
  bool operator==(const Url& other) const { return str() == other.str(); }

 private:
  std::string scheme_;
  bool has_authority_ = false;
  std::string userinfo_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace casement
