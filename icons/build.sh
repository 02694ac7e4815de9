#!/bin/sh
# Renders the application icons from icon.svg (needs rsvg-convert from librsvg2-bin and
# icotool from icoutils): the packaging PNGs and icon.ico with six PNG-compressed images.
set -eu
cd "$(dirname "$0")"

for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "icons/build.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { # size output
  rsvg-convert --format=png --width="$1" --height="$1" --keep-aspect-ratio icon.svg -o "$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

set --
for size in 16 24 32 48 64 256; do
  render "$size" "$work/$size.png"
  set -- "$@" "--raw=$work/$size.png"
done
icotool --create --output="$work/icon.ico" "$@"
mv "$work/icon.ico" icon.ico

echo "icons: 32x32.png 128x128.png 128x128@2x.png icon.ico"
