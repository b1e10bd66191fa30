#!/usr/bin/env bash
# Renders the application icon files in icons/ from the one vector source
# icons/source/icon.svg. The results are committed, so only run this after
# changing the artwork.
#   scripts/make-icons.sh          regenerate icons/
#   scripts/make-icons.sh --check  regenerate into a temporary folder and fail if
#                                  the committed files differ from the source
set -euo pipefail
cd "$(dirname "$0")/.."

source_svg=icons/source/icon.svg
mode=${1:-write}
case "$mode" in
  write | --check) ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

for tool in rsvg-convert png2icns; do
  command -v "$tool" >/dev/null || { echo "make-icons: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # size
  rsvg-convert --format=png --width="$1" --height="$1" "$source_svg" -o "$work/$1.png"
}
for size in 16 24 32 48 64 128 256; do
  render "$size"
done

out="$work/out"
mkdir "$out"
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
# png2icns picks the ICNS element type from each image's size.
png2icns "$out/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" >/dev/null
# Windows takes its icon group from this file: six PNG entries, smallest first.
/usr/bin/python3 icons/source/make_ico.py "$out/icon.ico" \
  "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png"

files=(32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico)
if [ "$mode" = --check ]; then
  stale=0
  for f in "${files[@]}"; do
    if ! cmp -s "$out/$f" "icons/$f"; then
      echo "make-icons: icons/$f does not match $source_svg; run scripts/make-icons.sh" >&2
      stale=1
    fi
  done
  exit "$stale"
fi
for f in "${files[@]}"; do
  cp "$out/$f" "icons/$f"
done
echo "make-icons: wrote ${files[*]/#/icons/}"
