// Windows made through the backend, inside its own event loop: size and placement in logical
// pixels, the resize limit, the icon, the menu bar and its accelerators, the key combination a
// chosen item sends, typed edit keys that act exactly once, the web view contract, closing, and
// a core callback that fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/menu_model.hpp"
#include "core/text.hpp"
#include "platform.hpp"
#include "win32/backend.hpp"
#include "win32/runtime.hpp"
#include "os/windows/icon_windows.hpp"

namespace {
using casement::MenuId;
using casement::PredefinedKind;
namespace platform = casement::platform;
namespace win32 = casement::win32;

// The core's side of the conversation, reduced to what these tests look at. A chosen
// predefined item sends its key combination, as the core does.
struct TestHost : platform::Host {
  // Set in LoopTest::SetUp; the callbacks use it to end the loop and to send key combinations.
  platform::Platform* platform = nullptr;
  // Run from on_ready once the platform's loop has started; each test creates its windows and
  // menus here.
  std::function<void()> ready;
  // Every window whose destruction reached the host, in order.
  std::vector<platform::WindowId> destroyed;
  // Every item reported as chosen, in order; the tests compare it to count how often a combination
  // became a menu choice.
  std::vector<MenuId> chosen;
  // The character handed to send_key_combo for an item; filled from EditMenu::keystrokes, and
  // items missing from it send nothing.
  std::map<MenuId, char> keystrokes;
  // When true, the first destroyed window ends the loop; tests with two windows or an explicit
  // destroy turn it off and quit themselves.
  bool quit_when_last_closed = true;
  // A core that fails inside its callbacks once it has done their work.
  bool throws = false;

  void on_ready() override {
    if (ready) ready();
  }
  void on_window_destroyed(platform::WindowId window) override {
    // Recording and quitting come before the throw, so a failing core still ends the loop.
    destroyed.push_back(window);
    if (quit_when_last_closed) platform->quit();
    if (throws) throw std::runtime_error("the core failed");
  }
  void on_menu_item_chosen(platform::WindowId window, MenuId item) override {
    chosen.push_back(item);
    // A combination that keeps coming back as a menu choice would never stop on its own.
    if (chosen.size() > 20) {
      // Only the 21st choice reports the failure; later ones just ask the loop to quit again.
      if (chosen.size() == 21) ADD_FAILURE() << "menu choices keep coming";
      platform->quit();
      return;
    }
    // A normal item has no entry here, so choosing it sends no keys, which MenusCarryEveryState...
    // checks through InputLog.
    if (auto it = keystrokes.find(item); it != keystrokes.end())
      platform->send_key_combo(window, it->second);
    if (throws) throw std::runtime_error("the core failed");
  }
  // Bridge calls are not exercised by these tests; each gets an empty answer.
  platform::BridgeAnswer on_bridge_call(platform::BridgeCall) override { return {}; }
};

// The Edit menu as the program's setup step makes it, from the core's predefined items.
struct EditMenu {
  // Holds every node; add returns the id a parent lists among its children, so children are added
  // before their parent.
  casement::detail::MenuModel model;
  MenuId root = 0;
  std::vector<MenuId> items;  // in menu order, the separator included
  // What set_menu receives; taken at the end of the constructor, once every node exists.
  platform::NativeMenu snapshot;
  // The key for each predefined item that has one; the separator has none.
  std::map<MenuId, char> keystrokes;

  EditMenu() {
    using casement::detail::MenuNode;
    using casement::detail::NodeKind;
    MenuNode edit;
    edit.kind = NodeKind::Submenu;
    edit.text = "Edit";
    // The order fixes the positions the tests use: Undo 0, Redo 1, separator 2, Cut 3, Copy 4,
    // Paste 5, Select All 6.
    for (PredefinedKind kind :
         {PredefinedKind::Undo, PredefinedKind::Redo, PredefinedKind::Separator,
          PredefinedKind::Cut, PredefinedKind::Copy, PredefinedKind::Paste,
          PredefinedKind::SelectAll}) {
      // Label, accelerator text and keystroke come from the core's table, so the menu matches what
      // a real program builds.
      const auto& info = casement::detail::predefined_info(kind);
      MenuNode item;
      item.kind = NodeKind::Predefined;
      item.predefined = kind;
      item.text = info.label;
      // An empty accelerator text marks an item without one; only non-empty texts are parsed, and
      // value() throws if one does not parse.
      if (*info.accelerator)
        item.accelerator = casement::detail::parse_accelerator(info.accelerator).value();
      MenuId id = model.add(item).value();
      items.push_back(id);
      edit.children.push_back(id);
      if (info.keystroke) keystrokes[id] = info.keystroke;
    }
    // The Edit submenu wraps the seven items, and a Menu node wraps the submenu as a menu bar with
    // one entry.
    MenuId submenu = model.add(edit).value();
    MenuNode menu;
    menu.kind = NodeKind::Menu;
    menu.children = {submenu};
    root = model.add(menu).value();
    snapshot = model.snapshot(root);
  }
};

// A resizable, centred window with a minimum size; the tests check sizes against these logical
// numbers through px().
casement::WindowConfig main_window_settings() {
  casement::WindowConfig c;
  c.label = "main";
  c.title = "Veskora CRM";
  c.width = 1440;
  c.height = 900;
  c.min_width = 1100;
  c.min_height = 700;
  c.center = true;
  return c;
}

// Records the system input calls instead of making them.
struct InputLog {
  // Static because record must be a plain function pointer with no captures; SetUp clears it
  // before each test.
  static inline std::vector<std::vector<INPUT>> calls;
  // Has the signature of SendInput so set_send_input can use it instead; returning count reports
  // every event as sent.
  static UINT WINAPI record(UINT count, LPINPUT inputs, int size) {
    EXPECT_EQ(size, static_cast<int>(sizeof(INPUT)));
    calls.emplace_back(inputs, inputs + count);
    return count;
  }
};

// Reads an item's text by position, with its & marks and the tab before the accelerator text;
// longer texts are cut at 255 characters.
std::wstring menu_text(HMENU menu, UINT position) {
  wchar_t buffer[256] = {};
  GetMenuStringW(menu, position, buffer, 256, MF_BYPOSITION);
  return buffer;
}

// The suite runs in one prefix at 100 % scaling and again in one at 150 % (Wine's LogPixels
// 144); CASEMENT_TEST_DPI names the scale its prefix was made with, so that a setting that
// did not take cannot pass as the other run.
UINT expected_dpi() {
  // Unset or empty gives 96, the 100 % scale; a value of "144" gives 144.
  const char* value = std::getenv("CASEMENT_TEST_DPI");
  return value && *value ? static_cast<UINT>(std::strtoul(value, nullptr, 10)) : 96u;
}

// Logical pixels at the prefix's scale.
LONG px(LONG logical) { return MulDiv(logical, static_cast<int>(expected_dpi()), 96); }

// GetClientRect always reports left and top as zero, so right and bottom are the width and height.
SIZE client_size(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right, r.bottom};
}

// Runs `body` inside the loop, then keeps the loop going for `linger_ms` of timers and
// input before `after` runs and the loop ends.
class LoopTest : public testing::Test {
 protected:
  // Each test gets a fresh platform, and host_ gets its address so the callbacks can quit or send
  // keys.
  void SetUp() override {
    casement::Context context;
    auto created = win32::Win32Platform::create(context);
    ASSERT_TRUE(created) << created.error().message;
    platform_ = std::move(created).value();
    host_.platform = platform_.get();
    InputLog::calls.clear();
  }

  // Calls `next` from the loop after about `ms` milliseconds.
  void after(UINT ms, std::function<void()> next) {
    // A timer without a window takes a callback with no captures, so the step is kept in timers_
    // under the timer's id and found through the static current_; killing the timer first makes it
    // fire only once.
    UINT_PTR timer = SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      auto it = current_->timers_.find(id);
      // A step already run or cleared by run() is ignored.
      if (it == current_->timers_.end()) return;
      // The step is moved out and erased before it runs, because it may call after() and change
      // timers_.
      auto step = std::move(it->second);
      current_->timers_.erase(it);
      step();
    });
    // The timer only fires from the loop, so the step is stored before its callback can look for
    // it.
    timers_[timer] = std::move(next);
  }

  // Runs the loop until the platform quits; a stuck test ends after 20 s.
  void run() {
    // Must be set before the loop starts, since every timer callback reaches the test through it.
    current_ = this;
    // A guard step: a test whose window never closes fails here instead of hanging.
    after(20000, [this] {
      ADD_FAILURE() << "the loop did not end";
      platform_->quit();
    });
    platform_->run(host_);
    // Timers that have not fired, the 20 s guard included, are killed so none fires inside a later
    // test's loop.
    for (auto& [timer, _] : timers_) KillTimer(nullptr, timer);
    timers_.clear();
    current_ = nullptr;
  }

  // Lets the loop show the window, runs the checks, then closes the window as the user
  // does; the loop ends when the host hears of the destruction.
  void run_checks_then_close(const platform::WindowId& id, const HWND& hwnd,
                             std::function<void()> checks) {
    // Captures by reference because id and hwnd are filled by the ready step, which runs after
    // this lambda is made but before it fires; copies would hold 0 and null.
    after(300, [&, checks] {
      checks();
      // Posting WM_CLOSE sends the close through the window procedure, as a user's close does,
      // rather than destroying the window directly.
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    run();
    // Exactly one destruction reached the host, and it was this window's.
    EXPECT_EQ(host_.destroyed, std::vector<platform::WindowId>{id});
    EXPECT_FALSE(IsWindow(hwnd));
  }

  platform::WindowId make_window(const casement::WindowConfig& config,
                                 const casement::Icon* icon = nullptr) {
    // WindowSpec holds a pointer to the settings, so they are copied into a member that outlives
    // the call.
    config_ = config;
    auto id = platform_->create_window(platform::WindowSpec{&config_, icon});
    EXPECT_TRUE(id) << id.error().message;
    // 0 stands for no window, after the failure has already been recorded.
    return id ? *id : 0;
  }

  // The main window with `menu` on it, made once the loop is ready.
  void open_main_window(const platform::NativeMenu& menu, platform::WindowId& id, HWND& hwnd) {
    // Captures the caller's variables by reference so they receive the new id and handle; the menu
    // must live until the ready step has run.
    host_.ready = [this, &menu, &id, &hwnd] {
      id = make_window(main_window_settings());
      hwnd = platform_->window_handle(id);
      platform_->set_menu(id, &menu);
    };
  }

  // The test whose loop is running; timer callbacks find their steps through it.
  static inline LoopTest* current_ = nullptr;
  std::unique_ptr<win32::Win32Platform> platform_;
  TestHost host_;
  casement::WindowConfig config_;
  std::map<UINT_PTR, std::function<void()>> timers_;
};

TEST_F(LoopTest, ClientAreaIsTheLogicalSizeAtTheMonitorsScaleWithTheMenuBarOutside) {
  EditMenu menu;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  // Read inside the ready step, before the window is shown.
  UINT dpi = 0;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    ASSERT_TRUE(hwnd);
    dpi = GetDpiForWindow(hwnd);
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "windows appear once the ready step is done";
    platform_->set_menu(id, &menu.snapshot);
  };
  run_checks_then_close(id, hwnd, [&] {
    // An assertion, because at the wrong scale every size below would fail for that one reason.
    ASSERT_EQ(dpi, expected_dpi()) << "the prefix's scale";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    ASSERT_TRUE(GetMenu(hwnd));
    SIZE client = client_size(hwnd);
    // At 144 dpi px(1440) is 2160 and px(900) is 1350, while the menu bar lies outside this area.
    EXPECT_EQ(client.cx, px(1440));
    EXPECT_EQ(client.cy, px(900));

    RECT outer{};
    GetWindowRect(hwnd, &outer);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& work = info.rcWork;
    // A tolerance of 1 allows for an odd leftover pixel split between the two sides.
    EXPECT_NEAR(outer.left - work.left, work.right - outer.right, 1) << "centred horizontally";
    EXPECT_NEAR(outer.top - work.top, work.bottom - outer.bottom, 1) << "centred vertically";

    char title[64] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Veskora CRM");
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // Each bit of a normal resizable frame is checked on its own, so a failure names the missing
    // bit in hex.
    for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
      EXPECT_EQ(style & bit, bit) << std::hex << bit;

    auto state = platform_->window_state(id);
    ASSERT_TRUE(state);
    // The platform reports the client area in physical pixels; at 144 dpi scale_factor is 1.5.
    EXPECT_EQ(state->inner_size, (platform::PhysicalSize{static_cast<std::uint32_t>(px(1440)),
                                                         static_cast<std::uint32_t>(px(900))}));
    EXPECT_EQ(state->scale_factor, expected_dpi() / 96.0);
    EXPECT_EQ(state->title, "Veskora CRM");
  });
}

TEST_F(LoopTest, ResizingStopsAtTheMinimumClientArea) {
  EditMenu menu;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    platform_->set_menu(id, &menu.snapshot);
  };
  run_checks_then_close(id, hwnd, [&] {
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    SIZE client = client_size(hwnd);
    // The frame and menu bar are measured rather than computed, so the limit is checked as the
    // minimum client area plus whatever the frame takes.
    const LONG extra_w = (outer.right - outer.left) - client.cx;
    const LONG extra_h = (outer.bottom - outer.top) - client.cy;
    MINMAXINFO limits{};
    // Asks the window procedure directly for its limits, as the system does during a drag.
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, px(1100) + extra_w);
    EXPECT_EQ(limits.ptMinTrackSize.y, px(700) + extra_h);
    EXPECT_GE(limits.ptMaxTrackSize.x, 0x7FFF) << "no upper limit";

    // As dragging the frame inwards would.
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    client = client_size(hwnd);
    EXPECT_EQ(client.cx, px(1100));
    EXPECT_EQ(client.cy, px(700));
    // Above the minimum, the requested client size is kept exactly.
    SetWindowPos(hwnd, nullptr, 0, 0, px(1300) + extra_w, px(800) + extra_h,
                 SWP_NOMOVE | SWP_NOZORDER);
    client = client_size(hwnd);
    EXPECT_EQ(client.cx, px(1300));
    EXPECT_EQ(client.cy, px(800));
  });
}

TEST_F(LoopTest, AWindowLargerThanTheScreenKeepsItsSizeAndIsCentred) {
  casement::WindowConfig config = main_window_settings();
  config.width = 2400;  // the test display is 1920 x 1080
  config.height = 1500;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(config);
    hwnd = platform_->window_handle(id);
  };
  run_checks_then_close(id, hwnd, [&] {
    // Confirms the premise: on a screen this wide or wider the test would prove nothing.
    ASSERT_LT(GetSystemMetrics(SM_CXSCREEN), px(2400));
    SIZE client = client_size(hwnd);
    EXPECT_EQ(client.cx, px(2400));
    EXPECT_EQ(client.cy, px(1500));
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
    // The left edge lies beyond the work area, yet both sides overhang equally: centring is not
    // clamped to the screen.
    EXPECT_LT(outer.left, info.rcWork.left);
    EXPECT_NEAR(outer.left - info.rcWork.left, info.rcWork.right - outer.right, 1);
  });
}

TEST_F(LoopTest, TheSmallIconIsTheDefaultIconAndTheLargeOneIsNone) {
  casement::Icon icon;
  icon.width = icon.height = 32;
  // A gradient, so each pixel differs: red from x, green from y, blue 200, the left half opaque
  // and the right half with alpha 0; pixel (3, 5) is {24, 40, 200, 255}.
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x)
      icon.rgba.insert(icon.rgba.end(),
                       {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 200,
                        static_cast<std::uint8_t>(x < 16 ? 255 : 0)});
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings(), &icon);
    hwnd = platform_->window_handle(id);
  };
  run_checks_then_close(id, hwnd, [&] {
    auto small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    // The large icon must be 0; only the small one comes from the given image.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
    ASSERT_TRUE(small);
    // Reads the small icon back at 32 x 32 so it can be compared with the source pixel by pixel.
    auto back = casement::windows::icon_to_rgba(small, {32, 32});
    ASSERT_TRUE(back) << back.error().message;
    // Opaque pixels keep their colour; the transparent half keeps alpha 0.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      ASSERT_EQ(back->rgba[i + 3], icon.rgba[i + 3]) << i / 4;
      if (icon.rgba[i + 3] == 255) {
        ASSERT_EQ(back->rgba[i], icon.rgba[i]) << i / 4;
        ASSERT_EQ(back->rgba[i + 1], icon.rgba[i + 1]) << i / 4;
        ASSERT_EQ(back->rgba[i + 2], icon.rgba[i + 2]) << i / 4;
      }
    }
  });
}

TEST_F(LoopTest, TheMenuBarShowsTheEditMenuWithItsAcceleratorsAndStates) {
  EditMenu menu;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    platform_->set_menu(id, &menu.snapshot);
  };
  run_checks_then_close(id, hwnd, [&] {
    HMENU bar = GetMenu(hwnd);
    ASSERT_TRUE(bar);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(menu_text(bar, 0), L"Edit");
    HMENU edit = GetSubMenu(bar, 0);
    ASSERT_TRUE(edit);
    // nullptr marks the separator at position 2; each label is followed by a tab and its
    // accelerator text.
    const wchar_t* expected[] = {L"Undo\tCtrl+Z",       L"Redo\tCtrl+Y",  nullptr,
                                 L"Cu&t\tCtrl+X",       L"&Copy\tCtrl+C", L"&Paste\tCtrl+V",
                                 L"Select &All\tCtrl+A"};
    ASSERT_EQ(GetMenuItemCount(edit), 7);
    std::vector<UINT> commands;
    // commands collects only the six non-separator items, so commands[i] lines up with table entry
    // i.
    for (UINT i = 0; i < 7; ++i) {
      UINT state = GetMenuState(edit, i, MF_BYPOSITION);
      if (!expected[i]) {
        EXPECT_TRUE(state & MF_SEPARATOR) << i;
        continue;
      }
      EXPECT_EQ(menu_text(edit, i), expected[i]) << i;
      EXPECT_FALSE(state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) << i;
      commands.push_back(GetMenuItemID(edit, i));
    }

    HACCEL table = platform_->accelerator_table(id);
    ASSERT_TRUE(table);
    ACCEL entries[16];
    // Returns the number of entries copied: one per item with an accelerator, in menu order.
    int count = CopyAcceleratorTableW(table, entries, 16);
    ASSERT_EQ(count, 6);
    const WORD keys[] = {'Z', 'Y', 'X', 'C', 'V', 'A'};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(entries[i].fVirt, FVIRTKEY | FCONTROL) << i;
      EXPECT_EQ(entries[i].key, keys[i]) << i;
      EXPECT_EQ(entries[i].cmd, commands[i]) << "the entry runs the item it is shown on";
    }
  });
}

TEST_F(LoopTest, MenusCarryEveryStateAndNestedSubmenusAndCanBeRemoved) {
  casement::detail::MenuModel model;
  using casement::detail::MenuNode;
  using casement::detail::NodeKind;
  // Builds a node of the given kind; items are enabled and unchecked unless told otherwise.
  auto node = [&](NodeKind kind, std::string text, bool enabled = true, bool checked = false) {
    MenuNode n;
    n.kind = kind;
    n.text = std::move(text);
    n.enabled = enabled;
    n.checked = checked;
    return n;
  };
  MenuNode shift_item = node(NodeKind::Normal, "&Reload");
  // Three keys, to check that Shift reaches both the item text and the table.
  shift_item.accelerator = casement::detail::parse_accelerator("Ctrl+Shift+F5").value();
  MenuId reload = model.add(shift_item).value();
  MenuId off = model.add(node(NodeKind::Normal, "Disabled", false)).value();
  MenuId on = model.add(node(NodeKind::Check, "Checked", true, true)).value();
  MenuId unchecked = model.add(node(NodeKind::Check, "Unchecked", true, false)).value();
  // The submenu itself is disabled while its one child is enabled.
  MenuNode inner = node(NodeKind::Submenu, "Inner", false);
  inner.children = {unchecked};
  MenuId inner_id = model.add(inner).value();
  MenuNode outer = node(NodeKind::Submenu, "&View");
  outer.children = {reload, off, on, inner_id};
  MenuId outer_id = model.add(outer).value();
  MenuNode root = node(NodeKind::Menu, "");
  root.children = {outer_id};
  platform::NativeMenu snapshot = model.snapshot(model.add(root).value());

  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  SIZE before{};
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    platform_->set_menu(id, &snapshot);
  };
  run_checks_then_close(id, hwnd, [&] {
    HMENU view = GetSubMenu(GetMenu(hwnd), 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(menu_text(GetMenu(hwnd), 0), L"&View");
    EXPECT_EQ(menu_text(view, 0), L"&Reload\tCtrl+Shift+F5");
    // Positions in View: 0 Reload, 1 Disabled, 2 Checked, 3 Inner.
    EXPECT_TRUE(GetMenuState(view, 1, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(view, 2, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(view, 3, MF_BYPOSITION) & MF_GRAYED) << "disabled submenu";
    HMENU inner_menu = GetSubMenu(view, 3);
    ASSERT_TRUE(inner_menu);
    EXPECT_EQ(menu_text(inner_menu, 0), L"Unchecked");
    EXPECT_FALSE(GetMenuState(inner_menu, 0, MF_BYPOSITION) & MF_CHECKED);
    ACCEL entry{};
    // Only Reload has an accelerator, so the table holds exactly one entry.
    ASSERT_EQ(CopyAcceleratorTableW(platform_->accelerator_table(id), &entry, 1), 1);
    EXPECT_EQ(entry.fVirt, FVIRTKEY | FCONTROL | FSHIFT);
    EXPECT_EQ(entry.key, VK_F5);

    // A chosen item reaches the host as the item it is; a normal item sends no keys.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetMenuItemID(view, 0), 0), 0);
    EXPECT_EQ(host_.chosen, std::vector<MenuId>{reload});
    EXPECT_TRUE(InputLog::calls.empty());

    // Taking the menu away keeps the client area and drops the accelerators.
    before = client_size(hwnd);
    // Passing nullptr takes the menu and its accelerator table away.
    platform_->set_menu(id, nullptr);
    EXPECT_FALSE(GetMenu(hwnd));
    EXPECT_FALSE(platform_->accelerator_table(id));
    SIZE after_removal = client_size(hwnd);
    EXPECT_EQ(after_removal.cx, before.cx);
    EXPECT_EQ(after_removal.cy, before.cy);
  });
}

TEST_F(LoopTest, AChosenEditItemSendsItsCombinationInOneInputCallOfFourEvents) {
  EditMenu menu;
  host_.keystrokes = menu.keystrokes;
  // From here on every SendInput the platform makes goes to InputLog, so no real keys are typed.
  platform_->set_send_input(InputLog::record);
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    platform_->set_menu(id, &menu.snapshot);
  };
  run_checks_then_close(id, hwnd, [&] {
    HMENU edit = GetSubMenu(GetMenu(hwnd), 0);
    const struct {
      UINT position;
      WORD key;
    } cases[] = {{0, 'Z'}, {1, 'Y'}, {3, 'X'}, {4, 'C'}, {5, 'V'}, {6, 'A'}};
    for (const auto& c : cases) {
      InputLog::calls.clear();
      host_.chosen.clear();
      // WM_COMMAND with the item's id is what choosing the item sends; SendMessage runs it at
      // once, so the host and the log are filled when it returns.
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetMenuItemID(edit, c.position), 0), 0);
      ASSERT_EQ(host_.chosen, std::vector<MenuId>{menu.items[c.position]});
      ASSERT_EQ(InputLog::calls.size(), 1u) << "one call for item " << c.position;
      const auto& events = InputLog::calls[0];
      ASSERT_EQ(events.size(), 4u);
      // Ctrl down, key down, key up, Ctrl up, all in one call so other input cannot come in
      // between.
      const WORD keys[] = {VK_CONTROL, c.key, c.key, VK_CONTROL};
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(events[i].ki.wVk, keys[i]) << i;
        EXPECT_EQ(events[i].ki.dwFlags & KEYEVENTF_KEYUP,
                  i < 2 ? 0u : static_cast<DWORD>(KEYEVENTF_KEYUP))
            << i;
      }
    }
  });
}

// A web view stand-in: its content is an edit control, the same kind of focused child
// window as the engine's.
struct EditControlView : win32::WebviewHost {
  struct Record {
    HWND parent = nullptr;
    std::string url, window_label;
    std::vector<RECT> resizes;
    std::vector<std::string> scripts;
    int focus_calls = 0, devtools_calls = 0;
    // Set by the destructor, to show whether the window still existed when the view went.
    bool parent_alive_at_destruction = false;
    HWND edit = nullptr;
  };
  explicit EditControlView(Record& record) : record(record) {}
  ~EditControlView() override { record.parent_alive_at_destruction = IsWindow(record.parent); }
  casement::Result<void> create(HWND parent, const platform::WebviewSpec& desc, platform::Host&,
                                const win32::WebviewSite& site) override {
    record.parent = parent;
    record.url = desc.url;
    record.window_label = site.window_label;
    // A child of the given parent, 10 x 10 until the first resize; like the engine's child it can
    // hold the focus and paste.
    record.edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10,
                                  10, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!record.edit) return casement::Error{"no edit control"};
    return {};
  }
  void resize(RECT r) override {
    record.resizes.push_back(r);
    MoveWindow(record.edit, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  void focus() override {
    ++record.focus_calls;
    SetFocus(record.edit);
  }
  void evaluate(const std::string& script) override { record.scripts.push_back(script); }
  casement::Result<void> toggle_devtools() override {
    ++record.devtools_calls;
    return {};
  }
  // The last rectangle given to resize, or an empty one before any resize.
  RECT bounds() const override { return record.resizes.empty() ? RECT{} : record.resizes.back(); }
  Record& record;
};

TEST_F(LoopTest, TheWebViewIsMadeOnlyWithARuntimeAndFollowsTheWindow) {
  int missing_reports = 0;
  bool available = false;
  // The first callback answers whether a runtime exists; the second is the report made when none
  // does, counted here.
  platform_->set_runtime_check([&] { return available; }, [&] { ++missing_reports; });
  EditControlView::Record record;
  int made = 0;
  // Each factory call is counted, to prove that no view is made when the runtime check fails.
  platform_->set_webview_host_factory(
      [&]() -> casement::Result<std::unique_ptr<win32::WebviewHost>> {
        ++made;
        return std::unique_ptr<win32::WebviewHost>(new EditControlView(record));
      });
  platform::WebviewSpec desc;
  desc.label = "main";
  desc.url = "https://crm.example/";
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    auto refused = platform_->create_webview(id, desc);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, casement::win32::kMissingRuntimeError);
    EXPECT_EQ(missing_reports, 1);
    EXPECT_EQ(made, 0) << "no web view is attempted without a runtime";
    // The same window is tried again once a runtime counts as present, and now succeeds.
    available = true;
    ASSERT_TRUE(platform_->create_webview(id, desc));
  };
  run_checks_then_close(id, hwnd, [&] {
    EXPECT_EQ(record.parent, hwnd);
    EXPECT_EQ(record.url, "https://crm.example/");
    EXPECT_EQ(record.window_label, "main");
    ASSERT_FALSE(record.resizes.empty());
    // The view covers the whole client area at the window's physical size.
    EXPECT_EQ(record.resizes.back().right, px(1440));
    EXPECT_EQ(record.resizes.back().bottom, px(900));
    EXPECT_GE(record.focus_calls, 1) << "the window opens with the focus in its content";
    EXPECT_EQ(GetFocus(), record.edit);

    RECT outer{};
    GetWindowRect(hwnd, &outer);
    // The outer size grows by 100 x 50 with the frame unchanged, so the client area grows by the
    // same amount.
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + 100, outer.bottom - outer.top + 50,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(record.resizes.back().right, px(1440) + 100);
    EXPECT_EQ(record.resizes.back().bottom, px(900) + 50);
    auto state = platform_->webview_state(id);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size, (platform::PhysicalSize{static_cast<std::uint32_t>(px(1440) + 100),
                                                   static_cast<std::uint32_t>(px(900) + 50)}));

    platform_->evaluate_script(id, "1+1");
    EXPECT_EQ(record.scripts, std::vector<std::string>{"1+1"});
    EXPECT_TRUE(platform_->toggle_devtools(id));
    EXPECT_EQ(record.devtools_calls, 1);
    // A second create on a window that already has a view fails.
    EXPECT_FALSE(platform_->create_webview(id, desc)) << "one web view per window";
  });
  // Checked after the loop: the view was destroyed while its parent window still existed.
  EXPECT_TRUE(record.parent_alive_at_destruction);
}

// Windows sends WM_DPICHANGED when the window reaches a monitor of another scale, with the
// rectangle it should take there; Wine gives every monitor one scale, so the test sends it.
TEST_F(LoopTest, AScaleChangeMovesTheWindowToTheSuggestedRectangleAndTheWebViewFollows) {
  // The runtime counts as present, so the report callback fails the test if it is ever called.
  platform_->set_runtime_check([] { return true; }, [] { ADD_FAILURE() << "no dialog expected"; });
  EditControlView::Record record;
  platform_->set_webview_host_factory(
      [&]() -> casement::Result<std::unique_ptr<win32::WebviewHost>> {
        return std::unique_ptr<win32::WebviewHost>(new EditControlView(record));
      });
  platform::WebviewSpec desc;
  desc.label = "main";
  desc.url = "https://crm.example/";
  EditMenu menu;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    platform_->set_menu(id, &menu.snapshot);
    ASSERT_TRUE(platform_->create_webview(id, desc));
  };
  run_checks_then_close(id, hwnd, [&] {
    RECT before{};
    GetWindowRect(hwnd, &before);
    // What the system suggests for a move to a monitor at twice the scale: the same window
    // at twice the size, placed where the move ends.
    const RECT suggested{40, 30, 40 + 2 * (before.right - before.left),
                         30 + 2 * (before.bottom - before.top)};
    // Twice the prefix's scale, e.g. 192 at 96.
    const UINT dpi = 2 * expected_dpi();
    // wParam carries the new dpi in both halves and lParam points at the rectangle; SendMessage
    // runs the handler before the checks below.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, suggested.left);
    EXPECT_EQ(after.top, suggested.top);
    EXPECT_EQ(after.right, suggested.right);
    EXPECT_EQ(after.bottom, suggested.bottom);
    RECT client{};
    GetClientRect(hwnd, &client);
    ASSERT_FALSE(record.resizes.empty());
    // The view is resized to the client area the new rectangle produced.
    EXPECT_EQ(record.resizes.back().right, client.right) << "the web view fills the client area";
    EXPECT_EQ(record.resizes.back().bottom, client.bottom);
    EXPECT_GT(client.right, px(1440)) << "the client area grew with the window";

    // What a page asking for the window's place hears.
    auto state = platform_->window_state(id);
    ASSERT_TRUE(state);
    // The position is reported in physical pixels and equals the rectangle's corner.
    EXPECT_EQ(state->outer_position, (platform::PhysicalPosition{suggested.left, suggested.top}));
  });
}

// A web view whose creation fails, as an engine that refuses would.
struct RefusingView : win32::WebviewHost {
  casement::Result<void> create(HWND, const platform::WebviewSpec&, platform::Host&,
                                const win32::WebviewSite&) override {
    return casement::Error{"the engine refused"};
  }
  // Resizing or focusing a view whose creation failed fails the test.
  void resize(RECT) override { ADD_FAILURE() << "a failed web view is not driven"; }
  void focus() override { ADD_FAILURE() << "a failed web view is not driven"; }
  void evaluate(const std::string&) override {}
  casement::Result<void> toggle_devtools() override { return {}; }
  RECT bounds() const override { return {}; }
};

TEST_F(LoopTest, AWebViewThatCannotBeMadeFailsWithItsOwnErrorAndLeavesNone) {
  platform_->set_runtime_check([] { return true; }, [] { ADD_FAILURE() << "no dialog expected"; });
  bool factory_fails = true;
  platform_->set_webview_host_factory(
      [&]() -> casement::Result<std::unique_ptr<win32::WebviewHost>> {
        // The first attempt fails in the factory and the second in create; each message must come
        // through unchanged.
        if (factory_fails) return casement::Error{"no engine in this build"};
        return std::unique_ptr<win32::WebviewHost>(new RefusingView());
      });
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    auto result = platform_->create_webview(id, platform::WebviewSpec{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no engine in this build");
    factory_fails = false;
    result = platform_->create_webview(id, platform::WebviewSpec{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the engine refused");
    // After either failure the window has no view: no state, and devtools is refused.
    EXPECT_FALSE(platform_->webview_state(id));
    EXPECT_FALSE(platform_->toggle_devtools(id));
  };
  // No checks: closing alone shows the window still closes after both failures.
  run_checks_then_close(id, hwnd, [] {});
}

// A core callback that throws fails in the core, not in the system's frames that called the
// window procedure: the message counts as handled, the window goes on working, and closing it
// still ends the loop.
TEST_F(LoopTest, ACoreCallbackThatThrowsStaysInsideTheWindowProcedure) {
  EditMenu menu;
  // Every callback now throws after doing its work.
  host_.throws = true;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  open_main_window(menu.snapshot, id, hwnd);
  // Position 4 of the Edit menu is Copy.
  const MenuId copy = menu.items[4];
  run_checks_then_close(id, hwnd, [&] {
    const UINT command = GetMenuItemID(GetSubMenu(GetMenu(hwnd), 0), 4);
    // Sent twice, so the second choice shows the window still handles commands after a throw; 0
    // means the message was handled.
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(command, 0), 0), 0);
    EXPECT_EQ(host_.chosen, (std::vector<MenuId>{copy, copy}));
    EXPECT_TRUE(IsWindow(hwnd));
  });
}

TEST_F(LoopTest, AWindowTheShellDestroysIsNotReportedBack) {
  // No destruction is reported here, so the ready step ends the loop itself.
  host_.quit_when_last_closed = false;
  platform::WindowId id = 0;
  HWND hwnd = nullptr;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    // The window goes at once, its id is no longer known, and the host hears nothing of it.
    platform_->destroy_window(id);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(platform_->window_state(id));
    platform_->quit();
  };
  run();
  EXPECT_TRUE(host_.destroyed.empty());
}

// Real key input through the system. A typed edit combination acts once, in the focused
// content; the combination a chosen item synthesises acts once; and a combination typed on
// the bare window, which the accelerator table turns into a menu choice, does not come
// round again as a second choice.
TEST_F(LoopTest, EditCombinationsActExactlyOnce) {
  EditMenu menu;
  host_.keystrokes = menu.keystrokes;
  // The report callback does nothing, since the check always says present.
  platform_->set_runtime_check([] { return true; }, [] {});
  EditControlView::Record record;
  platform_->set_webview_host_factory(
      [&]() -> casement::Result<std::unique_ptr<win32::WebviewHost>> {
        return std::unique_ptr<win32::WebviewHost>(new EditControlView(record));
      });
  platform::WindowId id = 0, bare = 0;
  HWND hwnd = nullptr, bare_hwnd = nullptr;
  // A second, smaller window with no minimum size and, below, no web view.
  casement::WindowConfig bare_config = main_window_settings();
  bare_config.label = "bare";
  bare_config.width = 400;
  bare_config.height = 300;
  bare_config.min_width.reset();
  bare_config.min_height.reset();
  // Two windows exist, so the last step quits instead of the first destruction.
  host_.quit_when_last_closed = false;
  host_.ready = [&] {
    id = make_window(main_window_settings());
    hwnd = platform_->window_handle(id);
    ASSERT_TRUE(platform_->create_webview(id, platform::WebviewSpec{}));
    platform_->set_menu(id, &menu.snapshot);
    auto made = platform_->create_window(platform::WindowSpec{&bare_config, nullptr});
    ASSERT_TRUE(made);
    bare = *made;
    bare_hwnd = platform_->window_handle(bare);
    platform_->set_menu(bare, &menu.snapshot);
  };
  // Reads up to 63 characters of the edit control's text.
  auto edit_text = [&] {
    wchar_t buffer[64] = {};
    GetWindowTextW(record.edit, buffer, 64);
    return std::wstring(buffer);
  };
  // Real input through the system, unlike InputLog: Ctrl down, key down, key up, Ctrl up; it
  // returns the number of events the system accepted, 4 when all went in.
  auto type_ctrl = [](WORD key) {
    INPUT in[4]{};
    const WORD keys[4] = {VK_CONTROL, key, key, VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
      in[i].type = INPUT_KEYBOARD;
      in[i].ki.wVk = keys[i];
      in[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    return SendInput(4, in, sizeof(INPUT));
  };
  // Position 5 of the Edit menu is Paste.
  const MenuId paste = menu.items[5];

  // The 400 ms lets both windows show before input starts.
  after(400, [&] {
    // The clipboard holds "ab"; the content has the focus.
    ASSERT_TRUE(OpenClipboard(hwnd));
    EmptyClipboard();
    // Three wide characters: "ab" and its terminator.
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(wchar_t));
    std::memcpy(GlobalLock(text), L"ab", 3 * sizeof(wchar_t));
    GlobalUnlock(text);
    SetClipboardData(CF_UNICODETEXT, text);
    CloseClipboard();
    // Foreground and focus are put on the edit control so real keys reach the content.
    SetForegroundWindow(hwnd);
    SetFocus(record.edit);
    ASSERT_EQ(GetFocus(), record.edit);
    // Edit > Paste chosen from the menu.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(GetMenuItemID(GetSubMenu(GetMenu(hwnd), 0), 5), 0),
                 0);
    // The chosen item sends Ctrl+V through the host; the 600 ms gives those keys time to be
    // processed before the text is read.
    after(600, [&] {
      EXPECT_EQ(edit_text(), L"ab") << "the chosen item pastes once";
      EXPECT_EQ(host_.chosen, std::vector<MenuId>{paste});
      // The user types Ctrl+V in the content.
      EXPECT_EQ(type_ctrl('V'), 4u);
      after(600, [&] {
        EXPECT_EQ(edit_text(), L"abab") << "the typed combination pastes once";
        EXPECT_EQ(host_.chosen, std::vector<MenuId>{paste}) << "and is no menu choice";
        // On a window with no content the table turns the keys into a menu choice.
        SetForegroundWindow(bare_hwnd);
        SetFocus(bare_hwnd);
        EXPECT_EQ(type_ctrl('V'), 4u);
        after(800, [&] {
          EXPECT_EQ(host_.chosen, (std::vector<MenuId>{paste, paste}))
              << "one choice for one typed combination, however long we wait";
          // Keys on the other window leave the main window's content unchanged.
          EXPECT_EQ(edit_text(), L"abab");
          // No window closes in this test, so the last step ends the loop, before the 20 s guard
          // in run.
          platform_->quit();
        });
      });
    });
  });
  run();
}

}  // namespace
