#!/usr/bin/env bash
# Builds the development build and runs it against the development page on
# http://localhost:3000/. Without a display it runs under its own Xvfb and window manager
# and saves a screenshot to build/dev/artifacts/run.png every few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
(cd client && npm run build --silent)
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if ! /usr/bin/python3 - <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("localhost", 3000))
except OSError:
    sys.exit(1)
PY
then
  echo "port 3000 is taken: using the page that is already served there"
else
  /usr/bin/python3 demo/server.py 3000 &
  pids+=($!)
fi

if [ -z "${DISPLAY:-}" ]; then
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  read -r -u "$fd" display
  export DISPLAY=":$display"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  mkdir -p build/dev/artifacts
  (while sleep 5; do import -window root build/dev/artifacts/run.png 2>/dev/null || true; done) &
  pids+=($!)
  echo "no display: running under Xvfb on $DISPLAY; screenshots in build/dev/artifacts/run.png"
fi

build/dev/src/veskora-crm
