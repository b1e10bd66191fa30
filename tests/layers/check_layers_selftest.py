#!/usr/bin/python3
"""Shows that check_layers.py catches what it looks for: the tree as it is passes, and a
copy with one offending include planted fails, naming that file and include.

Usage: check_layers_selftest.py ROOT
"""
import os
import shutil
import sys
import tempfile

import check_layers

# (file to plant, the include line, whether the checker must refuse it)
PLANTS = [
    ('casement/src/core/planted.cpp', '#include "commands/group.hpp"', True),
    ('casement/src/core/planted.hpp', '#include "gtk/backend.hpp"', True),
    ('casement/src/core/planted.cpp', '#include "win32/backend.hpp"', True),
    ('casement/src/core/planted.cpp', '#include "memory/backend.hpp"', True),
    ('casement/src/core/planted.cpp', '#include "transport/custom_scheme.hpp"', True),
    ('casement/src/core/planted.cpp', '#  include "os/linux/planted.hpp"', True),
    ('src/lib/planted.cpp', '#include "core/os.hpp"', True),
    ('src/planted.cpp', '#include <commands/registry.hpp>', True),
    ('config/planted.cpp', '#include "casement/src/platform.hpp"', True),
    ('config/planted.cpp', '#include "platform.hpp"', True),
    ('src/lib/planted.cpp', '#include "../../casement/src/core/text.hpp"', True),
    ('src/lib/planted.cpp', '#include "casement/not_public.hpp"', True),
    # What is allowed stays allowed.
    ('casement/src/core/planted.cpp', '#include "core/menus.hpp"', False),
    ('casement/src/core/planted.cpp', '#include <windows.h>', False),
    ('src/lib/planted.cpp', '#include "casement/system.hpp"', False),
    ('config/planted.cpp', '#include "veskora_config.hpp"', False),
]


def copy_tree(root, into):
    for part in ('casement/src', 'casement/include', 'src', 'config'):
        shutil.copytree(os.path.join(root, part), os.path.join(into, part))


def main():
    root = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        clean = os.path.join(work, 'clean')
        copy_tree(root, clean)
        if check_layers.violations(clean):
            failures.append(f'the tree as it is fails: {check_layers.violations(clean)}')
        for number, (where, line, refused) in enumerate(PLANTS):
            tree = os.path.join(work, str(number))
            copy_tree(root, tree)
            path = os.path.join(tree, where)
            with open(path, 'w') as f:
                f.write('// planted\n' + line + '\n')
            found = check_layers.violations(tree)
            named = [v for v in found if v[0] == path and v[1] == 2]
            if refused and (len(found) != 1 or not named):
                failures.append(f'{where}: {line!r} not caught alone: {found}')
            if not refused and found:
                failures.append(f'{where}: {line!r} refused: {found}')
    for f in failures:
        print(f)
    print(f'{len(PLANTS)} planted includes, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
