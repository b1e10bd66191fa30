"""Helpers shared by the installer tests: the packaging-kind marker of a packaged program,
Windows Installer tables read back with msitools, and bounded commands."""

import os
import re
import struct
import subprocess
import tempfile

MARKER_PREFIX = b"__CASEMENT_PACKAGE_KIND:"
CODE_LENGTH = 3


def run(args, timeout=120, check=True, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(
            f"{' '.join(map(str, args))} failed ({result.returncode}):\n"
            f"{result.stdout}{result.stderr}"
        )
    return result


def marker_code(tool, path):
    """The code that casement-marker reads from `path`."""
    return run([tool, "get", path]).stdout.strip()


def differences_besides_marker(original_path, packaged_path, code):
    """What differs between a build output and its packaged copy other than the marker's
    code, which must be `code` in the copy: a list of problems, empty when none."""
    with open(original_path, "rb") as f:
        original = f.read()
    with open(packaged_path, "rb") as f:
        packaged = f.read()
    problems = []
    # The marker is the one place where the prefix is followed by three uppercase letters
    # (the prefix alone may appear elsewhere), as casement-marker finds it.
    found = [m.start() for m in re.finditer(re.escape(MARKER_PREFIX) + b"[A-Z]{3}", original)]
    if len(found) != 1:
        return [f"{original_path} holds {len(found)} markers, not one"]
    code_at = found[0] + len(MARKER_PREFIX)
    if len(original) != len(packaged):
        return [f"the packaged file has {len(packaged)} bytes, the build output {len(original)}"]
    if packaged[code_at : code_at + CODE_LENGTH] != code.encode():
        problems.append(
            f"the packaged marker's code is {packaged[code_at:code_at + 3]!r}, not {code!r}"
        )
    outside = [
        i
        for i in range(len(original))
        if original[i] != packaged[i] and not code_at <= i < code_at + CODE_LENGTH
    ]
    if outside:
        problems.append(
            f"{len(outside)} bytes outside the marker differ, the first at offset {outside[0]}"
        )
    return problems


class MsiDatabase:
    """The tables of a .msi as msiinfo exports them: rows of dicts by column name."""

    def __init__(self, path):
        self.path = path
        self.tables = set(run(["msiinfo", "tables", path]).stdout.split())

    def rows(self, table):
        if table not in self.tables:
            return []
        # msiinfo writes the binary columns (icons) as files into a folder of the working
        # directory, so it runs in a scratch one.
        with tempfile.TemporaryDirectory() as scratch:
            lines = run(
                ["msiinfo", "export", os.path.abspath(self.path), table], cwd=scratch
            ).stdout.splitlines()
        columns = lines[0].split("\t")
        # Line 2 holds the column types, line 3 the table name and its key columns.
        return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]

    def properties(self):
        return {row["Property"]: row["Value"] for row in self.rows("Property")}

    def summary(self):
        info = {}
        for line in run(["msiinfo", "suminfo", self.path]).stdout.splitlines():
            key, _, value = line.partition(":")
            info[key.strip()] = value.strip()
        return info

    def directory_path(self, directory):
        """The folder names from the root down to `directory`, e.g.
        ["LocalAppDataFolder", "Programs", "Veskora CRM"]: a standard folder by its name,
        every other folder by its long name."""
        table = {row["Directory"]: row for row in self.rows("Directory")}
        names = []
        while directory and directory != "TARGETDIR":
            row = table[directory]
            name = row["DefaultDir"].split(":")[-1].split("|")[-1]
            names.append(directory if name == "." else name)
            directory = row["Directory_Parent"]
        return list(reversed(names))

    def stream(self, name):
        return subprocess.run(
            ["msiinfo", "extract", self.path, name], capture_output=True, timeout=60, check=True
        ).stdout


def packed_guid(guid):
    """A GUID the way Windows Installer writes it into registry key names: the first three
    groups reversed, every byte of the last two with its two hex digits swapped."""
    hex_digits = guid.strip("{}").replace("-", "").upper()
    first, second, third, rest = (
        hex_digits[:8],
        hex_digits[8:12],
        hex_digits[12:16],
        hex_digits[16:],
    )
    return (
        first[::-1]
        + second[::-1]
        + third[::-1]
        + "".join(rest[i + 1] + rest[i] for i in range(0, 16, 2))
    )


def read_shell_link(path):
    """The target path, working folder and icon location of a Windows shell link (.lnk),
    read from its link info and string data as the shell-link file format lays them out."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x4c\x00\x00\x00":
        raise AssertionError(f"{path} is not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    has_id_list, has_link_info, unicode = flags & 0x1, flags & 0x2, flags & 0x80
    at = 0x4C
    if has_id_list:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    link = {}
    if has_link_info:
        size, _, info_flags, _, base_offset = struct.unpack_from("<IIIII", data, at)
        if info_flags & 0x1:  # a volume id and a local base path
            end = data.index(b"\0", at + base_offset)
            link["target"] = data[at + base_offset : end].decode("latin-1")
        at += size
    # The strings that follow, each present when its flag is set, in this order.
    for bit, name in (
        (0x4, "name"),
        (0x8, "relative_path"),
        (0x10, "working_dir"),
        (0x20, "arguments"),
        (0x40, "icon_location"),
    ):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            width = 2 if unicode else 1
            raw = data[at : at + count * width]
            # Some writers count the terminating NUL as well.
            link[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += count * width
    return link
