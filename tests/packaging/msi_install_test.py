#!/usr/bin/python3
"""The .msi installed for real with msiexec under Wine, in a fresh prefix of its own:

1. the built package installs per user: the program (stamped "MSI") in the user's programs
   folder, the Start menu shortcut, the installed-programs entry with its icon, and nothing
   else (no loader file);
2. the installed program, started from its Start menu shortcut in a prefix that has nothing
   but a registered WebView2 runtime (the test double's, installed for the user the way the
   runtime's installer does it), finds that runtime itself, answers `bundle_type` with "msi"
   through the bridge and ends with status 0 when its window is closed;
3. a newer version, built by the same build step with the WebView2 loader double as the
   optional loader file, replaces it: one product is left, with the loader beside the
   program;
4. the older package is then refused;
5. uninstalling leaves no file and no registry entry of the product behind.

Usage: msi_install_test.py --msi FILE --exe BUILD_OUTPUT --double WebView2Loader.dll
           --runtime EmbeddedBrowserWebView.dll --browser msedgewebview2.exe
           --marker TOOL --icon icon.ico --build-script build-msi.cmake --work DIR
           -- <the build step's other -D arguments>
"""

import argparse
import json
import ntpath
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gtk"))
sys.path.insert(0, os.path.join(HERE, "..", "win32", "webview2"))
import runtime  # noqa: E402
import support  # noqa: E402
from harness import Display, wait_for  # noqa: E402

UPGRADE_CODE = "{63D356A8-7317-450B-8785-25C92E5435B9}"
PRODUCT_NAME = "Veskora CRM"
MANUFACTURER = "Veskora Ltd"
IDENTIFIER = "com.veskora.desk.crm"
RELEASE_PAGE = "https://app.veskora.com/"
# msiexec's ERROR_INSTALL_FAILURE (1603), as a Unix exit status keeps it: its low byte.
ERROR_INSTALL_FAILURE = 1603 & 0xFF

ARGS = None
BUILD_ARGS = []


class Wine:
    """One fresh prefix with a private home, on a private display."""

    def __init__(self, work, display_env):
        self.prefix = os.path.join(work, "prefix")
        self.home = os.path.join(work, "home")
        for path in (self.prefix, self.home):
            shutil.rmtree(path, ignore_errors=True)
        os.makedirs(self.home)
        self.env = dict(display_env)
        self.env.update(
            {
                "WINEPREFIX": self.prefix,
                "WINEDEBUG": "-all",
                # No Gecko or Mono installers, and no desktop menu entries on the host.
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
                "HOME": self.home,
                "XDG_DATA_HOME": os.path.join(self.home, "data"),
                "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            }
        )
        self.env.pop("WINEDLLPATH", None)

    def run(self, *args, timeout=180, check=True, env=None):
        return support.run(["wine", *args], timeout=timeout, check=check, env=env or self.env)

    def settle(self):
        # The registry files are written when the prefix's server ends.
        support.run(["wineserver", "-w"], timeout=120, env=self.env)

    def init(self):
        support.run(["wineboot", "--init"], timeout=300, env=self.env)
        self.settle()
        self.user = os.listdir(os.path.join(self.prefix, "drive_c", "users"))
        self.user = [u for u in self.user if u != "Public"][0]

    def msiexec(self, *args):
        result = self.run("msiexec", *args, "/qn", check=False, timeout=300)
        self.settle()
        return result.returncode

    def unix(self, windows_path):
        """A C:\\ path of the prefix as a host path."""
        drive, rest = ntpath.splitdrive(windows_path)
        assert drive.upper() == "C:", windows_path
        return os.path.join(self.prefix, "drive_c", *[p for p in rest.split("\\") if p])

    def profile(self, *parts):
        return os.path.join(self.prefix, "drive_c", "users", self.user, *parts)

    def registry(self):
        """The prefix's registry as its files hold it once the server has ended:
        "HKLM\\..." and "HKCU\\..." key paths (lower case) -> {value name: text}."""
        self.settle()
        keys = {}
        for name, root in (("system.reg", "HKLM"), ("user.reg", "HKCU")):
            with open(os.path.join(self.prefix, name), encoding="utf-8", errors="replace") as f:
                values = None
                for line in f:
                    line = line.rstrip("\n")
                    section = re.match(r"^\[(.*)\] \d+$", line)
                    if section:
                        path = root + "\\" + unescape(section.group(1))
                        values = keys.setdefault(path.lower(), {})
                        continue
                    value = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(?:str\(\d\):)?(.*)$', line)
                    if values is not None and value:
                        name_text = "" if value.group(1) == "@" else unescape(value.group(1)[1:-1])
                        data = value.group(2)
                        values[name_text] = unescape(data[1:-1]) if data.startswith('"') else data
        return keys

    def registry_values(self, key):
        return self.registry().get(key.lower())

    def uninstall_entries(self):
        """Installed-programs entries named after the product: product code -> values."""
        entries = {}
        for path, values in self.registry().items():
            m = re.match(
                r"^hk(lm|cu)\\software\\microsoft\\windows\\currentversion\\uninstall\\"
                r"(\{[0-9a-f-]{36}\})$",
                path,
            )
            if m and values.get("DisplayName") == PRODUCT_NAME:
                entries[m.group(2).upper()] = values
        return entries

    def files(self):
        root = os.path.join(self.prefix, "drive_c")
        found = set()
        for folder, dirs, names in os.walk(root):
            for name in dirs + names:
                found.add(os.path.relpath(os.path.join(folder, name), root))
        return found


STARTED = time.monotonic()


def step(text):
    print(f"[{time.monotonic() - STARTED:6.1f} s] {text}", flush=True)


def unescape(text):
    """A name or text as Wine's registry files escape it."""
    return re.sub(
        r"\\(x[0-9a-fA-F]{1,4}|.)",
        lambda m: chr(int(m.group(1)[1:], 16))
        if m.group(1)[0] == "x" and len(m.group(1)) > 1
        else {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(m.group(1), m.group(1)),
        text,
    )


def product_code(path):
    return support.MsiDatabase(path).properties()["ProductCode"]


class MsiInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.display = Display(1280, 1024).start()
        try:
            cls.wine = Wine(ARGS.work, cls.display.env)
            step("make a fresh Wine prefix")
            cls.wine.init()
        except BaseException:
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.wine.env, capture_output=True, timeout=60)
        cls.display.stop()

    def build_newer_package(self):
        major, minor, patch = (
            int(p) for p in support.MsiDatabase(ARGS.msi).properties()["ProductVersion"].split(".")
        )
        version = f"{major}.{minor}.{patch + 1}"
        output = os.path.join(ARGS.work, f"newer-{version}.msi")
        support.run(
            [
                "cmake",
                *BUILD_ARGS,
                f"-DEXE={ARGS.exe}",
                f"-DVERSION={version}",
                f"-DSTAGE={os.path.join(ARGS.work, 'stage')}",
                f"-DOUTPUT={output}",
                f"-DWEBVIEW2_LOADER={ARGS.double}",
                "-P",
                ARGS.build_script,
            ]
        )
        return output, version

    def install_folder(self):
        return self.wine.profile("AppData", "Local", "Programs", PRODUCT_NAME)

    def installed_exe(self):
        return (
            f"C:\\users\\{self.wine.user}\\AppData\\Local\\Programs\\{PRODUCT_NAME}"
            "\\veskora-crm.exe"
        )

    def shortcut(self):
        return self.wine.profile(
            "AppData",
            "Roaming",
            "Microsoft",
            "Windows",
            "Start Menu",
            "Programs",
            f"{PRODUCT_NAME}.lnk",
        )

    def check_installed(self, code, version, files):
        folder = self.install_folder()
        self.assertEqual(sorted(os.listdir(folder)), sorted(files))
        exe = os.path.join(folder, "veskora-crm.exe")
        self.assertEqual(support.marker_code(ARGS.marker, exe), "MSI")
        self.assertEqual(support.differences_besides_marker(ARGS.exe, exe, "MSI"), [])
        self.assertTrue(os.path.isfile(self.shortcut()), "no Start menu shortcut")
        link = support.read_shell_link(self.shortcut())
        self.assertEqual(link.get("target"), self.installed_exe())
        self.assertEqual(
            link.get("working_dir", "").rstrip("\\"), ntpath.dirname(self.installed_exe())
        )
        with open(self.wine.unix(link.get("icon_location", "C:\\missing")), "rb") as f, open(
            ARGS.icon, "rb"
        ) as g:
            self.assertEqual(f.read(), g.read(), "the shortcut's icon is not icons/icon.ico")

        entries = self.wine.uninstall_entries()
        self.assertEqual(list(entries), [code], entries)
        entry = entries[code]
        self.assertEqual(entry.get("DisplayVersion"), version)
        self.assertEqual(entry.get("Publisher"), MANUFACTURER)
        # The entry's icon, as Windows Installer publishes it for the product.
        product = self.wine.registry_values(
            rf"HKCU\Software\Microsoft\Installer\Products\{support.packed_guid(code)}"
        )
        self.assertIsNotNone(product, "the product is not registered for the user")
        icon = self.wine.unix(product.get("ProductIcon", "C:\\missing"))
        with open(icon, "rb") as f, open(ARGS.icon, "rb") as g:
            self.assertEqual(
                f.read(), g.read(), "the installed-programs icon is not icons/icon.ico"
            )
        # Exactly one product of this upgrade code is installed.
        related = self.wine.registry_values(
            rf"HKCU\Software\Microsoft\Installer\UpgradeCodes\{support.packed_guid(UPGRADE_CODE)}"
        )
        self.assertEqual(list(related or {}), [support.packed_guid(code)])

    def ask_bundle_type(self, folder):
        requests = os.path.join(ARGS.work, "requests.jsonl")
        log = os.path.join(ARGS.work, "double.log")
        with open(requests, "w") as f:
            f.write(
                json.dumps(
                    {"page": RELEASE_PAGE, "command": "plugin:app|bundle_type", "body": "{}"}
                )
                + "\n"
            )
        if os.path.exists(log):
            os.remove(log)
        env = dict(self.wine.env)
        env["CASEMENT_WV2_DOUBLE_REQUESTS"] = "Z:" + requests.replace("/", "\\")
        env["CASEMENT_WV2_DOUBLE_LOG"] = "Z:" + log.replace("/", "\\")
        # The program the Start menu shortcut starts (checked against the shortcut above).
        target = support.read_shell_link(self.shortcut())["target"]
        errors = open(os.path.join(ARGS.work, "program-stderr.txt"), "w+")
        program = subprocess.Popen(
            ["wine", target], env=env, stdout=subprocess.DEVNULL, stderr=errors
        )
        try:

            def answered():
                if program.poll() is not None:
                    return {"ended": program.returncode}
                if not os.path.exists(log):
                    return None
                with open(log, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        event = json.loads(line)
                        if event.get("event") == "bridge-call":
                            return event
                return None

            call = wait_for("the page's bundle_type call to be answered", answered, timeout=90)
            self.assertNotIn("ended", call, "the program ended before the call was answered")
            with open(log, encoding="utf-8", errors="replace") as f:
                events = [json.loads(line) for line in f if line.strip()]
            started = [e for e in events if e.get("event") == "create-environment"]
            self.assertEqual(
                [e.get("module", "").lower() for e in started], [runtime.library(folder).lower()],
                "the program started the registered runtime itself",
            )
            self.assertEqual([e for e in events if e.get("event") == "loader-loaded"], [])
            self.assertEqual(call.get("caller", {}).get("origin"), RELEASE_PAGE.rstrip("/"))
            self.assertEqual(call.get("outcome"), {"kind": "json", "body": '"msi"'}, call)

            # Closing the window (a close message to the program's windows) ends it cleanly.
            self.wine.run("taskkill", "/im", "veskora-crm.exe", check=False, env=env)
            status = program.wait(60)
            errors.seek(0)
            self.assertEqual(status, 0, errors.read()[-2000:])
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            errors.close()
    def local_app_data(self):
        return f"C:\\users\\{self.wine.user}\\AppData\\Local"

    def register_runtimes(self, registrations):
        script = os.path.join(ARGS.work, "runtime.reg")
        with open(script, "w", newline="") as f:
            f.write(runtime.registry_file(registrations))
        self.wine.run("regedit", "/S", "Z:" + script.replace("/", "\\"))

    def install_runtime(self):
        """The runtime, as its installer installs it for the user; its versioned folder."""
        folder = runtime.user_folder(self.local_app_data())
        runtime.install_files(self.wine.unix(folder), ARGS.runtime, ARGS.browser)
        self.register_runtimes([("HKCU", "stable", folder)])
        return folder

    def test_install_upgrade_run_and_uninstall(self):
        wine = self.wine
        # The runtime is the machine's, installed before the product and not the product's to
        # remove.
        runtime_folder = self.install_runtime()
        before_files = wine.files()
        shipped_code = product_code(ARGS.msi)
        shipped = support.MsiDatabase(ARGS.msi)
        shipped_version = shipped.properties()["ProductVersion"]
        shipped_files = [row["FileName"].split("|")[-1] for row in shipped.rows("File")]

        step("install the built package")
        self.assertEqual(wine.msiexec("/i", ARGS.msi), 0, "installing the built package failed")
        self.check_installed(shipped_code, shipped_version, shipped_files)
        self.assertEqual(shipped_files, ["veskora-crm.exe"], "the package needs no other file")

        step("run the installed program with only a registered runtime, ask bundle_type")
        self.ask_bundle_type(runtime_folder)

        step("build a newer package with the loader double as the optional loader")
        newer, newer_version = self.build_newer_package()
        newer_code = product_code(newer)
        self.assertNotEqual(newer_code, shipped_code)
        step("install the newer package over it")
        self.assertEqual(wine.msiexec("/i", newer), 0, "installing the newer package failed")
        self.check_installed(newer_code, newer_version, ["veskora-crm.exe", "WebView2Loader.dll"])
        with open(os.path.join(self.install_folder(), "WebView2Loader.dll"), "rb") as f, open(
            ARGS.double, "rb"
        ) as g:
            self.assertEqual(f.read(), g.read())

        step("install the older package again")
        self.assertEqual(
            wine.msiexec("/i", ARGS.msi), ERROR_INSTALL_FAILURE, "the older package was not refused"
        )
        self.check_installed(newer_code, newer_version, ["veskora-crm.exe", "WebView2Loader.dll"])

        step("uninstall")
        self.assertEqual(wine.msiexec("/x", newer), 0, "uninstalling failed")
        self.assertEqual(wine.uninstall_entries(), {})
        # Left: Windows Installer's own (empty) cache folders, and the web view's profile,
        # which is the user's data written by the program, not something the package installed.
        profile_data = os.path.relpath(
            wine.profile("AppData", "Local", IDENTIFIER), os.path.join(wine.prefix, "drive_c")
        )
        allowed = {
            os.path.join("windows", "Installer"),
            os.path.relpath(
                wine.profile("AppData", "Roaming", "Microsoft", "Installer"),
                os.path.join(wine.prefix, "drive_c"),
            ),
        }
        left = sorted(
            p
            for p in wine.files() - before_files
            if p not in allowed and not (p == profile_data or p.startswith(profile_data + os.sep))
        )
        self.assertEqual(left, [])
        for folder in allowed:
            path = os.path.join(wine.prefix, "drive_c", folder)
            if os.path.isdir(path):
                self.assertEqual(os.listdir(path), [], folder)
        registry = json.dumps(wine.registry())
        for trace in (
            PRODUCT_NAME,
            MANUFACTURER,
            shipped_code,
            newer_code,
            UPGRADE_CODE,
            support.packed_guid(shipped_code),
            support.packed_guid(newer_code),
            support.packed_guid(UPGRADE_CODE),
        ):
            with self.subTest(trace):
                self.assertNotIn(trace.strip("{}").lower(), registry.lower())


def main():
    global ARGS, BUILD_ARGS
    argv = sys.argv[1:]
    if "--" in argv:
        at = argv.index("--")
        argv, BUILD_ARGS = argv[:at], argv[at + 1 :]
    parser = argparse.ArgumentParser()
    for name in ("--msi", "--exe", "--double", "--runtime", "--browser", "--marker", "--icon",
                 "--build-script", "--work"):
        parser.add_argument(name, required=True)
    ARGS = parser.parse_args(argv)
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
