#include "win32/runtime.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <variant>

#include "core/os.hpp"
#include "core/text.hpp"
#include "win32/handles.hpp"

namespace casement::win32 {
namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

std::optional<std::wstring> read_version(HKEY root, const wchar_t* path, REGSAM view) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS)
    return std::nullopt;
  UniqueHandle<HKEY, ::RegCloseKey> key(raw);
  DWORD bytes = 0;
  // Only a REG_SZ value counts; RegGetValueW also makes sure the text is terminated.
  if (RegGetValueW(key.get(), nullptr, L"pv", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, L"pv", RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

using SetSubclassFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using DefSubclassFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
struct DialogContext {
  SetSubclassFn set_subclass = nullptr;
  DefSubclassFn def_subclass = nullptr;
};

// Esc reaches a dialog as the cancel command; some task dialog implementations (Wine's)
// act on it only when a Cancel button exists. Closing the dialog instead is what the
// cancellation flag asks for, and ends it the same way everywhere: as cancelled.
LRESULT CALLBACK escape_closes(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                               DWORD_PTR data) {
  auto* context = reinterpret_cast<DialogContext*>(data);
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  return context->def_subclass(hwnd, message, wparam, lparam);
}

HRESULT CALLBACK dialog_callback(HWND hwnd, UINT notification, WPARAM, LPARAM lparam,
                                 LONG_PTR data) {
  auto* context = reinterpret_cast<DialogContext*>(data);
  if (notification == TDN_CREATED && context->set_subclass && context->def_subclass)
    context->set_subclass(hwnd, escape_closes, 1, reinterpret_cast<DWORD_PTR>(context));
  if (notification == TDN_HYPERLINK_CLICKED) {
    // Only the dialog's own download link reaches here; the check keeps anything but a
    // web address away from the shell's default handler all the same.
    std::wstring_view target(reinterpret_cast<const wchar_t*>(lparam));
    if (target.starts_with(L"https://"))
      ShellExecuteW(nullptr, nullptr, target.data(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void apply_fixed_runtime_folder(const WebviewRuntimeMode& mode) {
  const auto* fixed = std::get_if<RuntimeFixed>(&mode);
  if (!fixed) return;
  auto folder = os::executable_directory();
  if (!folder) return;
  std::filesystem::path runtime = (*folder / widen(fixed->relative_path)).make_preferred();
  (void)os::set_environment(narrow(kBrowserFolderVariable), narrow(runtime.wstring()));
}

bool is_installed_version(std::wstring_view pv) { return !pv.empty() && pv != L"0.0.0.0"; }

std::optional<std::wstring> find_webview_runtime() {
  if (auto folder = environment_variable(kBrowserFolderVariable); folder && !folder->empty()) {
    std::filesystem::path browser = std::filesystem::path(*folder) / L"msedgewebview2.exe";
    DWORD attributes = GetFileAttributesW(browser.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return std::wstring(kBrowserFolderVariable) + L"=" + *folder;
  }
  struct Location {
    HKEY root;
    const wchar_t* root_name;
    const wchar_t* path;
    REGSAM view;
  };
  // Machine-wide installs register in the 32-bit view (the WOW6432Node path), some in
  // the 64-bit one; per-user installs under the user's own key.
  const Location locations[] = {
      {HKEY_LOCAL_MACHINE, L"HKLM\\", kMachineRuntimeKey32, KEY_WOW64_64KEY},
      {HKEY_LOCAL_MACHINE, L"HKLM\\", kMachineRuntimeKey64, KEY_WOW64_64KEY},
      {HKEY_CURRENT_USER, L"HKCU\\", kUserRuntimeKey, 0},
  };
  for (const Location& l : locations) {
    auto version = read_version(l.root, l.path, l.view);
    if (version && is_installed_version(*version))
      return std::wstring(l.root_name) + l.path + L" pv=" + *version;
  }
  return std::nullopt;
}

void show_missing_runtime_dialog() {
  // Looked up by name: the version-6 common controls that export it are bound through
  // the executable's manifest, and without them there is no dialog to show.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  UniqueModule comctl(LoadLibraryW(L"comctl32.dll"));
  if (!comctl) return;
  auto task_dialog = reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl.get(), "TaskDialogIndirect")));
  if (!task_dialog) return;
  DialogContext context;
  context.set_subclass = reinterpret_cast<SetSubclassFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl.get(), "SetWindowSubclass")));
  context.def_subclass = reinterpret_cast<DefSubclassFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl.get(), "DefSubclassProc")));

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.hInstance = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = kMissingRuntimeTitle;
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = nullptr;
  config.pszContent = kMissingRuntimeText;
  config.pfCallback = dialog_callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&context);
  config.cxWidth = 0;
  int button = 0;
  (void)task_dialog(&config, &button, nullptr, nullptr);
}

}  // namespace casement::win32
