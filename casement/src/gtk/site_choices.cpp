// The profile's kept choices for sites, in a JSON file of their own beside the engine's.
#include "gtk/site_choices.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "core/os.hpp"
#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace fs = std::filesystem;
namespace {

// The format number written into the file; on load, a missing "version" reads as 0 and any value
// other than this one sends the whole file aside as unreadable.
constexpr int kVersion = 1;

GQuark choices_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-site-choices");
  return quark;
}

}  // namespace

// An empty path means no file at all: nothing is read here, and save() returns at once, so the
// choices last for the run only.
SiteChoices::SiteChoices(fs::path file) : file_(std::move(file)) {
  if (!file_.empty()) load();
}

void SiteChoices::load() {
  std::error_code error;
  // A file that does not exist, or whose existence cannot be checked, leaves both maps empty, with
  // every site at Ask.
  if (!fs::exists(file_, error)) return;
  std::ifstream in(file_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON gives a discarded value instead of throwing, which the next test
  // catches.
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.value("version", 0) != kVersion) {
    // Kept for whoever wants to look, and out of the way of the choices made from now on.
    fs::path aside = file_;
    aside += ".unreadable";
    fs::rename(file_, aside, error);
    os::write_stderr("casement: the kept site choices in " + file_.string() +
                     " could not be read; they are in " + aside.string() +
                     " and every site is asked again\n");
    return;
  }
  // Bad entries are skipped one at a time rather than dropping the file: an origin whose value is
  // not an object is passed over, and an answer such as "maybe" is left out while the same
  // origin's "allow" and "block" answers are kept.
  if (auto p = json.find("permissions"); p != json.end() && p->is_object()) {
    for (const auto& [origin, kinds] : p->items()) {
      if (!kinds.is_object()) continue;
      for (const auto& [kind, answer] : kinds.items())
        if (answer == "allow" || answer == "block") permissions_[origin][kind] = answer == "allow";
    }
  }
  if (auto s = json.find("schemes"); s != json.end() && s->is_object()) {
    for (const auto& [origin, list] : s->items()) {
      if (!list.is_array()) continue;
      for (const auto& scheme : list)
        if (scheme.is_string()) schemes_[origin].insert(scheme.get<std::string>());
    }
  }
}

// Writes the whole state each time, and runs after every set_permission and allow_scheme, so the
// file always matches memory after a change.
void SiteChoices::save() const {
  if (file_.empty()) return;
  nlohmann::json json{{"version", kVersion}};
  json["permissions"] = nlohmann::json::object();
  for (const auto& [origin, kinds] : permissions_)
    for (const auto& [kind, allow] : kinds) json["permissions"][origin][kind] = allow ? "allow" : "block";
  json["schemes"] = nlohmann::json::object();
  for (const auto& [origin, set] : schemes_) json["schemes"][origin] = set;
  // Written beside and renamed over: a crash in the middle leaves the old file whole.
  fs::path temporary = file_;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json.dump(1) << "\n";
    // If the write fails, the old file stays as it was, but the new choice is already in memory
    // and holds until the program ends.
    if (!out.flush()) {
      os::write_stderr("casement: cannot write " + temporary.string() +
                       "; the site choice holds for this run only\n");
      return;
    }
  }
  std::error_code error;
  fs::rename(temporary, file_, error);
  if (error)
    os::write_stderr("casement: cannot keep the site choices in " + file_.string() + ": " +
                     error.message() + "\n");
}

// A stored answer is only ever true or false, so Ask means that either the origin or the kind was
// never recorded for it.
SiteChoices::Answer SiteChoices::permission(const std::string& origin,
                                            std::string_view kind) const {
  auto o = permissions_.find(origin);
  if (o == permissions_.end()) return Answer::Ask;
  auto k = o->second.find(kind);
  if (k == o->second.end()) return Answer::Ask;
  return k->second ? Answer::Allow : Answer::Block;
}

void SiteChoices::set_permission(const std::string& origin, std::string_view kind, bool allow) {
  permissions_[origin][std::string(kind)] = allow;
  save();
}

// Only stored answers are compared, so asking for Answer::Ask always gives an empty list.
std::vector<std::string> SiteChoices::origins(std::string_view kind, Answer answer) const {
  std::vector<std::string> found;
  for (const auto& [origin, kinds] : permissions_) {
    auto k = kinds.find(kind);
    if (k != kinds.end() && (k->second ? Answer::Allow : Answer::Block) == answer)
      found.push_back(origin);
  }
  return found;
}

// Both origin and scheme must match the stored strings exactly; no case folding is done here.
bool SiteChoices::scheme_allowed(const std::string& origin, const std::string& scheme) const {
  auto o = schemes_.find(origin);
  return o != schemes_.end() && o->second.count(scheme) != 0;
}

void SiteChoices::allow_scheme(const std::string& origin, const std::string& scheme) {
  schemes_[origin].insert(scheme);
  save();
}

// Setting the qdata again under the same key makes GLib destroy the previous SiteChoices, so a
// second call replaces the store. The store is deleted together with the context.
void keep_site_choices(WebKitWebContext* context, const std::optional<fs::path>& data_folder) {
  auto* choices = new SiteChoices(data_folder ? *data_folder / SiteChoices::kFileName : fs::path());
  g_object_set_qdata_full(G_OBJECT(context), choices_quark(), choices,
                          [](gpointer p) { delete static_cast<SiteChoices*>(p); });
}

// Creates the store lazily. The returned reference stays valid until the context is finalized or
// keep_site_choices replaces its store.
SiteChoices& site_choices(WebKitWebContext* context) {
  auto* choices = static_cast<SiteChoices*>(g_object_get_qdata(G_OBJECT(context), choices_quark()));
  if (!choices) {
    // A context the shell did not make: choices for the run only.
    keep_site_choices(context, std::nullopt);
    choices = static_cast<SiteChoices*>(g_object_get_qdata(G_OBJECT(context), choices_quark()));
  }
  return *choices;
}

// Gives text only for http or https with a non-empty host, in the engine's serialized form; file:,
// data: and about: addresses, an empty string and null all give nothing.
std::optional<std::string> web_origin(const char* uri) {
  if (!uri || !*uri) return std::nullopt;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return std::nullopt;
  std::optional<std::string> text;
  const char* protocol = webkit_security_origin_get_protocol(origin);
  // An opaque origin has no host.
  const char* host = webkit_security_origin_get_host(origin);
  if (host && *host && (g_strcmp0(protocol, "http") == 0 || g_strcmp0(protocol, "https") == 0)) {
    GCharPtr s(webkit_security_origin_to_string(origin));
    if (s) text = s.get();
  }
  webkit_security_origin_unref(origin);
  return text;
}

}  // namespace casement::gtk

namespace casement::gtk {
namespace {

GQuark origin_quark() {
  static const GQuark quark = g_quark_from_static_string("casement-page-origin");
  return quark;
}

// The committed page's address, kept as the view's data ("" before the first page).
void on_page_committed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // Each commit replaces the string, and GLib frees the old one with g_free.
  g_object_set_qdata_full(G_OBJECT(view), origin_quark(), g_strdup(uri ? uri : ""), g_free);
}

}  // namespace

// The non-null "" marker makes any later call return here, so the handler is connected only once
// per view.
void track_page_origin(WebKitWebView* view) {
  if (g_object_get_qdata(G_OBJECT(view), origin_quark())) return;
  g_object_set_qdata_full(G_OBJECT(view), origin_quark(), g_strdup(""), g_free);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_page_committed), nullptr);
}

// Follows committed pages only, so during a navigation this still gives the old page's origin. A
// view that is not tracked, or has no commit yet, gives nothing.
std::optional<std::string> page_origin(WebKitWebView* view) {
  const auto* uri = static_cast<const char*>(g_object_get_qdata(G_OBJECT(view), origin_quark()));
  return web_origin(uri);
}

}  // namespace casement::gtk
