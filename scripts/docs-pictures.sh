#!/usr/bin/env bash
# Makes the README's pictures: PNG copies, at most 320 pixels wide, of the pictures that
# `make demo` (scripts/demo.sh) leaves in the top folder, written to docs/. Rerun it after
# make demo whenever a demo picture changes. It needs ImageMagick's convert, a tool for the
# docs only: nothing in the build or the tests uses it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v convert >/dev/null; then
  echo "docs-pictures: needs ImageMagick's convert (apt-get install imagemagick)" >&2
  exit 1
fi
missing=0
for scene in demo curved cornell caustic; do
  if [ ! -f "$top/$scene.tif" ]; then
    echo "docs-pictures: $top/$scene.tif is missing; run make demo first" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 1
mkdir -p "$top/docs"
for scene in demo curved cornell caustic; do
  # No time stamps in the files, so an unchanged picture gives an unchanged file.
  convert "$top/$scene.tif[0]" -resize '320x>' -strip -define png:exclude-chunks=date,time \
    "$top/docs/$scene.png"
  echo "docs-pictures: wrote docs/$scene.png"
done
