#!/usr/bin/python3
"""Checks that the source's dependencies run downhill, by reading its #include lines:

- a file in casement/src/core/ includes only the public headers (casement/...), other core
  files (core/...) and the platform interface (platform.hpp): never a command group, a
  backend, a transport or an operating-system layer;
- a file of the program (src/) or its configuration (config/) includes only the library's
  public headers (casement/include) and its own files: nothing of casement/src.

Usage: check_layers.py ROOT   (exits 1 and names every offending line)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.in')


def includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1) == '"', m.group(2)


def sources(folder):
    for base, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def core_allows(quoted, name):
    if not quoted:
        return True  # the standard library and system headers
    return name.startswith(('casement/', 'core/')) or name == 'platform.hpp'


def program_allows(root, private_names, name):
    if '..' in name.split('/'):
        return False
    if name.startswith('casement/'):
        return os.path.isfile(os.path.join(root, 'casement', 'include', name))
    return name.split('/')[0] not in private_names


def violations(root):
    found = []
    core = os.path.join(root, 'casement', 'src', 'core')
    for path in sources(core):
        for number, quoted, name in includes(path):
            if not core_allows(quoted, name):
                found.append((path, number, name, 'the core includes only core/, casement/ '
                              'and platform.hpp'))
    private_names = set(os.listdir(os.path.join(root, 'casement', 'src')))
    for folder in ('src', 'config'):
        for path in sources(os.path.join(root, folder)):
            for number, _, name in includes(path):
                if not program_allows(root, private_names, name):
                    found.append((path, number, name, 'the program includes only the '
                                  "library's public headers"))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    found = violations(os.path.abspath(root))
    for path, number, name, rule in found:
        print(f'{os.path.relpath(path, root)}:{number}: includes "{name}": {rule}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
