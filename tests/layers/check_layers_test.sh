#!/usr/bin/env bash
# scripts/check-layers.sh on small made-up trees: a clean one passes, and every kind of upward
# dependency (an include in either spelling, a call through a hand-written declaration) is
# reported with its place, while the public Ri entry points may be defined above the reader;
# GL and the window system stay out of every module (the window module is loaded at run time).
set -u
script=${1:?usage: check_layers_test.sh CHECK_SCRIPT [C++ COMPILER]}
cxx=${2:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

put() {  # file text...
    mkdir -p "$(dirname "$1")"
    printf '%s\n' "${@:2}" >"$1"
}

tree() {  # root: one file per module, each using only what it may
    put "$1/libpavo/frontend/a.cpp" '#include "frontend/a.h"' '#include <vector>'
    put "$1/libpavo/image/a.cpp" '#include "image/a.h"' '#include "a_local.h"'
    put "$1/libpavo/geometry/a.cpp" '#include "geometry/a.h"' '#include "frontend/b.h"'
    put "$1/libpavo/shading/a.cpp" '#include "image/a.h"' '#include "geometry/a.h"'
    put "$1/libpavo/raytrace/a.cpp" '#include "shading/a.h"' '#include <GL/gl.h>'
}

# A clean tree passes.
tree "$work/clean"
out=$(bash "$script" "$work/clean" 2>&1) || fail "clean tree refused: $out"

# Upward includes, each on a line of its own.
tree "$work/bad"
put "$work/bad/libpavo/geometry/b.cpp" '#include "geometry/a.h"' '#include "raytrace/ray.h"'
put "$work/bad/libpavo/image/b.h" '#pragma once' '  #  include "../frontend/errors.h"'
put "$work/bad/libpavo/shading/b.cpp" '#include <raytrace/lights.h>'
put "$work/bad/libpavo/frontend/b.cpp" '#include "prevu/command_line.h"'
put "$work/bad/libpavo/frontend/c.cpp" '#include "geometry/object.h"'
put "$work/bad/libpavo/raytrace/b.cpp" '#include "platform/gl/surface.h"'
out=$(bash "$script" "$work/bad" 2>&1)
status=$?
[[ $status == 1 ]] || fail "upward includes gave status $status"
for want in "libpavo/geometry/b.cpp:2: geometry includes raytrace/ray.h" \
    "libpavo/image/b.h:2: image includes frontend/errors.h" \
    "libpavo/shading/b.cpp:1: shading includes raytrace/lights.h" \
    "libpavo/frontend/b.cpp:1: frontend includes prevu/command_line.h" \
    "libpavo/frontend/c.cpp:1: frontend includes geometry/object.h" \
    "libpavo/raytrace/b.cpp:1: raytrace includes platform/gl/surface.h"; do
    grep -qF "$want" <<<"$out" || fail "not reported: $want"
done
[[ $(grep -c includes <<<"$out") == 6 ]] || fail "extra reports: $out"

# Objects: geometry calls raytrace through its own declaration; the reader calls RiBegin,
# which the ray tracer defines.
if command -v "$cxx" >/dev/null && command -v nm >/dev/null; then
    objs="$work/objs"
    mkdir -p "$objs"/{frontend,image,geometry,shading,raytrace}
    compile() {  # object source
        printf '%s\n' "$2" >"$work/src.cpp"
        "$cxx" -c -o "$1" "$work/src.cpp" || fail "cannot compile $1"
    }
    compile "$objs/raytrace/t.o" 'namespace pavo::raytrace { int traceDepth() { return 3; } }
extern "C" void RiBegin(const char*) {}'
    compile "$objs/geometry/g.o" 'namespace pavo::raytrace { int traceDepth(); }
namespace pavo::geometry { int depth() { return raytrace::traceDepth(); } }'
    compile "$objs/frontend/f.o" 'extern "C" void RiBegin(const char*);
namespace pavo::frontend { void begin() { RiBegin(nullptr); } }'
    compile "$objs/image/i.o" 'namespace pavo::image { int x() { return 1; } }'
    compile "$objs/shading/s.o" 'namespace pavo::geometry { int depth(); }
namespace pavo::shading { int y() { return geometry::depth(); } }'
    compile "$objs/shading/gl.o" 'extern "C" void glFlush();
namespace pavo::shading { void show() { glFlush(); } }'
    # Flat folders, and the layer targets' folders of a CMake build.
    layered="$work/layered"
    for m in frontend image geometry shading raytrace; do
        mkdir -p "$layered/pavo_$m.dir"
        cp -r "$objs/$m" "$layered/pavo_$m.dir/$m"
    done
    for dir in "$objs" "$layered"; do
        out=$(bash "$script" "$work/clean" "$dir" 2>&1)
        status=$?
        [[ $status == 1 ]] || fail "upward call gave status $status"
        grep -qF "geometry objects use pavo::raytrace::traceDepth(), defined in raytrace" \
            <<<"$out" || fail "upward call not reported: $out"
        grep -qF "shading objects use glFlush, a GL or window-system function" <<<"$out" ||
            fail "GL call not reported: $out"
        [[ $(grep -c 'objects use' <<<"$out") == 2 ]] || fail "extra reports: $out"
    done
else
    echo "no compiler or nm: object check skipped"
fi

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "check-layers test passed"
