#!/usr/bin/env bash
# Renders the demo scene with the release build and previews it with prevu; the pictures land
# in the top folder as demo.tif (lumtrace) and demo-preview.tif (prevu). The scene paints its own
# texture picture first; that picture and its texture file are removed afterwards.
set -euo pipefail
build=${1:-build/release}
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/demo.tif"
cd "$top/scenes"
trap 'rm -f demo_map.tif demo_map.tex' EXIT
SHADERS="$top/$build/shaders:${SHADERS:-}" "$top/$build/lumtrace/lumtrace" demo.rib
if [ -f demo.tif ]; then
  mv -f demo.tif "$out"
  echo "demo: wrote $out"
else
  echo "demo: lumtrace ran, but wrote no image yet"
fi
# The preview of the second frame (the scene itself) is dumped under a display name of its own,
# so it never replaces lumtrace's picture; it is drawn off screen, so no display is needed.
preview="$top/demo-preview.tif"
if [ -x "$top/$build/prevu/prevu" ]; then
  sed 's/Display "demo.tif"/Display "demo-preview.tif"/' demo.rib |
    "$top/$build/prevu/prevu" -nowait -dumprgb -frames 1 1 2>&1 |
    grep -v "freeing windows bitmap\|Unimplemented feature" >&2 || true
  if [ -f demo-preview.tif ]; then
    mv -f demo-preview.tif "$preview"
    echo "demo: wrote $preview"
  fi
fi
