#!/usr/bin/env bash
# Runs the libFuzzer targets of a PAVO_FUZZ build for a given number of seconds each, seeded
# with the tests' scenes and shaders.
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
# Pictures and files the fuzzed scenes write land in a scratch folder.
mkdir -p "$build/scratch"
cd "$build/scratch"
mkdir -p "$build/findings"
# Undefined behaviour ends a run like a crash, so libFuzzer keeps the input.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
run() {
    local target="$1"; shift
    mkdir -p "$build/corpus/$target"
    echo "== $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$build/findings/$target-" "$@" "$build/corpus/$target" || true
}
seeds() {  # files of the given extension below the folders, copied into one seed folder under
           # names made from their paths (the test cases' scenes are all called scene.rib)
    local out="$1" ext="$2"; shift 2
    mkdir -p "$out"
    find "$@" -type f -name "*$ext" -print0 2>/dev/null | while IFS= read -r -d '' f; do
        local rel="${f#"$root"/}"
        cp "$f" "$out/${rel//\//_}"
    done
}
seeds "$build/seeds/rib" .rib "$root/tests/testsuite/lumtrace" "$root/scenes" "$root/fuzz/corpus/rib"
seeds "$build/seeds/shader" .shadex "$build/shaders" "$root/tests/shading/fixtures" "$root/fuzz/corpus/shader"
seeds "$build/seeds/shadex" .sl "$root/shaders" "$root/tests/testsuite/shadex" "$root/fuzz/corpus/shadex"
seeds "$build/seeds/texture" "" "$root/fuzz/corpus/texture"
seeds "$build/seeds/rayserver" .req "$root/fuzz/corpus/rayserver"
seeds "$build/seeds/ini" .ini "$root/fuzz/corpus/ini"
seeds "$build/seeds/mvm" .mvm "$root/fuzz/corpus/mvm"
run rib_fuzz -dict="$root/fuzz/rib.dict" "$build/seeds/rib"
run shader_loader_fuzz "$build/seeds/shader"
run shadex_fuzz -dict="$root/fuzz/shadex.dict" "$build/seeds/shadex"
run texture_fuzz -dict="$root/fuzz/tiff.dict" "$build/seeds/texture"
run ray_server_fuzz -dict="$root/fuzz/ray_server.dict" "$build/seeds/rayserver"
run ini_fuzz -dict="$root/fuzz/ini.dict" "$build/seeds/ini"
run model_file_fuzz "$build/seeds/mvm"
ls "$build/findings"
