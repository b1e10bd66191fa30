// Native menus, keyboard accelerators and synthesised key combinations.
//
// How a predefined edit item (Undo, Redo, Cut, Copy, Paste, Select All) acts exactly once:
// - Chosen from the menu (mouse or menu keyboard navigation): WM_COMMAND reaches the core,
//   which has the backend synthesise the item's combination with one SendInput call. The
//   events carry kSynthesizedKeyTag, and the loop never applies the accelerator table to
//   tagged events, so they reach the focused control as plain keys.
// - Typed while the focus is in the content (a child window of ours, or the engine's own
//   windows, which report through WebviewSite::accelerator): the accelerator of a
//   predefined edit item is not applied, so the content does its own editing command on
//   the key it received. Applying it would swallow the key and synthesise a second one.
// - Typed while the focus is on the top-level window itself: the table applies; the core
//   synthesises the combination, which goes, tagged, to that same window and stops there.
// Accelerators of every other item always apply, wherever the focus is.
//
// Keys that open the menus (F10, Alt+Space for the window menu, Alt with a letter the menu bar
// underlines) reach the window only while the focus is on it: the engine keeps them for the
// page otherwise, and reports them first. Those the backend takes from the engine open the
// menus with the focus moved to the window for as long as they are open, and back into the
// content afterwards. Alt with any other letter stays the page's (its access keys).
#include <array>
#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>

#include "core/diagnostics.hpp"
#include "core/menu_model.hpp"
#include "core/text.hpp"
#include "win32/backend.hpp"

namespace casement::win32 {
namespace {

struct NamedKey {
  const char* name;
  WORD key;
};
constexpr std::array<NamedKey, 22> kNamedKeys{{
    {"SPACE", VK_SPACE},    {"TAB", VK_TAB},       {"ENTER", VK_RETURN},  {"ESCAPE", VK_ESCAPE},
    {"BACKSPACE", VK_BACK}, {"DELETE", VK_DELETE}, {"INSERT", VK_INSERT}, {"HOME", VK_HOME},
    {"END", VK_END},        {"PAGEUP", VK_PRIOR},  {"PAGEDOWN", VK_NEXT}, {"UP", VK_UP},
    {"DOWN", VK_DOWN},      {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT},   {"+", VK_OEM_PLUS},
    {"=", VK_OEM_PLUS},     {"-", VK_OEM_MINUS},   {",", VK_OEM_COMMA},   {".", VK_OEM_PERIOD},
    {"/", VK_OEM_2},        {"ESC", VK_ESCAPE},
}};

BYTE modifiers_of(const platform::Accelerator& a) {
  BYTE m = 0;
  if (a.ctrl) m |= FCONTROL;
  if (a.shift) m |= FSHIFT;
  if (a.alt) m |= FALT;
  return m;
}

BYTE pressed_modifiers() {
  BYTE m = 0;
  if (GetKeyState(VK_CONTROL) < 0) m |= FCONTROL;
  if (GetKeyState(VK_SHIFT) < 0) m |= FSHIFT;
  if (GetKeyState(VK_MENU) < 0) m |= FALT;
  return m;
}

// The item's bitmap in a menu: premultiplied BGRA, as menus draw 32-bit images.
UniqueBitmap menu_bitmap(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(icon.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(icon.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    unsigned a = icon.rgba[i + 3];
    out[i] = static_cast<std::uint8_t>(icon.rgba[i + 2] * a / 255);
    out[i + 1] = static_cast<std::uint8_t>(icon.rgba[i + 1] * a / 255);
    out[i + 2] = static_cast<std::uint8_t>(icon.rgba[i] * a / 255);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
  return bitmap;
}

Result<void> append_items(HMENU parent, const std::vector<platform::NativeMenuItem>& items,
                          BuiltMenu& out) {
  for (const platform::NativeMenuItem& item : items) {
    const UINT state = item.enabled ? MF_ENABLED : MF_GRAYED;
    if (item.kind == platform::NativeItemKind::Separator) {
      if (!AppendMenuW(parent, MF_SEPARATOR, 0, nullptr))
        return Error{"AppendMenuW failed: " + win32_error_text(GetLastError())};
      continue;
    }
    if (item.kind == platform::NativeItemKind::Submenu) {
      UniqueMenu submenu(CreatePopupMenu());
      if (!submenu) return Error{"CreatePopupMenu failed: " + win32_error_text(GetLastError())};
      if (auto added = append_items(submenu.get(), item.children, out); !added) return added;
      if (!AppendMenuW(parent, MF_POPUP | MF_STRING | state,
                       reinterpret_cast<UINT_PTR>(submenu.get()), widen(item.text).c_str()))
        return Error{"AppendMenuW failed: " + win32_error_text(GetLastError())};
      (void)submenu.release();  // the parent menu destroys it with itself
      continue;
    }
    const UINT number = BuiltMenu::kFirstCommand + static_cast<UINT>(out.commands.size());
    if (number > 0xFFFF) return Error{"a menu can hold at most 65535 items"};
    MenuCommand command;
    command.item = item.id;
    command.enabled = item.enabled;
    command.edit_item = item.keystroke != 0;
    out.commands.push_back(command);

    // The accelerator text follows a tab, which menus draw right-aligned.
    std::string label = item.text;
    if (item.accelerator) label += "\t" + detail::accelerator_text(*item.accelerator);
    UINT flags = MF_STRING | state;
    if (item.kind == platform::NativeItemKind::Check && item.checked) flags |= MF_CHECKED;
    if (!AppendMenuW(parent, flags, number, widen(label).c_str()))
      return Error{"AppendMenuW failed: " + win32_error_text(GetLastError())};

    if (item.icon) {
      if (UniqueBitmap bitmap = menu_bitmap(*item.icon)) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_BITMAP;
        info.hbmpItem = bitmap.get();
        SetMenuItemInfoW(parent, number, FALSE, &info);
        out.bitmaps.push_back(std::move(bitmap));
      }
    }
    if (item.accelerator) {
      // Windows accelerators know no Windows-key modifier; such an item is shown with
      // its text but has no entry.
      auto key = virtual_key(*item.accelerator);
      if (key && !item.accelerator->super)
        out.accelerators.push_back(
            ACCEL{static_cast<BYTE>(FVIRTKEY | modifiers_of(*item.accelerator)), *key,
                  static_cast<WORD>(number)});
    }
  }
  return {};
}

}  // namespace

std::optional<WORD> virtual_key(const platform::Accelerator& a) {
  const std::string& k = a.key;
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0])))
    return static_cast<WORD>(std::toupper(static_cast<unsigned char>(k[0])));
  if (k.size() >= 2 && k[0] == 'F' && std::isdigit(static_cast<unsigned char>(k[1]))) {
    int n = std::atoi(k.c_str() + 1);
    if (n >= 1 && n <= 24) return static_cast<WORD>(VK_F1 + n - 1);
  }
  for (const NamedKey& named : kNamedKeys)
    if (k == named.name) return named.key;
  return std::nullopt;
}

const MenuCommand* BuiltMenu::command(UINT number) const {
  if (number < kFirstCommand || number - kFirstCommand >= commands.size()) return nullptr;
  return &commands[number - kFirstCommand];
}

const ACCEL* BuiltMenu::accelerator(WORD key, BYTE modifiers) const {
  for (const ACCEL& a : accelerators)
    if (a.key == key && (a.fVirt & (FCONTROL | FSHIFT | FALT)) == modifiers) return &a;
  return nullptr;
}

Result<BuiltMenu> build_menu(const platform::NativeMenu& menu, bool bar) {
  BuiltMenu built;
  built.handle.reset(bar ? CreateMenu() : CreatePopupMenu());
  if (!built.handle) return Error{"CreateMenu failed: " + win32_error_text(GetLastError())};
  if (auto added = append_items(built.handle.get(), menu.items, built); !added)
    return added.take_error();
  return built;
}

void Win32Platform::set_menu(platform::WindowId window, const platform::NativeMenu* menu) {
  Window* w = find(window);
  if (!w) return;
  HWND hwnd = w->hwnd.get();
  std::optional<BuiltMenu> built;
  UniqueAccelerators table;
  if (menu) {
    auto made = build_menu(*menu, true);
    if (!made) {
      diagnostics::log("failed to build the window's menu bar: " + made.error().message);
      return;
    }
    built = std::move(made).value();
    if (!built->accelerators.empty()) {
      table.reset(CreateAcceleratorTableW(built->accelerators.data(),
                                          static_cast<int>(built->accelerators.size())));
      if (!table) {
        diagnostics::log("failed to create the menu's accelerator table: " +
                         win32_error_text(GetLastError()));
        return;
      }
    }
  }
  if (w->fullscreen) {
    // Shown when the window leaves full screen.
    w->menu = std::move(built);
    w->accelerators = std::move(table);
    return;
  }
  // The client area keeps its size: the frame grows or shrinks by the menu bar.
  RECT client{};
  GetClientRect(hwnd, &client);
  SetMenu(hwnd, built ? built->handle.get() : nullptr);
  // The previous menu is detached now and may go.
  w->menu = std::move(built);
  w->accelerators = std::move(table);
  keep_client_size(*w, SIZE{client.right, client.bottom});
  DrawMenuBar(hwnd);
}

Result<void> Win32Platform::popup_menu(platform::WindowId window, const platform::NativeMenu& menu,
                                       std::optional<platform::PhysicalPosition> at) {
  Window* w = find(window);
  if (!w) return Error{"no window " + std::to_string(window)};
  HWND hwnd = w->hwnd.get();
  auto built = build_menu(menu, false);
  if (!built) return built.take_error();
  POINT p{};
  if (at) {
    p = POINT{at->x, at->y};
    ClientToScreen(hwnd, &p);
  } else if (!GetCursorPos(&p)) {
    return Error{"GetCursorPos failed: " + win32_error_text(GetLastError())};
  }
  // A later call replaces a menu not shown yet, as a second right click would.
  w->pending_popup = std::move(built).value();
  w->popup_at = p;
  if (!PostMessageW(hwnd, kShowPopupMessage, 0, 0)) {
    w->pending_popup.reset();
    return Error{"the menu could not be scheduled: " + win32_error_text(GetLastError())};
  }
  return {};
}

void Win32Platform::show_pending_popup(Window& w) {
  if (!w.pending_popup) return;
  BuiltMenu menu = std::move(*w.pending_popup);
  w.pending_popup.reset();
  HWND hwnd = w.hwnd.get();
  const platform::WindowId window = w.id;
  // The documented pairing for a menu that closes when the user clicks elsewhere.
  SetForegroundWindow(hwnd);
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu.handle.get(),
                                                 TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                 w.popup_at.x, w.popup_at.y, 0, hwnd, nullptr));
  PostMessageW(hwnd, WM_NULL, 0, 0);
  // The menu's own loop may have run anything, the window's destruction included: `w` is
  // looked up again.
  if (chosen && host_ && find(window)) {
    if (const MenuCommand* command = menu.command(chosen))
      host_->on_menu_item_chosen(window, command->item);
  }
}

void Win32Platform::send_key_combo(platform::WindowId window, char letter) {
  if (!find(window)) return;
  const WORD key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(letter)));
  const WORD keys[4] = {VK_CONTROL, key, key, VK_CONTROL};
  INPUT inputs[4]{};
  for (int i = 0; i < 4; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i];
    inputs[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(keys[i], MAPVK_VK_TO_VSC));
    inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    inputs[i].ki.dwExtraInfo = kSynthesizedKeyTag;
  }
  // One call, so that no typed key can come between the four events.
  send_input_(4, inputs, sizeof(INPUT));
}

bool Win32Platform::apply_accelerators(Window& w, MSG& msg, bool in_content) {
  if (!w.accelerators || !w.menu) return false;
  if (in_content) {
    const ACCEL* entry = w.menu->accelerator(static_cast<WORD>(msg.wParam), pressed_modifiers());
    if (entry) {
      const MenuCommand* command = w.menu->command(entry->cmd);
      if (command && command->edit_item) return false;
    }
  }
  return TranslateAcceleratorW(w.hwnd.get(), w.accelerators.get(), &msg) != 0;
}

bool Win32Platform::translate_accelerator(MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  if (GetMessageExtraInfo() == static_cast<LPARAM>(kSynthesizedKeyTag)) return false;
  Window* w = find(GetAncestor(msg.hwnd, GA_ROOT));
  if (!w) return false;
  return apply_accelerators(*w, msg, msg.hwnd != w->hwnd.get());
}

namespace {

// Whether one of the menu bar's items has `key` (a letter or digit key) as its mnemonic.
bool bar_mnemonic(HMENU bar, WPARAM key) {
  if (!bar) return false;
  const int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(bar, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    for (const wchar_t* p = text; (p = std::wcschr(p, L'&')) != nullptr; p += 2) {
      if (p[1] == L'&') continue;
      if (p[1] != L'\0' && static_cast<WPARAM>(std::towupper(p[1])) == key) return true;
      break;
    }
  }
  return false;
}

// The SC_KEYMENU character of a key that opens the window's menus, if it is one.
std::optional<LPARAM> menu_key(HWND hwnd, UINT message, WPARAM key, LPARAM flags) {
  // F10 comes as a system key too; Control with Alt is AltGr, which types characters.
  if (message != WM_SYSKEYDOWN || GetKeyState(VK_CONTROL) < 0) return std::nullopt;
  const bool alt = (flags & (LPARAM{1} << 29)) != 0;
  if (key == VK_F10 && !alt && GetKeyState(VK_SHIFT) >= 0) return 0;
  if (!alt) return std::nullopt;
  if (key == VK_SPACE) return L' ';
  const bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
  if (letter && bar_mnemonic(GetMenu(hwnd), key))
    return static_cast<LPARAM>(std::towlower(static_cast<wint_t>(key)));
  return std::nullopt;
}

}  // namespace

void Win32Platform::open_menu_from_keyboard(Window& w, LPARAM character) {
  const platform::WindowId id = w.id;
  HWND hwnd = w.hwnd.get();
  w.menu_from_keyboard = true;
  SetFocus(hwnd);
  // Runs the menu's own loop; returns once the menu has closed.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, character);
  Window* still = find(id);  // a command chosen from the menu may have closed the window
  if (!still) return;
  still->menu_from_keyboard = false;
  if (still->webview && GetForegroundWindow() == hwnd) still->webview->focus();
}

bool Win32Platform::engine_accelerator(platform::WindowId id, UINT message, WPARAM key,
                                       LPARAM flags) {
  Window* w = find(id);
  if (!w) return false;
  if (auto character = menu_key(w->hwnd.get(), message, key, flags)) {
    // Held down, the key repeats; the menu opens once.
    if (!(flags & (LPARAM{1} << 30))) PostMessageW(w->hwnd.get(), kMenuKeyMessage, 0, *character);
    return true;
  }
  if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return false;
  MSG msg{};
  msg.hwnd = w->hwnd.get();
  msg.message = message;
  msg.wParam = key;
  return apply_accelerators(*w, msg, true);
}

}  // namespace casement::win32
