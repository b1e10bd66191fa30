#!/usr/bin/python3
"""Checks a built Veskora CRM Windows executable: image header values, debug directory,
runtime linkage, resources (icons, icon group, version information, manifest) and the
packaging-kind marker.

Usage: check_exe.py EXE CODE [--original FILE]

CODE is the packaging-kind code the executable must carry. With --original, EXE must be
a copy of FILE in which at most the marker's code bytes differ.

The identity values come from config/identity.cmake and the marker prefix from
casement/include/casement/packaging.hpp, so that the checks follow the one source of each.
Prints one line per failed check and exits 1 if any failed, 2 if the file cannot be read.
"""
import argparse
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

import pefile

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
ICON_SIZES = [16, 24, 32, 48, 64, 256]
APP_ICON_GROUP = 32512

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2
FILE_EXECUTABLE_IMAGE = 0x0002
FILE_LARGE_ADDRESS_AWARE = 0x0020
FILE_DLL = 0x2000
DLL_CHARACTERISTICS = {
    "HIGH_ENTROPY_VA": 0x0020,
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "TERMINAL_SERVER_AWARE": 0x8000,
}
SCN_CNT_INITIALIZED_DATA = 0x00000040
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
DEBUG_TYPE_CODEVIEW = 2
MINGW_RUNTIME_DLLS = re.compile(rb"^(libstdc\+\+|libgcc|libwinpthread)", re.IGNORECASE)

MANIFEST_SIZE = 334
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
COMMON_CONTROLS_IDENTITY = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}


def read_identity(path):
    text = open(path, encoding="utf-8").read()
    values = dict(re.findall(r'^\s*set\((VESKORA_[A-Z_]+)\s+"([^"]*)"', text, re.MULTILINE))
    for key in ("VESKORA_PRODUCT_NAME", "VESKORA_VERSION", "VESKORA_COMPANY", "VESKORA_PACKAGE_NAME"):
        if key not in values:
            raise ValueError(f"{path}: {key} not found")
    return values


def read_marker_prefix(path):
    text = open(path, encoding="utf-8").read()
    match = re.search(r'kPackagingMarkerPrefix\[\]\s*=\s*"([^"\\]*)"', text)
    if not match:
        raise ValueError(f"{path}: kPackagingMarkerPrefix not found")
    return match.group(1).encode("ascii")


class Checker:
    def __init__(self):
        self.failures = []
        self.count = 0

    def expect(self, name, condition, detail):
        self.count += 1
        if not condition:
            self.failures.append(f"{name}: {detail}")
        return condition

    def equal(self, name, actual, expected):
        return self.expect(name, actual == expected, f"is {actual!r}, expected {expected!r}")


def check_header(c, pe):
    c.equal("machine", hex(pe.FILE_HEADER.Machine), hex(IMAGE_FILE_MACHINE_AMD64))
    c.equal("pe32+", hex(pe.OPTIONAL_HEADER.Magic), hex(PE32_PLUS))
    chars = pe.FILE_HEADER.Characteristics
    c.expect("characteristics", chars & FILE_EXECUTABLE_IMAGE and not chars & FILE_DLL,
             f"0x{chars:04x} is not an executable image")
    c.expect("large-address-aware", chars & FILE_LARGE_ADDRESS_AWARE,
             f"Characteristics 0x{chars:04x} lacks LARGE_ADDRESS_AWARE")
    opt = pe.OPTIONAL_HEADER
    c.equal("subsystem", opt.Subsystem, SUBSYSTEM_WINDOWS_GUI)
    c.equal("subsystem-version", (opt.MajorSubsystemVersion, opt.MinorSubsystemVersion), (6, 0))
    c.equal("os-version", (opt.MajorOperatingSystemVersion, opt.MinorOperatingSystemVersion), (6, 0))
    for flag, bit in DLL_CHARACTERISTICS.items():
        c.expect("dll-characteristics", opt.DllCharacteristics & bit,
                 f"0x{opt.DllCharacteristics:04x} lacks {flag}")
    relocs = opt.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    c.expect("relocations", relocs.Size > 0, "no base relocations, so the image cannot move")
    c.equal("stack-reserve", hex(opt.SizeOfStackReserve), hex(0x100000))
    c.equal("stack-commit", hex(opt.SizeOfStackCommit), hex(0x1000))
    c.equal("heap-reserve", hex(opt.SizeOfHeapReserve), hex(0x100000))
    c.equal("heap-commit", hex(opt.SizeOfHeapCommit), hex(0x1000))


def check_codeview(c, pe, pdb_name):
    entries = [d for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
               if d.struct.Type == DEBUG_TYPE_CODEVIEW]
    if not c.equal("codeview", len(entries), 1):
        return
    record = entries[0].entry
    if not c.expect("codeview", record is not None and record.name == "CV_INFO_PDB70",
                    "the CodeView record is not an RSDS (PDB 7.0) record"):
        return
    c.equal("codeview-pdb", record.PdbFileName.rstrip(b"\0"), pdb_name.encode())


def check_static_runtime(c, pe):
    dlls = [i.dll for i in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    shared = [d.decode(errors="replace") for d in dlls if MINGW_RUNTIME_DLLS.match(d)]
    c.expect("static-runtime", not shared, f"imports MinGW runtime DLLs {shared}")


def resource_leaves(pe):
    """(type, name, language, bytes) for every resource, with numeric ids or names."""
    leaves = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for rtype in directory.entries if directory is not None else []:
        type_id = rtype.id if rtype.id is not None else str(rtype.name)
        for rname in rtype.directory.entries:
            name_id = rname.id if rname.id is not None else str(rname.name)
            for lang in rname.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                leaves.append((type_id, name_id, lang.id, data))
    return leaves


def png_problems(data):
    """What makes `data` something other than a whole, valid PNG; None if nothing."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "not PNG-compressed"
    at, chunks = 8, []
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4:
            return "truncated chunk"
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            return f"bad CRC in chunk {kind!r}"
        chunks.append((kind, body))
        at += 12 + length
        if kind == b"IEND":
            break
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "does not run from IHDR to IEND"
    return None


def png_header(data):
    return struct.unpack(">IIBBBBB", data[16:29])  # width, height, depth, colour, ..., interlace


def parse_version_node(data, at=0):
    """One VS_VERSIONINFO-style node: (key, value bytes, value type, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_start = at + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child, child_end = parse_version_node(data, pos)
        children.append(child)
        pos = (child_end + 3) & ~3
    return (key, value, value_type, children), end


def check_icons(c, resources):
    icons = resources.get(RT_ICON, {})
    c.equal("icon-names", sorted(icons), list(range(1, len(ICON_SIZES) + 1)))
    for number, size in enumerate(ICON_SIZES, start=1):
        data = icons.get(number)
        if data is None:
            continue
        problem = png_problems(data)
        if not c.expect(f"icon {number}", problem is None, problem):
            continue
        width, height, depth, colour, _, _, interlace = png_header(data)
        c.equal(f"icon {number} size", (width, height), (size, size))
        c.equal(f"icon {number} format", (depth, colour), (8, 6))
        c.equal(f"icon {number} interlace", interlace, 0)

    groups = resources.get(RT_GROUP_ICON, {})
    c.equal("icon-group-names", sorted(groups), [APP_ICON_GROUP])
    group = groups.get(APP_ICON_GROUP)
    if group is None:
        return
    if not c.expect("icon-group", len(group) >= 6, "shorter than its header"):
        return
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    c.equal("icon-group header", (reserved, kind, count), (0, 1, len(ICON_SIZES)))
    if not c.equal("icon-group length", len(group), 6 + 14 * count):
        return
    for index in range(count):
        w, h, colours, res, planes, bits, size, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * index)
        name = f"icon-group entry {index + 1}"
        expected_size = ICON_SIZES[index] if index < len(ICON_SIZES) else None
        stored = 0 if expected_size == 256 else expected_size
        c.equal(f"{name} width/height", (w, h), (stored, stored))
        c.equal(f"{name} colours/reserved", (colours, res), (0, 0))
        c.equal(f"{name} planes/bits", (planes, bits), (1, 32))
        c.equal(f"{name} image", icon_id, index + 1)
        if icon_id in icons:
            c.equal(f"{name} bytes", size, len(icons[icon_id]))


def check_version(c, resources, identity):
    versions = resources.get(RT_VERSION, {})
    if not c.equal("version-names", sorted(versions), [1]):
        return
    try:
        (key, fixed, _, children), _ = parse_version_node(versions[1])
    except (struct.error, UnicodeDecodeError, IndexError) as e:
        c.expect("version", False, f"cannot parse: {e}")
        return
    c.equal("version key", key, "VS_VERSION_INFO")
    if not c.equal("version fixed length", len(fixed), 52):
        return
    major, minor, patch = (int(p) for p in re.match(r"(\d+)\.(\d+)\.(\d+)", identity["VESKORA_VERSION"]).groups())
    fields = struct.unpack("<13I", fixed)
    names = ["signature", "structure version", "file version MS", "file version LS",
             "product version MS", "product version LS", "flags mask", "flags", "os",
             "type", "subtype", "date MS", "date LS"]
    version_ms, version_ls = (major << 16) | minor, patch << 16
    expected = [0xFEEF04BD, 0x00010000, version_ms, version_ls, version_ms, version_ls,
                0x3F, 0, 0x00040004, 1, 0, 0, 0]
    for name, actual, want in zip(names, fields, expected):
        c.equal(f"version {name}", hex(actual), hex(want))

    blocks = {child[0]: child for child in children}
    c.equal("version blocks", sorted(k for k, *_ in children), ["StringFileInfo", "VarFileInfo"])
    strings = blocks.get("StringFileInfo")
    if strings:
        tables = strings[3]
        if c.equal("version string tables", [t[0] for t in tables], ["000004b0"]):
            actual = [(s[0], s[1].decode("utf-16-le").rstrip("\0")) for s in tables[0][3]]
            c.equal("version strings", actual, [
                ("CompanyName", identity["VESKORA_COMPANY"]),
                ("FileDescription", identity["VESKORA_PRODUCT_NAME"]),
                ("FileVersion", identity["VESKORA_VERSION"]),
                ("ProductName", identity["VESKORA_PRODUCT_NAME"]),
                ("ProductVersion", identity["VESKORA_VERSION"]),
            ])
    var = blocks.get("VarFileInfo")
    if var:
        def pairs(value):
            if len(value) % 4:
                return value.hex()
            return [f"0x{lang:04X} 0x{page:04X}" for lang, page in struct.iter_unpack("<HH", value)]
        actual = [(v[0], pairs(v[1])) for v in var[3]]
        c.equal("version translation", actual, [("Translation", ["0x0000 0x04B0"])])


def check_manifest(c, resources):
    manifests = resources.get(RT_MANIFEST, {})
    if not c.equal("manifest-names", sorted(manifests), [1]):
        return
    data = manifests[1]
    c.equal("manifest length", len(data), MANIFEST_SIZE)
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        c.expect("manifest", False, f"not well-formed XML: {e}")
        return

    def only_child(element, tag):
        kids = list(element)
        ok = c.equal(f"manifest children of {element.tag}", [k.tag for k in kids], [ASM_V1 + tag])
        text_ok = (element.text or "").strip() == "" and all((k.tail or "").strip() == "" for k in kids)
        c.expect("manifest text", text_ok, f"{element.tag} holds text")
        return kids[0] if ok else None

    c.equal("manifest root", root.tag, ASM_V1 + "assembly")
    c.equal("manifest root attributes", dict(root.attrib), {"manifestVersion": "1.0"})
    element = root
    for tag in ("dependency", "dependentAssembly", "assemblyIdentity"):
        element = only_child(element, tag)
        if element is None:
            return
    c.equal("manifest assemblyIdentity", dict(element.attrib), COMMON_CONTROLS_IDENTITY)
    c.equal("manifest assemblyIdentity children", len(element), 0)


def check_resources(c, pe, identity):
    leaves = resource_leaves(pe)
    wrong_language = [(t, n, l) for t, n, l, _ in leaves if l != LANG_EN_US]
    c.expect("resource-language", not wrong_language,
             f"(type, name, language) not in 1033: {wrong_language}")
    resources = {}
    for t, n, _, data in leaves:
        if n in resources.setdefault(t, {}):
            c.expect("resource-unique", False, f"type {t} name {n} appears in several languages")
        resources[t][n] = data
    c.equal("resource-types", sorted(resources, key=str),
            sorted([RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST], key=str))
    check_icons(c, resources)
    check_version(c, resources, identity)
    check_manifest(c, resources)


def find_markers(data, prefix):
    return [m.start() for m in re.finditer(re.escape(prefix) + rb"(?=[A-Z]{3})", data)]


def check_marker(c, pe, data, prefix, code):
    found = find_markers(data, prefix)
    if not c.equal("marker count", len(found), 1):
        return None
    at = found[0]
    code_at = at + len(prefix)
    c.equal("marker code", data[code_at:code_at + 3].decode(), code)
    section = next((s for s in pe.sections
                    if s.PointerToRawData <= at and at + len(prefix) + 3 <= s.PointerToRawData + s.SizeOfRawData), None)
    if c.expect("marker section", section is not None, f"offset 0x{at:x} lies in no section"):
        flags = section.Characteristics
        read_only_data = (flags & SCN_CNT_INITIALIZED_DATA and not flags & SCN_MEM_WRITE
                          and not flags & SCN_MEM_EXECUTE)
        name = section.Name.rstrip(b"\0").decode(errors="replace")
        c.expect("marker section", read_only_data,
                 f"lies in {name} (0x{flags:08x}), not in read-only data")
    return code_at


def check_original(c, data, original, code_at):
    if not c.equal("original length", len(data), len(original)):
        return
    changed = [i for i, (a, b) in enumerate(zip(data, original)) if a != b]
    allowed = range(code_at, code_at + 3) if code_at is not None else range(0)
    outside = [hex(i) for i in changed if i not in allowed]
    c.expect("original", not outside, f"bytes outside the marker code differ at {outside[:10]}")


def check(exe, code, original=None, identity_file=None, prefix_header=None):
    """The list of failed checks (empty when the executable passes) and the count run."""
    identity = read_identity(identity_file or os.path.join(REPO, "config", "identity.cmake"))
    prefix = read_marker_prefix(
        prefix_header or os.path.join(REPO, "casement", "include", "casement", "packaging.hpp"))
    pdb_name = identity["VESKORA_PACKAGE_NAME"].replace("-", "_") + ".pdb"
    with open(exe, "rb") as f:
        data = f.read()
    c = Checker()
    try:
        pe = pefile.PE(data=data)
    except pefile.PEFormatError as e:
        c.expect("pe", False, str(e))
        return c.failures, c.count
    check_header(c, pe)
    check_codeview(c, pe, pdb_name)
    check_static_runtime(c, pe)
    check_resources(c, pe, identity)
    code_at = check_marker(c, pe, data, prefix, code)
    if original is not None:
        with open(original, "rb") as f:
            check_original(c, data, f.read(), code_at)
    return c.failures, c.count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("exe")
    parser.add_argument("code")
    parser.add_argument("--original")
    args = parser.parse_args()
    try:
        failures, count = check(args.exe, args.code, args.original)
    except (OSError, ValueError) as e:
        print(f"check_exe: {e}", file=sys.stderr)
        return 2
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"check_exe: {args.exe}: {count - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
