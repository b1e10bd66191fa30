#!/usr/bin/python3
"""Packages a copy of an executable as the installer-building step does and checks it.

Usage: check_packaged.py MARKER_TOOL EXE CODE WORKDIR

Copies EXE into WORKDIR, rewrites the copy's packaging-kind code to CODE with the real
casement-marker tool, reads it back with the tool, and runs every executable check on
the copy, including that no byte other than the code's three differs from EXE.
"""
import os
import shutil
import subprocess
import sys

import check_exe


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tool, exe, code, workdir = argv[1:]
    os.makedirs(workdir, exist_ok=True)
    copy = os.path.join(workdir, f"packaged-{code}-" + os.path.basename(exe))
    shutil.copy2(exe, copy)

    failures = []
    result = subprocess.run([tool, "set", copy, code], capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"marker set: exit {result.returncode}: {result.stderr.strip()}")
    result = subprocess.run([tool, "get", copy], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout != code + "\n":
        failures.append(f"marker get: exit {result.returncode}, printed {result.stdout!r}, "
                        f"expected {code!r}: {result.stderr.strip()}")
    checked, count = check_exe.check(copy, code, original=exe)
    failures += checked
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"check_packaged: {copy}: {count + 2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
