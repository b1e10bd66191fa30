#pragma once
// What the platform contract suite needs of a backend beyond the platform interface: a step
// run later from the backend's own event loop, and the hands and eyes of a user and of a page
// (choosing a menu item, serving and reading a page). One small file per backend supplies
// them (backend_<name>.cpp). Where a backend cannot be driven or read so from a test, it says
// why, and the case skips with that reason.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform.hpp"

namespace contract {

namespace platform = casement::platform;

// Why the backend cannot do what was asked from a test; nothing when it did.
using Unable = std::optional<std::string>;

void later(platform::Platform& platform, unsigned milliseconds, std::function<void()> step);

// A menu item as the window shows it: its text without the mnemonic mark, the accelerator
// shown beside it ("Ctrl+C", empty for none), whether it can be chosen, and its items.
struct ShownItem {
  std::string text;
  std::string accelerator;
  bool enabled = true;
  std::vector<ShownItem> items;
  bool operator==(const ShownItem&) const = default;
};

// The window's menu bar as shown; nothing when it shows none.
std::optional<std::vector<ShownItem>> shown_menu_bar(platform::Platform& platform,
                                                     platform::WindowId window);

// Chooses an item of the window's menu bar, found by the texts (without mnemonic marks) from
// the bar down to it, as a click on it does.
Unable choose_in_menu_bar(platform::Platform& platform, platform::WindowId window,
                          const std::vector<std::string>& path);

// Chooses an item of the context menu the window shows now, found by its text (without the
// mnemonic mark), as a click on it does. The menu may not be on screen yet when this is
// called: it is chosen once it is.
Unable choose_in_popup(platform::Platform& platform, platform::WindowId window,
                       const std::string& text);

// A bridge call the page makes once it has loaded.
struct PageCall {
  std::string command;
  std::string payload;    // JSON text
  std::string transport;  // "message" or "custom-scheme"
};

// The page every web view of the suite opens, and the origin its documents have.
struct Page {
  std::string address;
  std::string origin;
};

// The page, served as the backend's engine can open it; the reason when it runs no pages.
std::optional<Page> page(platform::Platform& platform, std::string* unable);

// Makes the page of the next web view call "contract|loaded" once it has loaded, then each
// of `calls`, each followed by a call of "contract|heard" with `{"heard": <its answer>}`.
// `desc` carries the suite's own page-side bridge script, which does this on an engine that
// runs scripts; a backend whose engine runs none is told the calls here.
void page_will_call(platform::Platform& platform, const platform::WebviewSpec& desc,
                    const std::vector<PageCall>& calls);

// What the engine shows a test of its page beyond the page's own bridge calls: whether
// `script`, sent with evaluate_script, reached the top document of the page, and whether
// Control+`letter` did. Nothing where the page itself is the only witness (a real engine,
// whose page answers with a bridge call).
std::optional<bool> engine_saw_script(const std::string& script);
std::optional<bool> engine_saw_key_combo(char letter);

// The command of a page call that stands for the end of the page's process at that point, for
// an engine whose processes fail only where its page's calls say (the WebView2 double). Other
// engines' pages skip it; end_page ends their process when the case says.
inline constexpr const char* kEndPageCall = "contract|end-page";

// Ends the process behind the window's page now, as a crash or something outside would (never
// through the engine's own interface). Where the page's calls script the end (kEndPageCall)
// it happens there, and this does nothing.
Unable end_page(platform::Platform& platform, platform::WindowId window);

// The loads of the window's page so far (the first one and each one again), where the engine
// shows them to a test; nothing where the page itself is the only witness (its
// "contract|loaded" call at every load).
std::optional<int> page_loads(platform::Platform& platform, platform::WindowId window);

// The notice the backend shows over the window's web view after its page ended: its heading,
// its text and its button's label, as shown; nothing while none is shown.
struct ShownNotice {
  std::string heading;
  std::string text;
  std::string button;
  bool operator==(const ShownNotice&) const = default;
};
std::optional<ShownNotice> shown_notice(platform::Platform& platform, platform::WindowId window);

// Presses the notice's button, as a click does.
Unable press_notice_button(platform::Platform& platform, platform::WindowId window);

// Makes the window's page go to a new document (a reload), as the user's F5 or the page's own
// `location.reload()` would; the reason where a test cannot.
Unable navigate(platform::Platform& platform, platform::WindowId window);
// Why navigate() cannot work on this backend, before a case starts; nothing where it can.
Unable why_no_navigation(platform::Platform& platform);

// Makes the window's page make garbage, so that an engine whose documents end when the
// collector takes them gets there soon; nothing where it needs no such help.
void press_collector(platform::Platform& platform, platform::WindowId window);

// Whether the window shows the effect of `setting`, which it was made asking for, as the
// system shows it to a test: the window's state on screen, the engine's profile or its
// arguments; for DevtoolsClose, whether the developer tools are open now. Nothing, and the
// reason, where no test can see it.
std::optional<bool> shows(platform::Platform& platform, platform::WindowId window,
                          platform::WindowSetting setting, std::string* unable);

}  // namespace contract
