#pragma once
// The script bridge: every call from a page, whatever transport carried it, is checked
// here once (bridge key, call origin, key parsing, grant check) and dispatched.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casement/acl.hpp"
#include "casement/url.hpp"
#include "core/dispatch.hpp"
#include "core/windows.hpp"
#include "platform.hpp"

namespace casement::detail {

inline constexpr std::string_view kIpcScheme = "ipc";
// The shell's own content scheme; this program serves no pages from it, but pages at
// its address would count as the application's own.
inline constexpr std::string_view kContentScheme = "casement";
inline constexpr std::string_view kChannelFetchKey = "plugin:__CASEMENT_CHAN__|fetch";
inline constexpr std::string_view kChannelGroup = "__CASEMENT_CHAN__";
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

enum class OriginClass { Local, Remote };

struct OriginRules {
  Url content_address;
  platform::SchemeForm form = platform::SchemeForm::OwnScheme;
  std::vector<std::string> custom_schemes;  // schemes the shell serves to web content
};

// A caller whose address the engine reported as unparseable (an opaque "null" origin,
// say) is remote.
OriginClass classify_origin(const std::optional<Url>& caller, const OriginRules& rules);

struct ParsedKey {
  bool plugin = false;
  std::string group;
  std::string command;
};
ParsedKey parse_key(std::string_view key);

std::string not_allowed_text(std::string_view key);

// The grant check for one key. Answers the entries that admit the call, or nothing
// when none does.
std::optional<std::vector<GrantEntry>> admitted_entries(const Grant& grant, std::string_view key,
                                                        OriginClass origin,
                                                        std::string_view caller_address,
                                                        std::string_view window_label,
                                                        std::string_view webview_label);

std::string ipc_base_url(platform::SchemeForm form);

// Whether `given` is `key`, in a time that depends on the length of `key` alone.
bool same_key(std::string_view given, std::string_view key);

// The bridge of one run: its key, the grant and the origin rules it judges by, the windows
// a call may come from, and the command groups it dispatches to.
class Bridge {
 public:
  Bridge(std::string key, const Grant& grant, OriginRules rules, const WindowTable& windows,
         const CommandGroups& groups)
      : key_(std::move(key)),
        grant_(grant),
        rules_(std::move(rules)),
        windows_(windows),
        groups_(groups) {}

  platform::BridgeAnswer answer(const platform::BridgeCall& call);
  // Whether a caller's origin is local by the rules calls are judged by.
  bool is_local(const std::string& caller) const {
    std::optional<Url> url;
    if (auto parsed = Url::parse(caller)) url = std::move(parsed).value();
    return classify_origin(url, rules_) == OriginClass::Local;
  }

 private:
  Result<Answer> accept_and_dispatch(const platform::BridgeCall& call);
  // A line on standard error for the first call with another key, then at most one every
  // kMismatchReportInterval saying how many more there were: a page cannot flood it.
  void note_key_mismatch();

  std::string key_;
  const Grant& grant_;
  std::mutex grant_mutex_;
  OriginRules rules_;
  const WindowTable& windows_;
  const CommandGroups& groups_;
  std::mutex mismatch_mutex_;
  bool mismatch_reported_ = false;
  std::uint64_t mismatches_unreported_ = 0;
  std::chrono::steady_clock::time_point mismatch_reported_at_{};

 public:
  static constexpr std::chrono::seconds kMismatchReportInterval{10};
};

}  // namespace casement::detail
