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
