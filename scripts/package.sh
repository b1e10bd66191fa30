#!/usr/bin/env bash
# Builds both installers: the .deb of the Linux release build and the .msi of the Windows
# build, each tree's "packages" target, and collects them in build/packages/.
#
#   scripts/package.sh [--webview2-loader <WebView2Loader.dll>]
#
# The program in the .msi finds and starts the WebView2 runtime itself and needs no other
# file. A release may ship Microsoft's x64 WebView2Loader.dll beside it (--webview2-loader);
# the program then uses that loader.
set -euo pipefail
cd "$(dirname "$0")/.."

# Given on every run, so that the package reflects this run's arguments, not an older cache.
loader=""
while (($#)); do
  case "$1" in
    --webview2-loader)
      [ $# -ge 2 ] || { echo "package.sh: --webview2-loader needs a file" >&2; exit 2; }
      loader=$(realpath "$2")
      shift 2
      ;;
    *)
      echo "usage: scripts/package.sh [--webview2-loader <WebView2Loader.dll>]" >&2
      exit 2
      ;;
  esac
done

scripts/setup.sh
jobs=$(nproc)

# A package left from an earlier version or setting must not be collected with the new one.
rm -rf build/release/packages build/windows/packages

cmake --preset release
cmake --build --preset release --target packages -j "$jobs"
cmake --preset windows "-DVESKORA_WEBVIEW2_LOADER=$loader"
cmake --build --preset windows --target packages -j "$jobs"

mkdir -p build/packages
rm -f build/packages/*.deb build/packages/*.msi
cp build/release/packages/*.deb build/windows/packages/*.msi build/packages/
ls -l build/packages/*.deb build/packages/*.msi
