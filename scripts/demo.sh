#!/usr/bin/env bash
# Renders the demo scenes with the release build: the primitives of demo.rib, the curved
# surfaces of curved.rib, the radiosity room of cornell.rib and the caustic of caustic.rib,
# and previews demo.rib with prevu (demo-preview.tif). The images land in the top folder.
# demo.rib paints its own texture picture first; that picture and its texture file are
# removed afterwards.
set -euo pipefail
build=${1:-build/release}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top/scenes"
trap 'rm -f demo_map.tif demo_map.tex' EXIT
for scene in demo curved cornell caustic; do
  SHADERS="$top/$build/shaders:${SHADERS:-}" "$top/$build/lumtrace/lumtrace" "$scene.rib"
  if [ -f "$scene.tif" ]; then
    mv -f "$scene.tif" "$top/$scene.tif"
    echo "demo: wrote $top/$scene.tif"
  else
    echo "demo: lumtrace ran $scene.rib, but wrote no image"
  fi
done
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
