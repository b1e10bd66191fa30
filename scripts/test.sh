#!/usr/bin/env bash
# Runs every test of the project: installs what is missing, builds the Linux development
# build, the sanitizer build, the Windows build and the fuzz targets, and runs their
# suites (GUI tests under their own Xvfb, Windows tests under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

jobs=$(nproc)
step() { printf '\n==> %s\n' "$*"; }

step "Linux development build"
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

step "Linux build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
# The GUI suites run in the development build; the engine's own processes are not ours to sanitise.
ctest --preset asan -j "$jobs" -LE gui

step "Windows build, tests under Wine"
export CASEMENT_WINEPREFIX="$root/build/windows/wineprefix"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows

step "Client library"
(cd client && npm test)

step "Fuzz targets, a short bounded run each"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
for target in build/fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  corpus="build/fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  "$target" -max_total_time=20 -timeout=5 -rss_limit_mb=2048 "$corpus" 2>"build/fuzz/$(basename "$target").log" \
    || { tail -40 "build/fuzz/$(basename "$target").log"; exit 1; }
  tail -1 "build/fuzz/$(basename "$target").log"
done

step "All suites passed"
