// Downloads: where they are saved, under which name, and the notice that shows them.
#include "gtk/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/os.hpp"
#include "gtk/backend.hpp"
#include "gtk/view.hpp"

namespace casement::gtk {
namespace fs = std::filesystem;
namespace {

std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace

namespace download_files {
namespace {

// Room left in a 255-byte file name for " (9999)", the temporary file's "." and
// ".XXXXXX", and the engine's ".wkdownload" beside it.
constexpr std::size_t kLongestName = 200;
// An extension longer than this is more likely part of the name.
constexpr std::size_t kLongestExtension = 16;

// Control characters, and the direction marks that make a name read other than it is
// ("report\u202Efdp.exe" shows as "reportexe.pdf").
bool unwanted(gunichar c) {
  if (g_unichar_type(c) == G_UNICODE_CONTROL) return true;
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

// Where the extension starts: the last dot that is not the first character, and before
// it ".tar" for the compressed archives that carry two.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension)
    return name.size();
  std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 &&
      g_ascii_strcasecmp(std::string(stem.substr(stem.size() - 4)).c_str(), ".tar") == 0)
    return dot - 4;
  return dot;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  const char* end = g_utf8_find_prev_char(text.data(), text.data() + bytes + 1);
  return text.substr(0, end ? static_cast<std::size_t>(end - text.data()) : 0);
}

// Creates `path` if nothing is there; false with errno EEXIST if something is.
bool create_new(const fs::path& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::string safe_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  GCharPtr valid(g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size())));
  std::string name;
  for (const char* p = valid.get(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (!unwanted(c)) name.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  // No hidden file, and nothing that reads as "." or "..".
  std::size_t first = name.find_first_not_of(". \t");
  name.erase(0, first == std::string::npos ? name.size() : first);
  std::size_t last = name.find_last_not_of(". \t");
  name.erase(last == std::string::npos ? 0 : last + 1);
  if (name.empty()) return "download";
  if (name.size() > kLongestName) {
    std::size_t ext = extension_start(name);
    std::string extension = name.substr(ext);
    name =
        std::string(utf8_prefix(name.substr(0, ext), kLongestName - extension.size())) + extension;
  }
  return name;
}

std::string numbered(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  std::size_t ext = extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(ext));
}

Result<fs::path> reserve(const fs::path& folder, std::string_view name) {
  constexpr int kMostCopies = 9999;
  for (int n = 0; n <= kMostCopies; ++n) {
    fs::path candidate = folder / numbered(name, n);
    if (create_new(candidate, 0666)) return candidate;
    if (errno != EEXIST) return Error{errno_text("cannot create " + candidate.string(), errno)};
  }
  return Error{"the download folder " + folder.string() + " holds too many files named like " +
               std::string(name)};
}

Result<fs::path> make_temporary(const fs::path& final) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[g_random_int_range(0, kLetters.size())];
    fs::path candidate = final.parent_path() / ("." + final.filename().string() + "." + suffix);
    if (create_new(candidate, 0666)) return candidate;
    if (errno != EEXIST) return Error{errno_text("cannot create " + candidate.string(), errno)};
  }
  return Error{"cannot find a free temporary name beside " + final.string()};
}

void discard(const fs::path& temporary, const fs::path& final) {
  std::error_code ignored;
  if (!temporary.empty()) {
    fs::remove(temporary, ignored);
    // The engine writes into a file of its own beside the destination it is given and
    // removes it itself when it fails; one cut off by the end of the program stays.
    fs::remove(fs::path(temporary.string() + ".wkdownload"), ignored);
  }
  // The reserved name is ours only while it is still the empty file we made.
  if (!final.empty() && fs::is_regular_file(final, ignored) && fs::file_size(final, ignored) == 0)
    fs::remove(final, ignored);
}

Result<fs::path> download_folder() {
  fs::path folder;
  if (auto configured = os::base_directory(os::BaseDirectory::Download)) {
    folder = *configured;
  } else if (const char* variable = std::getenv("XDG_DOWNLOAD_DIR");
             variable && fs::path(variable).is_absolute()) {
    folder = variable;
  } else {
    auto home = os::base_directory(os::BaseDirectory::Home);
    if (!home) return Error{"there is no download folder: " + home.error().message};
    folder = *home / "Downloads";
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return Error{"cannot create the download folder " + folder.string() + ": " + error.message()};
  if (!fs::is_directory(folder, error))
    return Error{"the download folder " + folder.string() + " is not a folder"};
  return folder;
}

}  // namespace download_files

namespace {

enum class Stage { Starting, Running, Done, Failed, Cancelled };

enum Response : int { kOpen = 1, kShowInFolder, kCancel, kDismiss };

// How often a running download's notice is brought up to date.
constexpr gint64 kProgressInterval = G_USEC_PER_SEC / 10;

}  // namespace

struct Downloads::Transfer {
  Downloads* owner = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<WebKitDownload> download;
  Stage stage = Stage::Starting;
  std::string name;     // the file's name in the folder (the suggested one until it has one)
  fs::path final_path;  // reserved while the download runs
  fs::path temporary;   // what the engine writes to
  std::string problem;  // why it failed
  gint64 last_progress = 0;
  guint progress_timer = 0;       // brings the notice up to date after a burst of data
  WebKitWebView* home = nullptr;  // the view whose frame shows the notice
  GObjectPtr<GtkWidget> bar;      // the notice
  GtkLabel* title = nullptr;
  GtkLabel* status = nullptr;
  GtkProgressBar* progress = nullptr;
  std::array<GtkWidget*, 5> buttons{};  // by Response

  ~Transfer();

  GtkWindow* window() const {
    if (!bar) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(bar.get());
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }
};

namespace {

using Transfer = Downloads::Transfer;

std::string size_text(guint64 bytes) {
  GCharPtr text(g_format_size(bytes));
  return text.get();
}

std::string starting_text(const Transfer&) { return "Starting…"; }

std::string running_text(const Transfer& t) {
  guint64 received = webkit_download_get_received_data_length(t.download.get());
  WebKitURIResponse* response = webkit_download_get_response(t.download.get());
  guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
  if (total > 0) return size_text(received) + " of " + size_text(total);
  return size_text(received);
}

std::string done_text(const Transfer& t) {
  GCharPtr name(g_filename_display_basename(t.final_path.parent_path().c_str()));
  return std::string("Saved in ") + name.get();
}

std::string failed_text(const Transfer& t) { return "Failed: " + t.problem; }
std::string cancelled_text(const Transfer&) { return "Cancelled"; }

// What the notice shows in each stage.
struct StageLook {
  Stage stage;
  GtkMessageType type;
  std::string (*status)(const Transfer&);
  bool progress;
  std::array<bool, 5> buttons;  // by Response
};
constexpr std::array<StageLook, 5> kLooks{{
    {Stage::Starting, GTK_MESSAGE_INFO, starting_text, true, {false, false, false, true, false}},
    {Stage::Running, GTK_MESSAGE_INFO, running_text, true, {false, false, false, true, false}},
    {Stage::Done, GTK_MESSAGE_INFO, done_text, false, {false, true, true, false, true}},
    {Stage::Failed, GTK_MESSAGE_ERROR, failed_text, false, {false, false, false, false, true}},
    {Stage::Cancelled, GTK_MESSAGE_INFO, cancelled_text, false, {false, false, false, false, true}},
}};

void show_stage(Transfer& t) {
  if (!t.bar) return;
  const StageLook& look = *std::find_if(kLooks.begin(), kLooks.end(),
                                        [&](const StageLook& l) { return l.stage == t.stage; });
  gtk_info_bar_set_message_type(GTK_INFO_BAR(t.bar.get()), look.type);
  gtk_label_set_text(t.title, t.name.c_str());
  const std::string status = look.status(t);
  gtk_label_set_text(t.status, status.c_str());
  gtk_widget_set_visible(GTK_WIDGET(t.progress), look.progress);
  if (look.progress) {
    WebKitURIResponse* response = webkit_download_get_response(t.download.get());
    if (response && webkit_uri_response_get_content_length(response) > 0)
      gtk_progress_bar_set_fraction(t.progress,
                                    webkit_download_get_estimated_progress(t.download.get()));
    else
      gtk_progress_bar_pulse(t.progress);
  }
  for (std::size_t r = kOpen; r <= kDismiss; ++r)
    gtk_widget_set_visible(t.buttons[r], look.buttons[r]);
  // The notice's own text for assistive technologies: what happened to which file, a
  // failure as an alert. (Setting the message type has just set a role of GTK's own.)
  AtkObject* accessible = gtk_widget_get_accessible(t.bar.get());
  atk_object_set_role(accessible,
                      t.stage == Stage::Failed ? ATK_ROLE_ALERT : ATK_ROLE_NOTIFICATION);
  atk_object_set_name(accessible, ("Download: " + t.name).c_str());
  atk_object_set_description(accessible, status.c_str());
}

GtkWidget* add_button(Transfer& t, Response response, const char* text) {
  GtkWidget* button = gtk_info_bar_add_button(GTK_INFO_BAR(t.bar.get()), text, response);
  // A click leaves the keyboard focus in the page.
  gtk_widget_set_focus_on_click(button, FALSE);
  t.buttons[response] = button;
  return button;
}

void update_column(GtkBox* notices) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(notices));
  // An empty column would still cover its margins of the page.
  gtk_widget_set_visible(GTK_WIDGET(notices), children != nullptr);
  g_list_free(children);
}

}  // namespace

Downloads::Transfer::~Transfer() {
  if (progress_timer) g_source_remove(progress_timer);
  if (download) g_signal_handlers_disconnect_by_data(download.get(), this);
  if (!bar) return;
  GtkWidget* parent = gtk_widget_get_parent(bar.get());
  gtk_widget_destroy(bar.get());
  if (parent) update_column(GTK_BOX(parent));
}

namespace {

void place(Transfer& t, WebKitWebView* view) {
  ViewFrame* frame = view ? frame_of(view) : nullptr;
  GtkWidget* parent = gtk_widget_get_parent(t.bar.get());
  if (parent) {
    gtk_container_remove(GTK_CONTAINER(parent), t.bar.get());
    update_column(GTK_BOX(parent));
  }
  t.home = frame ? view : nullptr;
  if (!frame) return;
  gtk_box_pack_end(frame->notices, t.bar.get(), FALSE, FALSE, 0);
  gtk_widget_show(t.bar.get());
  update_column(frame->notices);
}

void on_response(GtkInfoBar*, gint response, gpointer data);

void build_notice(Transfer& t) {
  t.bar = GObjectPtr<GtkWidget>::retain(gtk_info_bar_new());
  GtkWidget* bar = t.bar.get();
  gtk_widget_set_size_request(bar, 440, -1);

  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  t.title = GTK_LABEL(gtk_label_new(nullptr));
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(t.title, bold);
  pango_attr_list_unref(bold);
  t.status = GTK_LABEL(gtk_label_new(nullptr));
  for (GtkLabel* label : {t.title, t.status}) {
    gtk_label_set_xalign(label, 0.0f);
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(label, 40);
    gtk_label_set_selectable(label, FALSE);
    gtk_box_pack_start(GTK_BOX(texts), GTK_WIDGET(label), FALSE, FALSE, 0);
  }
  t.progress = GTK_PROGRESS_BAR(gtk_progress_bar_new());
  gtk_box_pack_start(GTK_BOX(texts), GTK_WIDGET(t.progress), FALSE, FALSE, 0);
  gtk_widget_show_all(texts);
  gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), texts, TRUE, TRUE,
                     0);

  add_button(t, kOpen, "Open");
  add_button(t, kShowInFolder, "Show in Folder");
  add_button(t, kCancel, "Cancel");
  GtkWidget* dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(dismiss), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(dismiss, "Close");
  atk_object_set_name(gtk_widget_get_accessible(dismiss), "Close");
  gtk_widget_set_focus_on_click(dismiss, FALSE);
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar), dismiss, kDismiss);
  t.buttons[kDismiss] = dismiss;
  g_signal_connect(bar, "response", G_CALLBACK(on_response), &t);
  show_stage(t);
}

std::string file_uri(const fs::path& path) {
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}

// Opens `uri` with the user's application for it; false with the reason when none could.
bool show_uri(GtkWindow* window, const std::string& uri, std::string& problem) {
  GError* raw = nullptr;
  if (gtk_show_uri_on_window(window, uri.c_str(), gtk_get_current_event_time(), &raw)) return true;
  GErrorPtr error(raw);
  problem = error ? error->message : "no application could open it";
  return false;
}

// Asks the file manager to show the file selected in its folder, as the desktop's file
// managers offer on the session bus; without one the folder itself is opened.
struct ShowRequest {
  Downloads* owner;
  std::uint64_t id;
  std::string file;
  std::string folder;
};

}  // namespace

Downloads::Downloads(GtkPlatform& platform) : platform_(platform) {}

Downloads::~Downloads() { abandon(); }

void Downloads::abandon() {
  g_cancellable_cancel(cancellable_.get());
  for (auto& [_, t] : transfers_) {
    if (t->stage != Stage::Starting && t->stage != Stage::Running) continue;
    g_signal_handlers_disconnect_by_data(t->download.get(), t.get());
    webkit_download_cancel(t->download.get());
    download_files::discard(t->temporary, t->final_path);
  }
  transfers_.clear();
  for (auto& context : contexts_) g_signal_handlers_disconnect_by_data(context.get(), this);
  contexts_.clear();
}

void Downloads::watch(WebKitWebContext* context) {
  contexts_.push_back(GObjectPtr<WebKitWebContext>::retain(context));
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     shielded([&] { static_cast<Downloads*>(self)->started(download); });
                   }),
                   this);
}

void Downloads::rehome(WebKitWebView* from, WebKitWebView* to) {
  for (auto& [_, t] : transfers_)
    if (t->home == from && t->bar) place(*t, to);
}

void Downloads::forget(std::uint64_t id) {
  platform_.post([this, id] { transfers_.erase(id); });
}

namespace {

void fail(Transfer& t, std::string problem) {
  t.stage = Stage::Failed;
  t.problem = std::move(problem);
  download_files::discard(t.temporary, t.final_path);
  t.final_path.clear();
  t.temporary.clear();
  show_stage(t);
}

gboolean on_decide(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  return shielded(TRUE, [&]() -> gboolean {
    t.name = download_files::safe_name(suggested ? suggested : "");
    auto folder = download_files::download_folder();
    auto final =
        folder ? download_files::reserve(*folder, t.name) : Result<fs::path>(folder.error());
    auto temporary =
        final ? download_files::make_temporary(*final) : Result<fs::path>(final.error());
    if (final) t.final_path = *final;
    if (!temporary) {
      // Cancelling reports a failure of its own: this one is what the user is told.
      fail(t, temporary.error().message);
      webkit_download_cancel(download);
      return TRUE;
    }
    t.name = final->filename().string();
    t.temporary = *temporary;
    t.stage = Stage::Running;
    // The temporary file is ours already: the engine writes into it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, t.temporary.c_str());
    show_stage(t);
    return TRUE;
  });
}

gboolean show_progress(gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  t.progress_timer = 0;
  t.last_progress = g_get_monotonic_time();
  shielded([&] { show_stage(t); });
  return G_SOURCE_REMOVE;
}

void on_received(WebKitDownload*, guint64, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  if (t.stage != Stage::Running || t.progress_timer) return;
  // At most one update per interval, and the last data of a burst always shown.
  const gint64 wait = t.last_progress + kProgressInterval - g_get_monotonic_time();
  if (wait <= 0)
    show_progress(&t);
  else
    t.progress_timer = g_timeout_add(static_cast<guint>(wait / 1000) + 1, show_progress, &t);
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  shielded([&] {
    if (t.stage == Stage::Failed) return;  // failed on our side, and said so
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      t.stage = Stage::Cancelled;
      download_files::discard(t.temporary, t.final_path);
      t.final_path.clear();
      t.temporary.clear();
      show_stage(t);
      return;
    }
    fail(t, error && error->message ? error->message : "the download stopped");
  });
}

void on_finished(WebKitDownload*, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  shielded([&] {
    if (t.stage != Stage::Running) return;  // "failed" came first and said what happened
    // Complete: it takes its name, replacing the empty file that held the name for it.
    if (::rename(t.temporary.c_str(), t.final_path.c_str()) != 0) {
      fail(t, errno_text("cannot move it into place", errno));
      return;
    }
    t.temporary.clear();
    t.stage = Stage::Done;
    show_stage(t);
  });
}

void show_in_folder_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  if (reply) g_variant_unref(reply);
  GErrorPtr error(raw);
  if (!error) return;
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // downloads gone
  shielded([&] { request->owner->show_folder_instead(request->id, request->folder); });
}

void on_response(GtkInfoBar*, gint response, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  shielded([&] { t.owner->respond(t.id, response); });
}

}  // namespace

void Downloads::started(WebKitDownload* download) {
  auto t = std::make_unique<Transfer>();
  t->owner = this;
  t->id = next_id_++;
  t->download = GObjectPtr<WebKitDownload>::retain(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  GCharPtr basename(uri ? g_path_get_basename(uri) : nullptr);
  t->name = download_files::safe_name(basename ? basename.get() : "");
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide), t.get());
  g_signal_connect(download, "received-data", G_CALLBACK(on_received), t.get());
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), t.get());
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), t.get());

  // A window the page opened only for this download has nothing else to show: it goes,
  // and the notice shows in the shell's window.
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view && platform_.popups().close_if_blank(view)) view = platform_.main_view();
  if (!view || !frame_of(view)) view = platform_.main_view();
  build_notice(*t);
  place(*t, view);
  transfers_.emplace(t->id, std::move(t));
}

void Downloads::open_file(Transfer& t) {
  std::string problem;
  if (!show_uri(t.window(), file_uri(t.final_path), problem))
    gtk_label_set_text(t.status, ("Cannot open the file: " + problem).c_str());
}

void Downloads::show_in_folder(Transfer& t) {
  auto request = std::make_unique<ShowRequest>(
      ShowRequest{this, t.id, file_uri(t.final_path), file_uri(t.final_path.parent_path())});
  GError* raw = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) {
    show_folder_instead(t.id, request->folder);
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request->file.c_str());
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         cancellable_.get(), show_in_folder_done, request.release());
}

void Downloads::cancel(Transfer& t) {
  if (t.stage == Stage::Starting || t.stage == Stage::Running)
    webkit_download_cancel(t.download.get());
}

void Downloads::dismiss(Transfer& t) {
  if (t.stage != Stage::Starting && t.stage != Stage::Running) forget(t.id);
}

void Downloads::respond(std::uint64_t id, int response) {
  struct Action {
    int response;
    void (Downloads::*act)(Transfer&);
  };
  static constexpr std::array<Action, 4> kActions{{{kOpen, &Downloads::open_file},
                                                   {kShowInFolder, &Downloads::show_in_folder},
                                                   {kCancel, &Downloads::cancel},
                                                   {kDismiss, &Downloads::dismiss}}};
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  for (const Action& a : kActions)
    if (a.response == response) (this->*a.act)(*it->second);
}

void Downloads::show_folder_instead(std::uint64_t id, const std::string& folder) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  Transfer& t = *it->second;
  std::string problem;
  if (!show_uri(t.window(), folder, problem))
    gtk_label_set_text(t.status, ("Cannot show the folder: " + problem).c_str());
}

}  // namespace casement::gtk
