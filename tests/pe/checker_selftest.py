#!/usr/bin/python3
"""Shows that check_exe.py catches each fault it looks for: a good executable passes,
and each copy with one fault patched in fails with that fault's check named.

Usage: checker_selftest.py GOOD_EXE CODE WORKDIR
"""
import os
import struct
import sys
import zlib

import pefile

import check_exe


def patch(data, offset, new):
    assert offset >= 0
    return data[:offset] + new + data[offset + len(new):]


def replace_once(data, old, new):
    assert len(old) == len(new) and data.count(old) == 1, (old, data.count(old))
    return data.replace(old, new)


def field(structure, name, fmt, value):
    return lambda pe, data: patch(data, structure(pe).get_field_absolute_offset(name),
                                  struct.pack(fmt, value))


def resource_leaf(pe, rtype, rname):
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == rtype:
            for n in t.directory.entries:
                if n.id == rname:
                    return n, n.directory.entries[0]
    raise LookupError((rtype, rname))


def resource_offset(pe, rtype, rname):
    return pe.get_offset_from_rva(resource_leaf(pe, rtype, rname)[1].data.struct.OffsetToData)


def set_resource_language(rtype, rname, language):
    def mutate(pe, data):
        leaf = resource_leaf(pe, rtype, rname)[1]
        return patch(data, leaf.struct.get_field_absolute_offset("Name"), struct.pack("<I", language))
    return mutate


def rename_resource(rtype, rname, new_name):
    def mutate(pe, data):
        entry = resource_leaf(pe, rtype, rname)[0]
        return patch(data, entry.struct.get_field_absolute_offset("Name"), struct.pack("<I", new_name))
    return mutate


def set_resource_size(rtype, rname, size):
    def mutate(pe, data):
        leaf = resource_leaf(pe, rtype, rname)[1]
        return patch(data, leaf.data.struct.get_field_absolute_offset("Size"), struct.pack("<I", size))
    return mutate


def icon_ihdr(number, byte_index, value):
    """Sets one byte of an icon image's IHDR and repairs the chunk's CRC."""
    def mutate(pe, data):
        at = resource_offset(pe, check_exe.RT_ICON, number) + 8  # the IHDR chunk
        chunk = bytearray(data[at + 4:at + 4 + 4 + 13])  # type and body
        chunk[4 + byte_index] = value
        data = patch(data, at + 4, bytes(chunk))
        return patch(data, at + 4 + 4 + 13, struct.pack(">I", zlib.crc32(bytes(chunk))))
    return mutate


def group_entry(index, offset_in_entry, fmt, value):
    def mutate(pe, data):
        at = resource_offset(pe, check_exe.RT_GROUP_ICON, check_exe.APP_ICON_GROUP)
        return patch(data, at + 6 + 14 * index + offset_in_entry, struct.pack(fmt, value))
    return mutate


def utf16(text):
    return text.encode("utf-16-le")


def translation(pe, data):
    at = data.index(utf16("Translation"))
    value_at = data.index(struct.pack("<HH", 0, 0x04B0), at)
    return patch(data, value_at, struct.pack("<HH", 0x0409, 0x04B0))


def second_marker(prefix, code):
    return lambda pe, data: data + prefix + code.encode()


def directory_size(name, size):
    def mutate(pe, data):
        entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY[name]]
        return patch(data, entry.get_field_absolute_offset("Size"), struct.pack("<I", size))
    return mutate


OPT = lambda pe: pe.OPTIONAL_HEADER  # noqa: E731
FILE = lambda pe: pe.FILE_HEADER  # noqa: E731
FIXED = lambda pe: pe.VS_FIXEDFILEINFO[0]  # noqa: E731


def cases(pe, data, prefix, code):
    dll = pe.OPTIONAL_HEADER.DllCharacteristics
    chars = pe.FILE_HEADER.Characteristics
    runtime_dll = next(i.dll for i in pe.DIRECTORY_ENTRY_IMPORT if i.dll.lower() == b"msvcrt.dll")
    other_code = "MSI" if code != "MSI" else "DEB"
    return [
        # (name, mutation, failure the checker must report)
        ("i386 machine", field(FILE, "Machine", "<H", 0x14C), "machine"),
        ("console subsystem", field(OPT, "Subsystem", "<H", 3), "subsystem"),
        ("subsystem 5.0", field(OPT, "MajorSubsystemVersion", "<H", 5), "subsystem-version"),
        ("os version 10", field(OPT, "MajorOperatingSystemVersion", "<H", 10), "os-version"),
        ("no NX_COMPAT", field(OPT, "DllCharacteristics", "<H", dll & ~0x0100), "dll-characteristics"),
        ("no HIGH_ENTROPY_VA", field(OPT, "DllCharacteristics", "<H", dll & ~0x0020), "dll-characteristics"),
        ("no DYNAMIC_BASE", field(OPT, "DllCharacteristics", "<H", dll & ~0x0040), "dll-characteristics"),
        ("no TERMINAL_SERVER_AWARE", field(OPT, "DllCharacteristics", "<H", dll & ~0x8000), "dll-characteristics"),
        ("not large-address aware", field(FILE, "Characteristics", "<H", chars & ~0x0020), "large-address-aware"),
        ("no relocations", directory_size("IMAGE_DIRECTORY_ENTRY_BASERELOC", 0), "relocations"),
        ("2 MiB stack", field(OPT, "SizeOfStackReserve", "<Q", 0x200000), "stack-reserve"),
        ("8 KiB stack commit", field(OPT, "SizeOfStackCommit", "<Q", 0x2000), "stack-commit"),
        ("2 MiB heap", field(OPT, "SizeOfHeapReserve", "<Q", 0x200000), "heap-reserve"),
        ("8 KiB heap commit", field(OPT, "SizeOfHeapCommit", "<Q", 0x2000), "heap-commit"),
        ("pdb named with a dash",
         lambda pe, d: replace_once(d, b"veskora_crm.pdb\0", b"veskora-crm.pdb\0"), "codeview-pdb"),
        ("shared libgcc", lambda pe, d: replace_once(d, runtime_dll + b"\0", b"libgcc.dll\0"),
         "static-runtime"),
        ("version resource in en-GB", set_resource_language(16, 1, 2057), "resource-language"),
        ("icon group renumbered", rename_resource(14, 32512, 32513), "icon-group-names"),
        ("icon 3 interlaced", icon_ihdr(3, 12, 1), "icon 3 interlace"),
        ("icon 2 RGB without alpha", icon_ihdr(2, 9, 2), "icon 2 format"),
        ("icon 4 corrupted",
         lambda pe, d: patch(d, resource_offset(pe, 3, 4) + 40, b"\xAA\xBB"), "icon 4"),
        ("group entry 1 with 0 planes", group_entry(0, 4, "<H", 0), "icon-group entry 1 planes/bits"),
        ("group entry 6 width 255", group_entry(5, 0, "<B", 255), "icon-group entry 6 width/height"),
        ("group entry 2 colour count", group_entry(1, 2, "<B", 16), "icon-group entry 2 colours"),
        ("group entry 5 names image 6", group_entry(4, 12, "<H", 6), "icon-group entry 5 image"),
        ("debug build flag", field(FIXED, "FileFlags", "<I", 1), "version flags"),
        ("file version 0.1.2", field(FIXED, "FileVersionLS", "<I", 0x00020000), "version file version LS"),
        ("product version 1.1", field(FIXED, "ProductVersionMS", "<I", 0x00010001), "version product version MS"),
        ("file type DLL", field(FIXED, "FileType", "<I", 2), "version type"),
        ("company renamed",
         lambda pe, d: replace_once(d, utf16("Veskora Ltd"), utf16("Veskora Inc")), "version strings"),
        ("string table en-US",
         lambda pe, d: replace_once(d, utf16("000004b0"), utf16("040904b0")), "version string tables"),
        ("translation en-US", translation, "version translation"),
        ("common controls 5",
         lambda pe, d: replace_once(d, b'version="6.0.0.0"', b'version="5.0.0.0"'), "manifest assemblyIdentity"),
        ("manifest one byte short", set_resource_size(24, 1, 333), "manifest length"),
        ("manifest root renamed",
         lambda pe, d: replace_once(d, b"<assembly ", b"<assemblx ").replace(b"</assembly>", b"</assemblx>"),
         "manifest root"),
        ("second marker", second_marker(prefix, code), "marker count"),
        ("no marker", lambda pe, d: replace_once(d, prefix + code.encode(), prefix + b"a" + code[1:].encode()),
         "marker count"),
        ("unchanged marker, other code expected", lambda pe, d: d, "marker code", other_code),
    ]


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    good, code, workdir = argv[1:]
    os.makedirs(workdir, exist_ok=True)
    prefix = check_exe.read_marker_prefix(
        os.path.join(check_exe.REPO, "casement", "include", "casement", "packaging.hpp"))
    data = open(good, "rb").read()
    pe = pefile.PE(data=data)

    passed, failed = 0, 0

    def report(ok, name, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name}: {detail}")

    baseline, _ = check_exe.check(good, code)
    report(not baseline, "the good executable passes", f"it fails: {baseline}")

    for row in cases(pe, data, prefix, code):
        name, mutate, expected = row[:3]
        expected_code = row[3] if len(row) > 3 else code
        path = os.path.join(workdir, name.replace(" ", "-") + ".exe")
        with open(path, "wb") as f:
            f.write(mutate(pe, data))
        failures, _ = check_exe.check(path, expected_code)
        report(any(f.startswith(expected) for f in failures), name,
               f"expected a failure of '{expected}', got {failures}")

    # A packaged copy with one byte changed beyond the marker's code.
    at = data.index(prefix + code.encode()) + len(prefix)
    packaged = patch(data, at, b"MSI" if code != "MSI" else b"DEB")
    stray_at = data.index(b"This program cannot be run in DOS mode")
    tampered = os.path.join(workdir, "packaged-and-tampered.exe")
    with open(tampered, "wb") as f:
        f.write(patch(packaged, stray_at, b"t"))
    failures, _ = check_exe.check(tampered, packaged[at:at + 3].decode(), original=good)
    report(any(f.startswith("original") for f in failures), "byte changed beyond the marker",
           f"expected a failure of 'original', got {failures}")

    print(f"checker_selftest: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
