#!/usr/bin/env bash
# Makes a Wine prefix whose display scale is DPI (Wine's LogPixels, as the system's
# "Make everything bigger" setting is on Windows): a fresh copy of the shared prefix, so
# that nothing an earlier run left in it is carried over.
#   scaled_prefix.sh PREFIX DPI
set -euo pipefail
prefix=$1 dpi=$2
here=$(cd "$(dirname "$0")" && pwd)
template=${CASEMENT_WINEPREFIX:-$HOME/.cache/casement/wine}
# wine-run.sh makes the shared prefix under its lock when it is missing.
WINEPREFIX=$template "$here/../../scripts/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1
WINEPREFIX=$template wineserver -w
if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix
"$here/../../scripts/wine-run.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d "$dpi" /f >/dev/null 2>&1
wineserver -w
grep -qi "\"LogPixels\"=dword:$(printf '%08x' "$dpi")" "$prefix/user.reg" ||
  { echo "scaled_prefix.sh: LogPixels $dpi did not reach $prefix" >&2; exit 1; }
echo "prefix $prefix at $dpi DPI"
