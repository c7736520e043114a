#!/usr/bin/env bash
# Renders the demo scenes with the release build; each image lands in the top folder under the
# name its scene displays to (demo.tif, curved.tif). The demo scene paints its own texture
# picture first; that picture and its texture file are removed afterwards.
set -euo pipefail
build=${1:-build/release}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top/scenes"
trap 'rm -f demo_map.tif demo_map.tex' EXIT
for scene in demo curved; do
  out="$top/$scene.tif"
  SHADERS="$top/$build/shaders:${SHADERS:-}" "$top/$build/lumtrace/lumtrace" "$scene.rib"
  if [ -f "$scene.tif" ]; then
    mv -f "$scene.tif" "$out"
    echo "demo: wrote $out"
  else
    echo "demo: lumtrace ran $scene.rib, but wrote no image yet"
  fi
done
