#include "core/bridge.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "casement/glob.hpp"
#include "core/json_limits.hpp"
#include "core/os.hpp"
#include "core/text.hpp"

namespace casement::detail {

namespace {

std::string content_scheme_scheme(platform::SchemeForm form, bool https) {
  if (form == platform::SchemeForm::OwnScheme) return std::string(kContentScheme);
  return https ? "https" : "http";
}

std::string content_scheme_host(platform::SchemeForm form) {
  if (form == platform::SchemeForm::OwnScheme) return "localhost";
  return std::string(kContentScheme) + ".localhost";
}

}  // namespace

OriginClass classify_origin(const std::optional<Url>& caller, const OriginRules& rules) {
  if (!caller) return OriginClass::Remote;
  const Url& c = *caller;
  // An address with a user name is no document of the shell's or the CRM's: it only ever
  // serves to pass one host for another.
  if (!c.userinfo().empty()) return OriginClass::Remote;
  bool https = c.scheme() == "https";
  // (a) the shell's own content scheme address. Only where it is a scheme of its own: the
  // shell serves no document at http(s)://<scheme>.localhost, so whatever document is there
  // (from the network, on some port) is not the shell's.
  if (rules.form == platform::SchemeForm::OwnScheme &&
      c.scheme() == content_scheme_scheme(rules.form, https) &&
      c.host() == content_scheme_host(rules.form))
    return OriginClass::Local;
  // (b) the content address's scheme, host and port; path, query and fragment aside
  if (c.scheme() == rules.content_address.scheme() && c.host() == rules.content_address.host() &&
      c.effective_port() == rules.content_address.effective_port())
    return OriginClass::Local;
  // (c) a custom scheme the shell serves, under the loopback domain
  if (c.scheme() == content_scheme_scheme(rules.form, false)) {
    for (const auto& scheme : rules.custom_schemes)
      if (c.host() == scheme + ".localhost") return OriginClass::Local;
  }
  return OriginClass::Remote;
}

ParsedKey parse_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  ParsedKey parsed;
  if (key.substr(0, prefix.size()) != prefix) return parsed;
  parsed.plugin = true;
  std::string_view rest = key.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    parsed.group = std::string(rest);
    return parsed;
  }
  parsed.group = std::string(rest.substr(0, bar));
  std::string_view after = rest.substr(bar + 1);
  parsed.command = std::string(after.substr(0, after.find('|')));
  return parsed;
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::optional<std::vector<GrantEntry>> admitted_entries(const Grant& grant, std::string_view key,
                                                        OriginClass origin,
                                                        std::string_view caller_address,
                                                        std::string_view window_label,
                                                        std::string_view webview_label) {
  auto it = grant.allowed.find(std::string(key));
  if (it == grant.allowed.end()) return std::nullopt;
  std::vector<GrantEntry> kept;
  for (const GrantEntry& entry : it->second) {
    bool context_fits = std::visit(
        [&](const auto& ctx) {
          using T = std::decay_t<decltype(ctx)>;
          if constexpr (std::is_same_v<T, LocalOrigin>) {
            return origin == OriginClass::Local;
          } else {
            return origin == OriginClass::Remote && glob_match(ctx.url_pattern, caller_address);
          }
        },
        entry.context);
    if (!context_fits) continue;
    bool label_fits =
        std::any_of(entry.webviews.begin(), entry.webviews.end(),
                    [&](const std::string& p) { return glob_match(p, webview_label); }) ||
        std::any_of(entry.windows.begin(), entry.windows.end(),
                    [&](const std::string& p) { return glob_match(p, window_label); });
    if (label_fits) kept.push_back(entry);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string ipc_base_url(platform::SchemeForm form) {
  if (form == platform::SchemeForm::OwnScheme) return std::string(kIpcScheme) + "://localhost/";
  return "http://" + std::string(kIpcScheme) + ".localhost/";
}

bool same_key(std::string_view given, std::string_view key) {
  std::size_t difference = given.size() ^ key.size();
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(key[i]) ^ g;
  }
  return difference == 0;
}

Result<Answer> Bridge::accept_and_dispatch(const platform::BridgeCall& call) {
  // The size first: a call over the limit costs no more than this comparison.
  if (call.payload.size() > kMaxBodyBytes)
    return invalid_argument(
        "the bridge call's body is too large: " + std::to_string(call.payload.size()) +
        " bytes, the limit is " + std::to_string(kMaxBodyBytes));
  if (!call.unreadable.empty()) return invalid_argument(call.unreadable);
  const std::string& key = call.command;
  if (!is_valid_utf8(key)) return invalid_argument("the bridge call does not name a command");

  std::optional<Url> caller_url;
  if (auto parsed = Url::parse(call.caller)) caller_url = std::move(parsed).value();
  OriginClass origin = classify_origin(caller_url, rules_);
  ParsedKey parsed = parse_key(key);

  // The grant is judged by the labels the backend reported, before anything else about the
  // caller: a web view that is not one of the shell's is refused like any other window.
  std::vector<GrantEntry> entries;
  bool exempt = key == kChannelFetchKey;
  if (!exempt && (parsed.plugin || origin == OriginClass::Remote || grant_.has_app_manifest)) {
    std::lock_guard lock(grant_mutex_);
    auto kept =
        admitted_entries(grant_, key, origin, call.caller, call.window_label, call.webview_label);
    if (!kept) return denied(not_allowed_text(key));
    entries = std::move(*kept);
  }

  const WindowRecord* caller = windows_.by_label(call.window_label);
  // The channel-data fetch passes the grant for everyone, and is refused as the grant refuses
  // to whoever has no data of their own to fetch; a web view that is no window of the
  // shell's has none.
  if (!caller && exempt) return denied(not_allowed_text(key));
  if (!caller) return not_found("the calling window is not known");

  if (!parsed.plugin) return not_found("Command " + key + " not found");
  CommandGroup* group = nullptr;
  for (const auto& g : groups_)
    if (g->name() == parsed.group) group = g.get();
  if (!group) return not_found("plugin " + parsed.group + " not found");
  if (!group->has(parsed.command)) return not_found("Command " + parsed.command + " not found");

  nlohmann::json args = nlohmann::json::object();
  bool json_body = call.payload_kind == platform::PayloadKind::Json;
  if (json_body && !call.payload.empty()) {
    if (!is_valid_utf8(call.payload))
      return invalid_argument("invalid arguments for " + key + ": the body is not valid UTF-8");
    JsonScan scan = scan_json(call.payload);
    if (scan.too_deep)
      return invalid_argument("invalid arguments for " + key + ": the JSON is " + too_deep_text());
    // A lone surrogate is the replacement character, as the engine's own text encoding makes
    // it of a request body: the same arguments read alike on every transport.
    args = scan.lone_surrogates
               ? nlohmann::json::parse(replace_lone_surrogates(call.payload), nullptr, false)
               : nlohmann::json::parse(call.payload, nullptr, false);
    if (args.is_discarded())
      return invalid_argument("invalid arguments for " + key + ": the body is not valid JSON");
    if (args.is_null()) args = nlohmann::json::object();
  }
  return group->run(parsed.command,
                    CommandCall{*caller, args, call.payload, json_body, entries, call.document});
}

void Bridge::note_key_mismatch() {
  std::lock_guard lock(mismatch_mutex_);
  auto now = std::chrono::steady_clock::now();
  if (!mismatch_reported_) {
    mismatch_reported_ = true;
    mismatch_reported_at_ = now;
    os::write_stderr(
        "casement: dropped a bridge call whose invoke key does not match this run's key\n");
    return;
  }
  ++mismatches_unreported_;
  if (now - mismatch_reported_at_ < kMismatchReportInterval) return;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - mismatch_reported_at_);
  os::write_stderr("casement: dropped " + std::to_string(mismatches_unreported_) +
                   " more bridge calls whose invoke key does not match this run's key in the "
                   "last " +
                   std::to_string(seconds.count()) + " s\n");
  mismatches_unreported_ = 0;
  mismatch_reported_at_ = now;
}

platform::BridgeAnswer Bridge::answer(const platform::BridgeCall& call) {
  using Kind = platform::BridgeAnswer::Kind;
  // The key before anything else about the call is read.
  if (!same_key(call.invoke_key, key_)) {
    note_key_mismatch();
    return {Kind::Dropped, {}};
  }
  auto answer = accept_and_dispatch(call);
  if (!answer) return {Kind::Rejected, std::move(answer.take_error().message)};
  if (answer->raw) return {Kind::Bytes, std::move(*answer->raw)};
  return {Kind::Json, answer->json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace casement::detail
