#!/usr/bin/env bash
# Remakes splash/splash.bmp: renders splash.rib with lumtrace, writes the name on it and stores
# it as an uncompressed 8-bit BMP with a 256-colour table (the library embeds that file).
# usage: splash/make-picture.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?build folder}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && SHADERS="$build/shaders" "$build/lumtrace/lumtrace" "$here/splash.rib" >/dev/null)
convert "$work/splash.tif" \
  -font DejaVu-Sans-Bold -pointsize 44 -fill '#d8c27a' -annotate +300+64 'Pavonis' \
  -font DejaVu-Sans -pointsize 12 -fill '#8fb8c8' -annotate +322+140 'Rendering suite' \
  -colors 256 -type Palette -compress None BMP3:"$here/splash.bmp"
