#!/usr/bin/python3
"""Runs a test program on an Xvfb display of its own with openbox managing its windows.

Usage: on_display.py PROGRAM [ARGS...]   (exits with the program's status)
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'gtk'))
import harness  # noqa: E402


def main():
    display = harness.Display().start()
    try:
        return subprocess.run(sys.argv[1:], env=display.env, timeout=240).returncode
    finally:
        display.stop()


if __name__ == '__main__':
    sys.exit(main())
