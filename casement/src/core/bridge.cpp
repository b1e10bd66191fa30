#include "core/bridge.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "casement/glob.hpp"
#include "commands/command.hpp"
#include "core/app_core.hpp"
#include "core/os.hpp"
#include "core/text.hpp"

namespace casement::detail {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* find_header(const platform::HttpRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (iequals(k, name)) return &v;
  return nullptr;
}

std::string content_scheme_scheme(platform::SchemeForm form, bool https) {
  if (form == platform::SchemeForm::OwnScheme) return std::string(kContentScheme);
  return https ? "https" : "http";
}

std::string content_scheme_host(platform::SchemeForm form) {
  if (form == platform::SchemeForm::OwnScheme) return "localhost";
  return std::string(kContentScheme) + ".localhost";
}

platform::HttpResponse text_response(int status, std::string text) {
  platform::HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(text);
  return r;
}

}  // namespace

OriginClass classify_origin(const std::optional<Url>& caller, const OriginRules& rules) {
  if (!caller) return OriginClass::Remote;
  const Url& c = *caller;
  bool https = c.scheme() == "https";
  // (a) the shell's own content scheme address
  if (c.scheme() == content_scheme_scheme(rules.form, https) &&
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

std::string browser_arguments(const WindowConfig& config) {
  if (config.additional_browser_args) return *config.additional_browser_args;
  std::string args =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--autoplay-policy=no-user-gesture-required";
  if (config.proxy_url) args += " --proxy-server=" + config.proxy_url->str();
  return args;
}

namespace {

// The acceptance rule and dispatch, once the transport is known to be sound.
Result<commands::Answer> accept_and_dispatch(AppCore& app, const platform::HttpRequest& request,
                                             WindowRecord& caller, std::string_view key,
                                             const std::string* origin_header,
                                             std::string_view body, std::string_view content_type) {
  std::optional<Url> caller_url;
  if (origin_header) {
    if (auto parsed = Url::parse(*origin_header)) caller_url = std::move(parsed).value();
  }
  OriginRules rules{app.content_address(), app.platform().scheme_form(),
                    {std::string(kIpcScheme)}};
  OriginClass origin = classify_origin(caller_url, rules);
  ParsedKey parsed = parse_key(key);

  std::vector<GrantEntry> entries;
  bool exempt = key == kChannelFetchKey;
  const Grant& grant = app.context().grant;
  if (!exempt && (parsed.plugin || origin == OriginClass::Remote || grant.has_app_manifest)) {
    std::lock_guard lock(app.grant_mutex());
    auto kept = admitted_entries(grant, key, origin, origin_header ? *origin_header : "",
                                 caller.label, caller.webview_label);
    if (!kept) return Error{not_allowed_text(key)};
    entries = std::move(*kept);
  }

  if (!parsed.plugin) return Error{"Command " + std::string(key) + " not found"};
  const commands::CommandGroup* group = commands::find_group(parsed.group);
  if (!group) return Error{"plugin " + parsed.group + " not found"};
  const commands::Command* command = commands::find_command(*group, parsed.command);
  if (!command) return Error{"Command " + parsed.command + " not found"};

  nlohmann::json args = nlohmann::json::object();
  bool json_body = content_type.substr(0, 16) == "application/json";
  if (json_body && !body.empty()) {
    if (!is_valid_utf8(body))
      return Error{"invalid arguments for " + std::string(key) + ": the body is not valid UTF-8"};
    args = nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded())
      return Error{"invalid arguments for " + std::string(key) + ": the body is not valid JSON"};
    if (args.is_null()) args = nlohmann::json::object();
  }
  commands::Invocation call{app, caller, args, body, json_body, request, entries};
  return command->handler(call);
}

}  // namespace

platform::HttpResponse handle_ipc_request(AppCore& app, platform::HttpRequest request) {
  const std::string* origin = find_header(request, "Origin");
  auto with_cors = [&](platform::HttpResponse r) {
    if (origin) {
      r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
      r.headers.emplace_back("Vary", "Origin");
    }
    return r;
  };

  if (iequals(request.method, "OPTIONS")) {
    platform::HttpResponse r;
    r.status = 204;
    r.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    r.headers.emplace_back("Access-Control-Allow-Headers",
                           "Content-Type, Casement-Invoke-Key, Casement-Channel-Id");
    r.headers.emplace_back("Access-Control-Max-Age", "600");
    return with_cors(std::move(r));
  }
  if (!iequals(request.method, "POST"))
    return with_cors(text_response(405, "only POST and OPTIONS are allowed"));

  std::vector<std::string> missing;
  for (const char* required : {"Origin", "Content-Type", "Casement-Invoke-Key"})
    if (!find_header(request, required)) missing.emplace_back(required);
  if (!missing.empty()) {
    std::string text = "the bridge call lacks the required header";
    text += missing.size() > 1 ? "s " : " ";
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
    return with_cors(text_response(400, text));
  }

  if (*find_header(request, "Casement-Invoke-Key") != app.bridge_key()) {
    os::write_stderr(
        "casement: dropped a bridge call whose invoke key does not match this run's key\n");
    platform::HttpResponse dropped;
    dropped.drop = true;
    return dropped;
  }

  WindowRecord* caller = app.window_by_label(request.window_label);
  if (!caller) return with_cors(text_response(400, "the calling window is not known"));

  if (request.body.size() > kMaxBodyBytes)
    return with_cors(text_response(
        413, "the bridge call's body is too large: " + std::to_string(request.body.size()) +
                 " bytes, the limit is " + std::to_string(kMaxBodyBytes)));

  // The command key is the address's path, percent-encoded by the page.
  std::string key;
  {
    auto url = Url::parse(request.url);
    std::string_view path = url ? std::string_view(url->path()) : std::string_view();
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    bool decoded = false;
    key = percent_decode(path, decoded);
    if (!url || !decoded || !is_valid_utf8(key))
      return with_cors(text_response(400, "the bridge call's address does not name a command"));
  }

  const std::string& content_type = *find_header(request, "Content-Type");
  auto answer = accept_and_dispatch(app, request, *caller, key, origin, request.body, content_type);
  if (!answer) return with_cors(text_response(400, answer.error().message));

  platform::HttpResponse r;
  r.status = 200;
  if (answer->raw) {
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    r.body = std::move(*answer->raw);
  } else {
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = answer->json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return with_cors(std::move(r));
}

}  // namespace casement::detail
