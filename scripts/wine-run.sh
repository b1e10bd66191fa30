#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest: one prefix per build tree, no debug noise,
# and a private X display when there is none (Wine's user32 needs one).
set -euo pipefail
: "${WINEPREFIX:=${CASEMENT_WINEPREFIX:-$HOME/.cache/casement/wine}}"
export WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$(dirname "$WINEPREFIX")/.wine-init.lock" bash -c '[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1; wineserver -w' || true
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" wine "$@"
fi
exec wine "$@"
