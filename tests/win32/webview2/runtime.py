"""The WebView2 test double installed into a Wine prefix the way the runtime's installer
installs a runtime: a versioned folder holding msedgewebview2.exe and
EBWebView\\x64\\EmbeddedBrowserWebView.dll, registered under the updater's keys of its channel
(ClientState\\{id} EBWebView, the folder; Clients\\{id} pv, the version) in the 32-bit registry
view, machine-wide (HKLM) or for the user (HKCU). Also the WebView2 policy keys.

Registrations and policies are written with one regedit call that first removes every earlier
registration and policy, so each test starts from exactly the layout it names.
"""
import shutil
from pathlib import Path

VERSION = "140.0.3415.0"
CLIENT_IDS = {
    "stable": "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    "beta": "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    "dev": "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    "canary": "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
}
# Where each channel's installer puts its versioned folders.
PRODUCT_FOLDERS = {"stable": "EdgeWebView", "beta": "Edge Beta", "dev": "Edge Dev",
                   "canary": "Edge SxS"}
MACHINE_ROOT = r"C:\Program Files (x86)\Microsoft"
# The 32-bit view of each root, as a 64-bit regedit names it.
SCOPES = {"HKLM": r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\EdgeUpdate",
          "HKCU": r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate"}
POLICY_ROOTS = {"HKLM": r"HKEY_LOCAL_MACHINE\Software\Policies\Microsoft\Edge\WebView2",
                "HKCU": r"HKEY_CURRENT_USER\Software\Policies\Microsoft\Edge\WebView2"}


def machine_folder(channel="stable", version=VERSION):
    return rf"{MACHINE_ROOT}\{PRODUCT_FOLDERS[channel]}\Application\{version}"


def user_folder(local_app_data, channel="stable", version=VERSION):
    return rf"{local_app_data}\Microsoft\{PRODUCT_FOLDERS[channel]}\Application\{version}"


def edge_browser_folder(version=VERSION):
    """The Edge browser's own folder, which is never a WebView2 runtime."""
    return rf"{MACHINE_ROOT}\Edge\Application\{version}"


def library(folder):
    return folder + r"\EBWebView\x64\EmbeddedBrowserWebView.dll"


def install_files(unix_folder, runtime_dll, browser_exe):
    """A runtime folder at a host path: the stand-in browser program and the client library."""
    target = Path(unix_folder)
    (target / "EBWebView" / "x64").mkdir(parents=True, exist_ok=True)
    shutil.copy2(browser_exe, target / "msedgewebview2.exe")
    shutil.copy2(runtime_dll, target / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")


def _text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def registry_file(registrations=(), policies=()):
    """A REGEDIT4 file that removes every registration and policy, then writes these.

    registrations: (scope, channel, folder) with scope "HKLM" or "HKCU";
    policies: (scope, name, value name, text or number)."""
    lines = ["REGEDIT4", ""]
    for scope in SCOPES.values():
        for client in CLIENT_IDS.values():
            lines += [rf"[-{scope}\ClientState\{client}]", rf"[-{scope}\Clients\{client}]"]
    lines += [f"[-{root}]" for root in POLICY_ROOTS.values()]
    for scope, channel, folder in registrations:
        version = folder.rstrip("\\").rsplit("\\", 1)[-1]
        lines += ["", rf"[{SCOPES[scope]}\ClientState\{CLIENT_IDS[channel]}]",
                  f'"EBWebView"={_text(folder)}', "",
                  rf"[{SCOPES[scope]}\Clients\{CLIENT_IDS[channel]}]", f'"pv"={_text(version)}']
    for scope, name, value_name, value in policies:
        data = f"dword:{value:08x}" if isinstance(value, int) else _text(value)
        lines += ["", rf"[{POLICY_ROOTS[scope]}\{name}]", f"{_text(value_name)}={data}"]
    return "\r\n".join(lines) + "\r\n"
