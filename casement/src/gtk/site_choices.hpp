#pragma once
// What the user decided for sites, per profile: the answers to permission prompts (per
// origin and kind) and the link schemes an origin may hand to other programs without
// asking. Kept in a small file in the profile's data folder, so that they survive a
// restart; a profile without a folder (a private one, or the engine's default) keeps them
// for the run only.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace casement::gtk {

class SiteChoices {
 public:
  enum class Answer { Ask, Allow, Block };

  // `file` empty: nothing is read or written. An unreadable file is moved aside (its name
  // with ".unreadable") rather than overwritten, and the profile starts without choices.
  explicit SiteChoices(std::filesystem::path file);

  Answer permission(const std::string& origin, std::string_view kind) const;
  void set_permission(const std::string& origin, std::string_view kind, bool allow);
  // The origins whose answer for `kind` is `answer`.
  std::vector<std::string> origins(std::string_view kind, Answer answer) const;

  bool scheme_allowed(const std::string& origin, const std::string& scheme) const;
  void allow_scheme(const std::string& origin, const std::string& scheme);

  // The file's name inside a profile's data folder.
  static constexpr const char* kFileName = "site-choices.json";

 private:
  void load();
  void save() const;

  std::filesystem::path file_;
  std::map<std::string, std::map<std::string, bool, std::less<>>> permissions_;
  std::map<std::string, std::set<std::string>> schemes_;
};

// The choices of a web context's profile: made by keep_site_choices when the context is,
// and freed with it.
void keep_site_choices(WebKitWebContext* context,
                       const std::optional<std::filesystem::path>& data_folder);
SiteChoices& site_choices(WebKitWebContext* context);

// The origin ("scheme://host[:port]") of an address as the engine reads it; nothing for an
// address whose origin is opaque or not http(s), for which nothing is ever asked or kept.
std::optional<std::string> web_origin(const char* uri);

}  // namespace casement::gtk

namespace casement::gtk {

// The origin of the document a view shows, as the engine committed it (not the address of
// a navigation still under way); nothing before the first page, or for an opaque one.
// track_page_origin starts following the view's pages; calling it again does nothing.
void track_page_origin(WebKitWebView* view);
std::optional<std::string> page_origin(WebKitWebView* view);

}  // namespace casement::gtk
