#!/usr/bin/env bash
# Keeps the layering of libpavo one way (see ARCHITECTURE.md, "Layers"):
#   frontend ← geometry ← shading ← raytrace, with image below shading and raytrace.
# A module may include the headers of, and call into, only the modules allowed below. None
# reaches platform/: GL and the windows are the framebuffer window module's (platform/gl),
# which the renderer loads at run time, and prevu's.
#
#   check-layers.sh SOURCE_DIR [OBJECT_DIR]
#
# SOURCE_DIR is the repository root: every #include of libpavo/<module> is checked.
# OBJECT_DIR (optional) holds the objects of each module, either in <module>/ or in the
# layer target's folder pavo_<module>.dir/<module>/ (build/.../libpavo/CMakeFiles): no
# module's objects may need a symbol that only a module above it defines, which also catches
# calls through hand-written declarations, nor a GL, GLU, GLFW, EGL or Xlib function. Exit
# status 1 on any violation.
set -u -o pipefail

src=${1:?usage: check-layers.sh SOURCE_DIR [OBJECT_DIR]}
objs=${2:-}

modules=(frontend image geometry shading raytrace)
# What each module may use besides itself.
declare -A allowed=(
    [frontend]=""
    [image]=""
    [geometry]="frontend"
    [shading]="frontend geometry image"
    [raytrace]="frontend geometry image shading"
)
# Folders of the project that libpavo must never reach except as allowed above.
project_dirs="frontend image geometry shading raytrace platform prevu shadex shadeinfo lumtrace
dialogs setuputils splash fuzz tests bench"

is_allowed() {  # module used
    local m=$1 used=$2 a
    [[ $used == "$m" ]] && return 0
    for a in ${allowed[$m]}; do
        [[ $used == "$a" ]] && return 0
    done
    return 1
}

is_project_dir() {
    local d
    for d in $project_dirs; do
        [[ $1 == "$d" ]] && return 0
    done
    return 1
}

status=0

allowed_spec=""
for m in "${modules[@]}"; do
    allowed_spec+="$m:${allowed[$m]};"
done

for m in "${modules[@]}"; do
    [[ -d $src/libpavo/$m ]] || { echo "check-layers: no folder $src/libpavo/$m" >&2; exit 2; }
done

# One pass over every #include (quoted or angled, ../ prefixes dropped; a bare name is a file
# of the same folder).
includes=$(cd "$src" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
    --include='*.h' --include='*.cpp' --include='*.inc' "${modules[@]/#/libpavo/}")
(($? <= 1)) || { echo "check-layers: cannot read $src/libpavo" >&2; exit 2; }
violations=$(printf '%s\n' "$includes" |
    awk -v spec="$allowed_spec" -v dirs="$project_dirs" '
        BEGIN {
            n = split(spec, entries, ";")
            for (i = 1; i <= n; ++i) {
                if (entries[i] == "") continue
                split(entries[i], kv, ":")
                k = split(kv[2], uses, " ")
                for (j = 1; j <= k; ++j) ok[kv[1] "/" uses[j]] = 1
                ok[kv[1] "/" kv[1]] = 1
                may[kv[1]] = kv[2] == "" ? "nothing else" : kv[2]
            }
            k = split(dirs, d, /[ \n]+/)
            for (j = 1; j <= k; ++j) if (d[j] != "") project[d[j]] = 1
        }
        {
            file = $0; sub(/:.*/, "", file)
            rest = substr($0, length(file) + 2)
            line = rest; sub(/:.*/, "", line)
            text = substr(rest, length(line) + 2)
            path = text
            sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", path)
            sub(/[">].*$/, "", path)
            while (substr(path, 1, 3) == "../") path = substr(path, 4)
            if (index(path, "/") == 0) next
            split(file, parts, "/")
            module = parts[2]
            used = path; sub(/\/.*/, "", used)
            if (!(used in project)) next
            if (!((module "/" used) in ok))
                printf "%s:%s: %s includes %s (%s may use: %s)\n", file, line, module, path,
                       module, may[module]
        }') || { echo "check-layers: the include scan failed" >&2; exit 2; }
if [[ -n $violations ]]; then
    echo "$violations"
    status=1
fi

if [[ -n $objs ]]; then
    [[ -d $objs ]] || { echo "check-layers: no object folder $objs" >&2; exit 2; }
    command -v nm >/dev/null || { echo "check-layers: nm not found" >&2; exit 2; }
    # The entries of the public C interface (frontend/ri.h) are the front end's own interface:
    # the RIB reader calls them, and each is defined by the module that does the work
    # (RiBegin by the ray tracer, RiMakeTexture by the texture maker).
    public_api='^Ri[A-Z][A-Za-z]*$'
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    for m in "${modules[@]}"; do
        dir=$objs/$m
        [[ -d $dir ]] || dir=$objs/pavo_$m.dir/$m
        mapfile -t files < <(find "$dir" -name '*.o' 2>/dev/null | sort)
        if ((${#files[@]} == 0)); then
            echo "check-layers: no objects of $m under $objs" >&2
            exit 2
        fi
        # Strong definitions only: inline functions and templates are defined weakly wherever
        # they are used.
        nm --defined-only "${files[@]}" | awk 'NF == 3 && $2 ~ /^[TDBRC]$/ {print $3}' |
            sort -u >"$tmp/$m.def"
        nm --undefined-only "${files[@]}" | awk 'NF == 2 && $1 == "U" {print $2}' |
            sort -u >"$tmp/$m.undef"
    done
    for m in "${modules[@]}"; do
        for other in "${modules[@]}"; do
            is_allowed "$m" "$other" && continue
            while IFS= read -r sym; do
                [[ -n $sym ]] || continue
                name=$(c++filt "$sym" 2>/dev/null || echo "$sym")
                echo "$m objects use $name, defined in $other"
                status=1
            done < <(comm -12 "$tmp/$m.undef" "$tmp/$other.def" | grep -vE "$public_api")
        done
        while IFS= read -r sym; do
            [[ -n $sym ]] || continue
            echo "$m objects use $sym, a GL or window-system function (only the window module" \
                "and prevu may)"
            status=1
        done < <(grep -E '^(gl[A-Z]|glu[A-Z]|glfw[A-Z]|egl[A-Z]|X[A-Z])' "$tmp/$m.undef")
    done
fi

if ((status == 0)); then
    echo "check-layers: every dependency of libpavo points one way"
fi
exit $status
