#!/usr/bin/python3
"""The .deb as Debian's tools see it: lintian without errors or stale overrides, control
fields with the dependencies dpkg-shlibdeps finds in the packaged program and module, the
files and their modes, the icons at their sizes in the hicolor theme, a valid desktop entry,
the packaged program, whose marker reads "DEB" while every other byte equals the stripped
build output, and the web process extension where the program looks for it, a shared object
stripped as dh_strip strips one.

Usage: deb_contents_test.py --deb FILE --program BUILD_OUTPUT --extension BUILD_OUTPUT
           --marker TOOL --strip STRIP --icons DIR --package NAME --version VERSION
           --name PRODUCT --identifier ID --work DIR
"""

import argparse
import configparser
import os
import re
import shutil
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

ARGS = None
# The run-time packages the program needs whatever else the linker pulled in.
MEDIA_DEPENDENCIES = ("gstreamer1.0-libav", "gstreamer1.0-plugins-bad", "gstreamer1.0-plugins-good",
                      "gstreamer1.0-plugins-base")
REQUIRED_DEPENDENCIES = ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0")
# The program loads its web process extension from ../lib/<package>/web-extensions/.
EXTENSION_NAME = "casement-bridge.so"
# dh_strip's options for a shared object: the dynamic symbols stay, the others go.
STRIP_SHARED_OBJECT = ("--strip-unneeded", "--remove-section=.comment", "--remove-section=.note")


def extension_path():
    return f"/usr/lib/{ARGS.package}/web-extensions/{EXTENSION_NAME}"


def section_names(path):
    listing = support.run(["readelf", "-S", "-W", path]).stdout
    return set(re.findall(r"(?m)^\s*\[\s*\d+\]\s+(\S+)", listing))


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG image")
    return struct.unpack(">II", header[16:24])


def icon_destinations():
    """icons/NxN.png -> hicolor/NxN/apps, icons/NxN@Sx.png -> hicolor/NxN@S/apps."""
    found = {}
    for name in sorted(os.listdir(ARGS.icons)):
        m = re.match(r"^(\d+)x(\d+)(?:@(\d)x)?\.png$", name)
        if m:
            size = f"{m.group(1)}x{m.group(2)}" + (f"@{m.group(3)}" if m.group(3) else "")
            found[name] = (
                f"usr/share/icons/hicolor/{size}/apps/{ARGS.package}.png",
                int(m.group(1)) * int(m.group(3) or 1),
                int(m.group(2)) * int(m.group(3) or 1),
            )
    return found


class DebContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.join(ARGS.work, "root")
        shutil.rmtree(ARGS.work, ignore_errors=True)
        os.makedirs(ARGS.work)
        support.run(["dpkg-deb", "-x", ARGS.deb, cls.root])
        cls.fields = {}
        text = support.run(["dpkg-deb", "-f", ARGS.deb]).stdout
        for line in text.splitlines():
            if line and not line[0].isspace():
                key, _, value = line.partition(":")
                cls.fields[key] = value.strip()
        cls.binary = os.path.join(cls.root, "usr", "bin", ARGS.package)
        cls.extension = os.path.join(cls.root, extension_path().lstrip("/"))

    def test_lintian_reports_no_error(self):
        result = support.run(
            [
                "lintian",
                "--fail-on",
                "error",
                "--display-info",
                "--tag-display-limit",
                "0",
                ARGS.deb,
            ],
            timeout=240,
            check=False,
        )
        print(result.stdout, end="")
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        # The package's own overrides silence exactly what they are for.
        stale = re.findall(r"(?m)^\w: \S+ (?:unused|mismatched)-override .*$", result.stdout)
        self.assertEqual(stale, [])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_control_fields(self):
        architecture = support.run(["dpkg", "--print-architecture"]).stdout.strip()
        for key, expected in (
            ("Package", ARGS.package),
            ("Version", ARGS.version),
            ("Architecture", architecture),
        ):
            with self.subTest(key):
                self.assertEqual(self.fields.get(key), expected)
        self.assertRegex(self.fields.get("Maintainer", ""), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertTrue(self.fields.get("Description"))
        # Installed-Size counts the unpacked files in KiB.
        total = sum(
            os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(self.root) for f in fs
        )
        self.assertAlmostEqual(
            int(self.fields["Installed-Size"]), total / 1024, delta=total / 1024 * 0.05 + 32
        )

    def test_a_spelling_dictionary_is_recommended(self):
        # Any hunspell dictionary does; English when the system has none.
        self.assertEqual(self.fields.get("Recommends"), "hunspell-en-us | hunspell-dictionary")
        names = [re.match(r"^([a-z0-9][a-z0-9.+-]*)", d.strip()).group(1)
                 for d in self.fields.get("Depends", "").split(",") if d.strip()]
        # The engine's checker, which the program asks for the installed dictionaries.
        self.assertIn("libenchant-2-2", names)

    def test_dependencies_are_those_of_the_packaged_binaries(self):
        depends = [
            part.strip() for part in self.fields.get("Depends", "").split(",") if part.strip()
        ]
        names = [re.match(r"^([a-z0-9][a-z0-9.+-]*)", d).group(1) for d in depends]
        self.assertEqual(len(names), len(set(names)), depends)
        for name in REQUIRED_DEPENDENCIES:
            with self.subTest(name):
                self.assertIn(name, names)
                # Versioned, as the libraries' symbols files require.
                self.assertRegex(depends[names.index(name)], r"\(>= [^)]+\)")
        # Computed again here, from every ELF file as it was packaged: the program, and the
        # module, which runs in the engine's web processes and needs libraries of its own.
        binaries = sorted(
            os.path.relpath(os.path.join(d, f), self.root)
            for d, _, fs in os.walk(self.root)
            for f in fs
            if is_elf(os.path.join(d, f))
        )
        self.assertEqual(binaries, sorted([f"usr/bin/{ARGS.package}", extension_path()[1:]]))
        work = os.path.join(ARGS.work, "shlibdeps")
        for binary in binaries:
            destination = os.path.join(work, "debian", ARGS.package, binary)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copy(os.path.join(self.root, binary), destination)
        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write(f"Source: {ARGS.package}\n\nPackage: {ARGS.package}\nArchitecture: any\n")
        out = support.run(
            ["dpkg-shlibdeps", "-O", *(f"-edebian/{ARGS.package}/{b}" for b in binaries)], cwd=work
        ).stdout
        computed = re.search(r"shlibs:Depends=(.*)", out).group(1)
        # Besides them, what the engine plays H.264 and AAC and captures with, which no link shows.
        for name in MEDIA_DEPENDENCIES:
            with self.subTest(name):
                self.assertIn(name, depends)
        self.assertEqual(sorted(d.strip() for d in computed.split(",")),
                         sorted(d for d in depends if d not in MEDIA_DEPENDENCIES))

    def test_files_and_modes(self):
        listing = support.run(["dpkg-deb", "-c", ARGS.deb]).stdout.splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path.lstrip(".").rstrip("/") or "/"] = (mode, owner)
        files = {p: v for p, v in entries.items() if not v[0].startswith("d")}
        expected = {
            f"/usr/bin/{ARGS.package}",
            extension_path(),
            f"/usr/share/applications/{ARGS.package}.desktop",
            f"/usr/share/doc/{ARGS.package}/copyright",
            f"/usr/share/doc/{ARGS.package}/changelog.gz",
            f"/usr/share/man/man1/{ARGS.package}.1.gz",
        }
        expected |= {"/" + dest for dest, _, _ in icon_destinations().values()}
        self.assertEqual(set(files), expected)
        for path, (mode, owner) in entries.items():
            with self.subTest(path):
                self.assertEqual(owner, "root/root")
                if mode.startswith("d") or path == f"/usr/bin/{ARGS.package}":
                    self.assertEqual(mode[1:], "rwxr-xr-x")
                else:
                    self.assertEqual(mode, "-rw-r--r--")

    def test_packaged_program_is_the_stripped_build_output_stamped_deb(self):
        self.assertEqual(support.marker_code(ARGS.marker, self.binary), "DEB")
        stripped = os.path.join(ARGS.work, "stripped")
        support.run(
            [
                ARGS.strip,
                "--remove-section=.comment",
                "--remove-section=.note",
                "-o",
                stripped,
                ARGS.program,
            ]
        )
        self.assertEqual(support.differences_besides_marker(stripped, self.binary, "DEB"), [])
        # The build output itself stays unpackaged.
        self.assertNotEqual(support.marker_code(ARGS.marker, ARGS.program), "DEB")
        self.assertNotIn("not stripped", support.run(["file", "-b", self.binary]).stdout)

    def test_packaged_module_is_the_build_output_stripped_as_a_shared_object(self):
        stripped = os.path.join(ARGS.work, "stripped-extension")
        support.run([ARGS.strip, *STRIP_SHARED_OBJECT, "-o", stripped, ARGS.extension])
        with open(stripped, "rb") as f, open(self.extension, "rb") as g:
            self.assertTrue(f.read() == g.read(), "the packaged module is not the stripped build")
        kind = support.run(["file", "-b", self.extension]).stdout
        self.assertRegex(kind, r"^ELF \d+-bit [LM]SB shared object,")
        sections = section_names(self.extension)
        self.assertEqual(
            sorted(n for n in sections if n in (".symtab", ".comment") or n.startswith(".debug")),
            [],
        )
        # The build output has a symbol table, so the strip did something.
        self.assertIn(".symtab", section_names(ARGS.extension))
        # The engine starts the module by this symbol, which stripping must leave.
        symbols = support.run(["readelf", "--dyn-syms", "-W", self.extension]).stdout
        self.assertRegex(
            symbols,
            r"(?m)\sFUNC\s+GLOBAL\s+DEFAULT\s+\d+\s+webkit_web_extension_initialize"
            r"(?:_with_user_data)?$",
        )

    def test_icons_at_the_sizes_of_the_artwork(self):
        icons = icon_destinations()
        self.assertGreaterEqual(len(icons), 3, icons)
        for name, (dest, width, height) in icons.items():
            with self.subTest(name):
                path = os.path.join(self.root, dest)
                self.assertEqual(png_size(path), (width, height))
                with open(path, "rb") as f, open(os.path.join(ARGS.icons, name), "rb") as g:
                    self.assertEqual(f.read(), g.read())

    def test_desktop_entry(self):
        path = os.path.join(self.root, "usr", "share", "applications", f"{ARGS.package}.desktop")
        result = support.run(["desktop-file-validate", path], check=False)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        section = entry["Desktop Entry"]
        self.assertEqual(section.get("Type"), "Application")
        self.assertEqual(section.get("Name"), ARGS.name)
        self.assertEqual(section.get("Terminal"), "false")
        # The command is the packaged program, found on the PATH.
        self.assertEqual(section.get("Exec"), ARGS.package)
        self.assertTrue(os.access(os.path.join(self.root, "usr", "bin", section["Exec"]), os.X_OK))
        icon = section.get("Icon")
        self.assertTrue(
            all(
                os.path.basename(dest) == f"{icon}.png"
                for dest, _, _ in icon_destinations().values()
            )
        )
        # Window managers match the running program's windows to the entry by this class.
        self.assertEqual(section.get("StartupWMClass"), ARGS.package)

    def test_changelog_starts_with_this_version(self):
        path = os.path.join(self.root, "usr", "share", "doc", ARGS.package, "changelog.gz")
        with open(path, "rb") as f:
            header = f.read(10)
        self.assertEqual(
            header[4:8], b"\0\0\0\0", "changelog.gz records a time stamp (gzip without -n)"
        )
        first = support.run(["zcat", path]).stdout.splitlines()[0]
        self.assertTrue(first.startswith(f"{ARGS.package} ({ARGS.version}) "), first)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in (
        "--deb",
        "--program",
        "--extension",
        "--marker",
        "--strip",
        "--icons",
        "--package",
        "--version",
        "--name",
        "--identifier",
        "--work",
    ):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
