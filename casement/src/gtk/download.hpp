#pragma once
// Downloads of every profile: saved into the user's download folder under the name the
// server or the link suggests, never over a file that is there, written to a hidden
// temporary file that takes the final name only once it is complete, and shown to the
// user in a notice over the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "casement/result.hpp"
#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {

class GtkPlatform;

namespace download_files {

// A file name made from a suggested one: its last path part (either slash), without
// control characters, without leading dots (no hidden files) and without trailing dots
// and blanks, shortened on a character boundary to leave room for a number and the
// temporary file's additions. "download" when nothing is left.
std::string safe_name(std::string_view suggested);

// "name (n).ext" for n > 0 ("archive (n).tar.gz" for the usual double extensions); the
// name itself for n == 0.
std::string numbered(std::string_view name, int n);

// Creates the first of "name", "name (1).ext", "name (2).ext", ... that does not exist
// yet, with O_CREAT | O_EXCL: an empty file that holds the name for the download while it
// runs, so that two downloads never get the same one.
Result<std::filesystem::path> reserve(const std::filesystem::path& folder, std::string_view name);

// A new hidden file beside `final`, made with O_EXCL, that the download is written to.
Result<std::filesystem::path> make_temporary(const std::filesystem::path& final);

// Removes what a download that did not complete left: its temporary file (and the
// engine's own intermediate file beside it) and the reserved name.
void discard(const std::filesystem::path& temporary, const std::filesystem::path& final);

// The user's download folder, created when missing: the one user-dirs.dirs names, else
// $XDG_DOWNLOAD_DIR, else ~/Downloads.
Result<std::filesystem::path> download_folder();

}  // namespace download_files

class Downloads {
 public:
  explicit Downloads(GtkPlatform& platform);
  // Downloads that still run are cancelled and leave no file behind.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Takes over the downloads of a web context (one per profile).
  void watch(WebKitWebContext* context);
  // A view is going away: the notices shown over it move over `to` (or go with it).
  void rehome(WebKitWebView* from, WebKitWebView* to);
  // Cancels every download that still runs, removes its files and takes every notice away.
  void abandon();

  // The notice's buttons (open, show in folder, cancel, dismiss) and what the file
  // manager could not do.
  void respond(std::uint64_t id, int response);
  void show_folder_instead(std::uint64_t id, const std::string& folder);

  struct Transfer;

 private:
  void started(WebKitDownload* download);
  void open_file(Transfer& t);
  void show_in_folder(Transfer& t);
  void cancel(Transfer& t);
  void dismiss(Transfer& t);
  // The notice is dismissed and the download is over: its record goes, after the
  // signal that said so has returned.
  void forget(std::uint64_t id);

  GtkPlatform& platform_;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::uint64_t next_id_ = 1;
  // Stops the file manager calls still under way when the downloads go.
  GObjectPtr<GCancellable> cancellable_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  std::vector<GObjectPtr<WebKitWebContext>> contexts_;
};

}  // namespace casement::gtk
