#!/usr/bin/python3
"""The .deb installed for real with dpkg, in a throwaway copy of this machine: an overlay
whose lower layer is the machine's own root and whose upper layer is a memory file system,
mounted in a mount namespace of the test's own. dpkg checks the dependencies against the
machine's installed packages and runs the triggers; the machine itself is never changed.

1. `dpkg -i` installs the package: status "install ok installed", its files in place as
   the package lists them (the program in /usr/bin, its web process extension in
   /usr/lib/<package>/web-extensions, where the program looks for it), the icon in the
   hicolor theme's cache, a valid desktop entry;
2. the installed program, started under Xvfb by its desktop entry's command, answers
   `bundle_type` with "deb" through the bridge, which needs that extension in the engine's
   web processes, and ends with status 0 when its window is closed;
3. `dpkg --purge` removes it: no file of the package, no trace in dpkg's database, and
   nothing else in the copy changed but dpkg's own records, logs and trigger caches.

Needs root (for the namespace and the overlay); exits with 77 (skipped) without it.

Usage: deb_install_test.py --deb FILE --package NAME --version VERSION --name PRODUCT
           --identifier ID --work DIR [other arguments of the package tests]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gtk"))
import support  # noqa: E402
import harness  # noqa: E402
from harness import GuiTest, page  # noqa: E402

SKIPPED = 77
NAMESPACE_FLAG = "VESKORA_DEB_TEST_NAMESPACE"
ARGS = None

BUNDLE_PAGE = page(
    """
<script>
window.addEventListener("load", async () => {
  try {
    const kind = await window.__CASEMENT_INTERNALS__.invoke("plugin:app|bundle_type");
    report("bundle", {answer: kind});
  } catch (error) {
    report("bundle", {error: String(error)});
  }
});
</script>
"""
)

# What dpkg and the triggers of the machine's packages may leave changed in the copy once
# the package is gone again: dpkg's database and logs, and caches rebuilt by triggers.
BOOKKEEPING = (
    "var/lib/dpkg/",
    "var/log/",
    "var/cache/",
    "usr/share/icons/hicolor/icon-theme.cache",
    "usr/share/applications/mimeinfo.cache",
    "etc/ld.so.cache",
)


def chroot_env():
    return {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LANG": "C.UTF-8",
        "DEBIAN_FRONTEND": "noninteractive",
        "HOME": "/root",
    }


class Throwaway:
    """The machine's root seen through an overlay whose changes live in memory."""

    def __init__(self, work):
        self.work = work
        self.layers = os.path.join(work, "layers")
        self.upper = os.path.join(self.layers, "upper")
        self.root = os.path.join(work, "root")
        self.mounts = []

    def mount(self, *args, target):
        support.run(["mount", *args, target])
        self.mounts.append(target)

    def start(self):
        for path in (self.layers, self.root):
            os.makedirs(path, exist_ok=True)
        self.mount("-t", "tmpfs", "-o", "size=2g,mode=0755", "tmpfs", target=self.layers)
        os.makedirs(self.upper)
        os.makedirs(os.path.join(self.layers, "work"))
        self.mount(
            "-t",
            "overlay",
            "overlay",
            "-o",
            f"lowerdir=/,upperdir={self.upper},workdir={os.path.join(self.layers, 'work')}",
            target=self.root,
        )
        for name in ("proc", "sys", "dev"):
            self.mount("--rbind", f"/{name}", target=os.path.join(self.root, name))
        # The test's displays, homes and package live under the machine's /tmp.
        self.mount("--bind", "/tmp", target=os.path.join(self.root, "tmp"))
        return self

    def stop(self):
        for target in reversed(self.mounts):
            subprocess.run(["umount", "-l", target], capture_output=True, timeout=60)
        self.mounts = []

    def run(self, *args, check=True, timeout=300):
        return support.run(
            ["chroot", self.root, *args], env=chroot_env(), check=check, timeout=timeout
        )

    def status(self, package):
        result = self.run("dpkg-query", "-W", "-f", "${Status} ${Version}", package, check=False)
        return result.stdout.strip() if result.returncode == 0 else ""

    def changed(self):
        """Paths changed in the copy (relative to its root); whiteouts of removed files too."""
        found = []
        for folder, dirs, names in os.walk(self.upper):
            for name in names + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
                found.append(os.path.relpath(os.path.join(folder, name), self.upper))
        return sorted(found)


class DebInstall(GuiTest):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        cls.copy = Throwaway(ARGS.work).start()
        try:
            super().setUpClass()
        except BaseException:
            cls.copy.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.copy.stop()

    def launcher(self, command):
        """A script that runs the desktop entry's command inside the copy, with the
        environment the harness gives it."""
        path = os.path.join(ARGS.work, "launch")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nexec chroot '{self.copy.root}' /bin/sh -c 'exec {command}'\n")
        os.chmod(path, 0o755)
        return path

    def test_install_run_and_purge(self):
        copy, package = self.copy, ARGS.package
        self.assertEqual(copy.status(package), "", "the package is already known in the copy")

        # The copy sees the machine's /tmp, whichever file system the build tree is on.
        shared = tempfile.mkdtemp(prefix="veskora-deb-", dir="/tmp")
        self.addCleanup(shutil.rmtree, shared, True)
        deb = shutil.copy(ARGS.deb, shared)
        result = copy.run("dpkg", "-i", deb, check=False)
        print(result.stdout + result.stderr, end="")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(copy.status(package), f"install ok installed {ARGS.version}")
        installed = [p for p in copy.run("dpkg-query", "-L", package).stdout.splitlines() if p]
        files = [p for p in installed if os.path.isfile(os.path.join(copy.root, p.lstrip("/")))]
        for path, mode in (
            (f"/usr/bin/{package}", 0o755),
            (f"/usr/lib/{package}/web-extensions/casement-bridge.so", 0o644),
        ):
            with self.subTest(path):
                self.assertIn(path, files)
                info = os.stat(os.path.join(copy.root, path.lstrip("/")))
                self.assertEqual((oct(info.st_mode & 0o7777), info.st_uid), (oct(mode), 0))
        # Every installed file as the package's md5sums have it.
        result = copy.run("dpkg", "--verify", package, check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

        entry = os.path.join(copy.root, "usr", "share", "applications", f"{package}.desktop")
        result = support.run(["desktop-file-validate", entry], check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        # The icon theme's cache, rebuilt by the theme's trigger, knows the icon.
        with open(
            os.path.join(copy.root, "usr", "share", "icons", "hicolor", "icon-theme.cache"), "rb"
        ) as f:
            self.assertIn(package.encode() + b"\0", f.read())

        with open(entry, encoding="utf-8") as f:
            command = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Exec="))
        harness.PROGRAM = self.launcher(command)
        home = self.new_home()
        program = self.launch(BUNDLE_PAGE, home=home)
        answer = self.server.report("bundle", where=program.running, timeout=60)
        self.assertEqual(answer.get("answer"), "deb", answer)
        window = self.open_window(program)
        self.assertEqual(self.close_window(program, window), 0, program.stderr())
        self.assertTrue(
            os.path.isdir(os.path.join(home, "data", ARGS.identifier)),
            "the web view's data folder is not where the manual page says",
        )

        result = copy.run("dpkg", "--purge", package, check=False)
        print(result.stdout + result.stderr, end="")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(copy.status(package), "")
        # Every path the package brought is gone; folders the machine has stay.
        for path in installed:
            with self.subTest(path):
                if not os.path.lexists(path):
                    self.assertFalse(
                        os.path.lexists(os.path.join(copy.root, path.lstrip("/"))),
                        f"{path} is still there",
                    )
        changed = copy.changed()
        self.assertEqual([p for p in changed if not p.startswith(BOOKKEEPING)], [])
        self.assertIn("var/lib/dpkg/status", changed, "dpkg did not work in the copy")
        self.assertEqual([p for p in changed if p.startswith(f"var/lib/dpkg/info/{package}.")], [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--deb", "--package", "--version", "--name", "--identifier", "--work"):
        parser.add_argument(name, required=True)
    ARGS, _ = parser.parse_known_args()

    if os.geteuid() != 0:
        print("deb_install: skipped: installing a package needs root")
        return SKIPPED
    installed = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Status}", ARGS.package], capture_output=True, text=True
    )
    if "installed" in installed.stdout and "not-installed" not in installed.stdout:
        print(
            f"deb_install: skipped: {ARGS.package} is installed on this machine "
            f"({installed.stdout.strip()}); remove it to run this test"
        )
        return SKIPPED
    if os.environ.get(NAMESPACE_FLAG) != "1":
        # Every mount of the test lives in a mount namespace of its own, so nothing of it
        # outlives the test or shows outside it.
        env = dict(os.environ, **{NAMESPACE_FLAG: "1"})
        return subprocess.run(
            [
                "unshare",
                "--mount",
                "--propagation",
                "private",
                sys.executable,
                "-B",
                os.path.abspath(__file__),
                *sys.argv[1:],
            ],
            env=env,
        ).returncode
    # The harness makes the program's home with tempfile: it must be where the copy sees it.
    tempfile.tempdir = "/tmp"
    program = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
