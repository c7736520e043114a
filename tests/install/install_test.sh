#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a small C program against the installed
# header, library and pkg-config file, and renders a sphere through the C API with the
# installed standard shaders. The program links no GL or window-system library: the
# framebuffer window is a module, installed beside the library, that the renderer loads.
set -euo pipefail
build="$1"
cc="$2"
extra="${3:-}"
# "no-window-module" for a build without GL: neither prevu nor the window module is installed.
window="${4:-}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix/install.log"
mkdir -p "$prefix/bin"
cat > "$prefix/sphere.c" <<'C'
#include <ri.h>
#include <stdio.h>
#include <tiffio.h>

int main(void) {
    /* Only the installed folder can supply "constant": the search path names none. */
    RtString nowhere[] = {"/nonexistent"};
    RiBegin(RI_NULL);
    RiOption("searchpath", "shader", nowhere, RI_NULL);
    RiDisplay("sphere.tif", "file", "rgba", RI_NULL);
    RiFormat(16, 16, 1);
    RiQuantize("rgba", 255, 0, 255, 0);
    RiProjection("perspective", RI_NULL);
    RiWorldBegin();
    RiTranslate(0, 0, 2);
    RiSurface("constant", RI_NULL);
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiWorldEnd();
    RiEnd();

    TIFF* t = TIFFOpen("sphere.tif", "r");
    if (!t) return 2;
    unsigned char rows[16][16 * 4];
    for (int y = 0; y < 16; ++y) {  /* in order: compressed strips read forwards */
        if (TIFFReadScanline(t, rows[y], (unsigned)y, 0) < 0) return 3;
    }
    TIFFClose(t);
    const unsigned char* row = rows[8];
    const unsigned char* corner = rows[0];
    const unsigned char* centre = row + 8 * 4;
    printf("centre %d %d %d %d corner alpha %d\n", centre[0], centre[1], centre[2], centre[3],
           corner[3]);
    return centre[0] == 255 && centre[3] == 255 && corner[3] == 0 ? 0 : 1;
}
C
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cc" "$prefix/sphere.c" -o "$prefix/bin/sphere" $(pkg-config --cflags --libs pavonis) $extra
cd "$prefix"
env -u SHADERS ./bin/sphere
test -x "$prefix/bin/lumtrace" -a -x "$prefix/bin/shadex" -a -x "$prefix/bin/shadeinfo"
if [[ $window != no-window-module ]]; then
    test -x "$prefix/bin/prevu"
    test -f "$prefix/lib/pavonis/pavo_framebuffer.so"
fi

# Neither asked for directly nor pulled in by what is.
windowing='lib(GL|GLU|GLX|OpenGL|EGL|glfw|X11)[.]so'
if readelf -d bin/sphere | grep NEEDED | grep -E "$windowing"; then
    echo "the C program asks for a GL or window-system library" >&2
    exit 1
fi
if ldd bin/sphere | grep -E "$windowing"; then
    echo "the C program loads a GL or window-system library" >&2
    exit 1
fi

printf '%s\n' 'Display "fb" "framebuffer" "rgb"' 'Format 4 4 1' 'WorldBegin' 'WorldEnd' >fb.rib
status=0
if [[ $window == no-window-module ]]; then
    # No module anywhere: the frame renders on, with the one warning.
    DISPLAY=:59999 HOME="$prefix" ./bin/lumtrace fb.rib >fb.out 2>&1 || status=$?
    if [[ $status != 0 ]] || ! grep -q "no window module" fb.out; then
        echo "a framebuffer scene without the window module (status $status):" >&2
        cat fb.out >&2
        exit 1
    fi
    echo "install test passed"
    exit 0
fi
# The installed renderer finds the installed module: with a display that cannot be reached,
# opening the window fails (without the module it would only warn and go on).
LD_DEBUG=files DISPLAY=:59999 HOME="$prefix" ./bin/lumtrace fb.rib >fb.out 2>&1 || status=$?
if [[ $status != 255 ]] || ! grep -q "couldn't create an X11 window" fb.out ||
    ! grep -q "file=$prefix/bin/../lib/pavonis/pavo_framebuffer.so" fb.out; then
    echo "the installed window module was not used (status $status):" >&2
    grep -v "^ *[0-9]*:" fb.out >&2 || true
    exit 1
fi
test -f "$prefix/share/pavonis/shaders/plastic.shadex" -a -f "$prefix/share/pavonis/shaders/plastic.sl"
echo "install test passed"
