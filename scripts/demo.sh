#!/usr/bin/env bash
# Renders the demo scene with the release build; the image lands beside the scene file's name.
# The scene paints its own texture picture first; that picture and its texture file are
# removed afterwards.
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
