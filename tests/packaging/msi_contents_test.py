#!/usr/bin/python3
"""The .msi read back with msitools: identity, upgrade code and upgrade rules, per-user
folders, files, Start menu shortcut and icons, and the packaged program, whose marker
reads "MSI" while every other byte equals the build output.

Usage: msi_contents_test.py --msi FILE --exe BUILD_OUTPUT --marker TOOL --work DIR
                            --version VERSION [--loader WebView2Loader.dll]
"""

import argparse
import filecmp
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

# Ties every version of the product together; changing it would make a new version
# install beside the old one instead of replacing it.
UPGRADE_CODE = "{63D356A8-7317-450B-8785-25C92E5435B9}"
PRODUCT_NAME = "Veskora CRM"
MANUFACTURER = "Veskora Ltd"
ICON_FILE = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "icons", "icon.ico"
)
# Component attributes: key path in the registry, 64-bit.
REGISTRY_KEY_PATH = 4
COMPONENT_64BIT = 256
HKCU = "1"

ARGS = None


class MsiContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = support.MsiDatabase(ARGS.msi)
        cls.properties = cls.db.properties()

    def test_identity_and_upgrade_code(self):
        for name, expected in (
            ("ProductName", PRODUCT_NAME),
            ("Manufacturer", MANUFACTURER),
            ("ProductVersion", ARGS.version),
            ("UpgradeCode", UPGRADE_CODE),
            ("ProductLanguage", "1033"),
        ):
            with self.subTest(name):
                self.assertEqual(self.properties.get(name), expected)
        self.assertRegex(self.properties.get("ProductCode", ""), r"^\{[0-9A-F-]{36}\}$")

    def test_per_user_64_bit_package(self):
        summary = self.db.summary()
        self.assertEqual(summary.get("Template"), "x64;1033")
        # Word count bit 3: no elevation needed. ALLUSERS unset: installs for this user only.
        self.assertTrue(int(summary["Source"].split()[0]) & 8, summary)
        self.assertNotIn("ALLUSERS", self.properties)
        self.assertNotIn("MSIINSTALLPERUSER", self.properties)

    def test_a_newer_version_replaces_this_one_and_an_older_one_is_refused(self):
        rows = self.db.rows("Upgrade")
        for row in rows:
            self.assertEqual(row["UpgradeCode"], UPGRADE_CODE)
        by_property = {row["ActionProperty"]: row for row in rows}
        older = by_property.get("WIX_UPGRADE_DETECTED")
        newer = by_property.get("WIX_DOWNGRADE_DETECTED")
        self.assertIsNotNone(older, rows)
        self.assertIsNotNone(newer, rows)
        # Every version below this one is found and removed (attribute 1: only the bounds
        # given are in the range; no upper bound included; not detect-only).
        self.assertEqual(
            (older["VersionMin"], older["VersionMax"], older["Attributes"]), ("", ARGS.version, "1")
        )
        self.assertEqual((newer["VersionMin"], newer["VersionMax"]), (ARGS.version, ""))
        self.assertTrue(int(newer["Attributes"]) & 2, newer)  # detect only
        sequence = {
            row["Action"]: int(row["Sequence"]) for row in self.db.rows("InstallExecuteSequence")
        }
        self.assertIn("FindRelatedProducts", sequence)
        self.assertIn("RemoveExistingProducts", sequence)
        self.assertLess(sequence["FindRelatedProducts"], sequence["RemoveExistingProducts"])
        conditions = [row["Condition"] for row in self.db.rows("LaunchCondition")]
        self.assertIn("NOT WIX_DOWNGRADE_DETECTED", conditions)

    def test_files_land_in_the_users_programs_folder(self):
        components = {row["Component"]: row for row in self.db.rows("Component")}
        files = {row["FileName"].split("|")[-1]: row for row in self.db.rows("File")}
        expected = {"veskora-crm.exe"} | ({"WebView2Loader.dll"} if ARGS.loader else set())
        self.assertEqual(set(files), expected)
        for name, row in files.items():
            with self.subTest(name):
                directory = components[row["Component_"]]["Directory_"]
                self.assertEqual(
                    self.db.directory_path(directory),
                    ["LocalAppDataFolder", "Programs", PRODUCT_NAME],
                )

    def test_components_in_the_profile_have_per_user_key_paths(self):
        registry = {row["Registry"]: row for row in self.db.rows("Registry")}
        components = self.db.rows("Component")
        self.assertTrue(components)
        for row in components:
            with self.subTest(row["Component"]):
                attributes = int(row["Attributes"])
                self.assertTrue(attributes & REGISTRY_KEY_PATH, row)
                self.assertTrue(attributes & COMPONENT_64BIT, row)
                key = registry[row["KeyPath"]]
                self.assertEqual(key["Root"], HKCU)
                self.assertEqual(key["Key"], f"Software\\{MANUFACTURER}\\{PRODUCT_NAME}")
        # The folders the package makes go again when it is removed (RemoveFile rows
        # without a file name remove the folder when it is empty).
        removed = {row["DirProperty"] for row in self.db.rows("RemoveFile") if not row["FileName"]}
        self.assertEqual(removed, {"INSTALLDIR", "UserProgramsFolder"})

    def test_start_menu_shortcut_and_installed_programs_entry_carry_the_icon(self):
        shortcuts = self.db.rows("Shortcut")
        self.assertEqual(len(shortcuts), 1, shortcuts)
        shortcut = shortcuts[0]
        self.assertEqual(shortcut["Directory_"], "ProgramMenuFolder")
        self.assertEqual(shortcut["Name"].split("|")[-1], PRODUCT_NAME)
        self.assertEqual(shortcut["Target"], "[INSTALLDIR]veskora-crm.exe")
        self.assertEqual(shortcut["WkDir"], "INSTALLDIR")
        icon = self.properties.get("ARPPRODUCTICON")
        self.assertEqual(shortcut["Icon_"], icon)
        self.assertIn(icon, [row["Name"] for row in self.db.rows("Icon")])
        with open(ICON_FILE, "rb") as f:
            self.assertEqual(self.db.stream(f"Icon.{icon}"), f.read())

    def test_packaged_files(self):
        out = os.path.join(ARGS.work, "extracted")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        support.run(["msiextract", "-C", out, ARGS.msi])
        # Where the files go is the Directory table's business (checked above); msiextract
        # leaves the standard folders out of the paths it writes.
        extracted = {}
        for folder, _, names in os.walk(out):
            for name in names:
                extracted.setdefault(name, []).append(os.path.join(folder, name))
        expected = {"veskora-crm.exe"} | ({"WebView2Loader.dll"} if ARGS.loader else set())
        self.assertEqual(
            {name: len(paths) for name, paths in extracted.items()}, {name: 1 for name in expected}
        )
        exe = extracted["veskora-crm.exe"][0]
        self.assertEqual(support.marker_code(ARGS.marker, exe), "MSI")
        self.assertEqual(support.differences_besides_marker(ARGS.exe, exe, "MSI"), [])
        # The build output itself stays unpackaged.
        self.assertNotEqual(support.marker_code(ARGS.marker, ARGS.exe), "MSI")
        if ARGS.loader:
            self.assertTrue(
                filecmp.cmp(ARGS.loader, extracted["WebView2Loader.dll"][0], shallow=False)
            )


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--msi", "--exe", "--marker", "--work", "--version"):
        parser.add_argument(name, required=True)
    parser.add_argument("--loader", default="")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
