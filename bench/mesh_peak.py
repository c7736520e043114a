#!/usr/bin/env python3
"""Peak memory of lumtrace on a big triangle mesh.

Writes a RIB scene with a height field of about a million triangles (one PointsPolygons,
a small image, a shadowing distant light, plastic), renders it with the given lumtrace and
prints the child's peak resident size and wall time.

  bench/mesh_peak.py LUMTRACE [--triangles N] [--keep DIR] [--stats]
  bench/mesh_peak.py --write FILE [--triangles N]

--keep DIR keeps the scene (DIR/mesh.rib) and the picture there and reuses a scene found
there; --stats prints lumtrace's statistics as well.
"""

import argparse
import math
import os
import resource
import subprocess
import sys
import tempfile
import time


def write_items(f, items, chunk=4096):
    """Writes the items space-separated, a few thousand at a time."""
    out = []
    for item in items:
        out.append(item)
        if len(out) >= chunk:
            f.write(" " + " ".join(out))
            out = []
    if out:
        f.write(" " + " ".join(out))


def write_scene(path, triangles, picture="mesh.tif"):
    quads = max(1, triangles // 2)
    n = max(1, int(math.isqrt(quads)))  # n x n quads, two triangles each
    size = 10.0
    with open(path, "w") as f:
        f.write("# %d x %d height field, %d triangles\n" % (n, n, 2 * n * n))
        f.write("Format 160 120 1\nPixelSamples 1 1\n")
        f.write('Display "%s" "file" "rgba"\n' % picture)
        f.write('Projection "perspective" "fov" [45]\n')
        f.write("Translate 0 0 16\nRotate -40 1 0 0\n")
        f.write("WorldBegin\n")
        f.write('Attribute "light" "shadows" "on"\n')
        f.write('LightSource "ambientlight" 1 "intensity" [0.1]\n')
        f.write('LightSource "distantlight" 2 "from" [1 3 -1] "to" [0 0 0]\n')
        f.write('Surface "plastic"\nColor [0.8 0.6 0.4]\n')
        f.write("PointsPolygons [")
        f.write(" 3" * (2 * n * n))
        f.write("]\n[")
        row = n + 1

        def faces():
            for j in range(n):
                for i in range(n):
                    a = j * row + i
                    b, c, d = a + 1, a + row, a + row + 1
                    yield "%d %d %d %d %d %d" % (a, b, d, a, d, c)

        def points():
            for j in range(row):
                y = -size / 2 + size * j / n
                for i in range(row):
                    x = -size / 2 + size * i / n
                    z = 0.6 * math.sin(1.3 * x) * math.cos(0.9 * y) + 0.15 * math.sin(4.1 * x + 2.3 * y)
                    yield "%.5g %.5g %.5g" % (x, y, z)

        write_items(f, faces())
        f.write(']\n"P" [')
        write_items(f, points())
        f.write("]\nWorldEnd\n")
    return 2 * n * n


def measure(lumtrace, rib, cwd, stats):
    start = time.monotonic()
    args = [lumtrace, "-stats" if stats else "-silent", rib]
    proc = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout.decode(errors="replace"))
        sys.exit("lumtrace failed (%d)" % proc.returncode)
    # the largest of any child so far, which is this one: one render per run of this script
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return peak, wall, proc.stdout.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("lumtrace", nargs="?")
    ap.add_argument("--triangles", type=int, default=1000000)
    ap.add_argument("--write")
    ap.add_argument("--keep")
    ap.add_argument("--stats", action="store_true")
    args = ap.parse_args()
    if args.write:
        count = write_scene(args.write, args.triangles)
        print("%s: %d triangles" % (args.write, count))
        return
    if not args.lumtrace:
        ap.error("give a lumtrace binary or --write FILE")
    lumtrace = os.path.abspath(args.lumtrace)
    with tempfile.TemporaryDirectory() as tmp:
        where = args.keep or tmp
        os.makedirs(where, exist_ok=True)
        rib = os.path.join(where, "mesh.rib")
        if not os.path.exists(rib):
            write_scene(rib, args.triangles)
        peak, wall, out = measure(lumtrace, rib, where, args.stats)
        if args.stats:
            sys.stdout.write(out)
        print("peak RSS %d kB (%.1f MiB), wall %.2f s" % (peak, peak / 1024.0, wall))


if __name__ == "__main__":
    main()
