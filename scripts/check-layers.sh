#!/usr/bin/env bash
# Checks that the reference host is a strict stack: a file on one floor of refhost/ includes,
# names (namespace::) and registers only its own floor and the floors below it. The floors, bottom first,
# are listed in docs/architecture.md; the start-up on the top floor may use every floor.
# Checks too that the library's folders form a stack as the table of docs/architecture.md lists them
# (each includes only what its "May use" column names, which lies below it), that no folder calls a
# member of SaveVarsStream defined in a folder above it, and that the library reaches nothing of the
# reference host or the console: only host/.
# Usage: scripts/check-layers.sh [project root]
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
floors=(core ops services interp classes udd builtins kvd layout startup)

status=0
# True when the first argument is one of the others.
isOneOf() {
    local wanted="$1" item
    shift
    for item in "$@"; do [ "$item" = "$wanted" ] && return 0; done
    return 1
}
for ((i = 0; i < ${#floors[@]}; i++)); do
    floor="${floors[$i]}"
    dir="$root/refhost/$floor"
    [ -d "$dir" ] || continue
    for ((j = i + 1; j < ${#floors[@]}; j++)); do
        higher="${floors[$j]}"
        # Includes of a higher floor.
        if hits=$(grep -n "#include \"refhost/$higher/" "$dir"/*.cpp "$dir"/*.hpp 2>/dev/null); then
            echo "refhost/$floor includes refhost/$higher (a higher floor):"
            echo "$hits" | sed "s|$root/||"
            status=1
        fi
        # Calls or types named through a higher floor's namespace.
        if hits=$(grep -nE "\b$higher::" "$dir"/*.cpp "$dir"/*.hpp 2>/dev/null | grep -vE '^[^:]*:[0-9]+:\s*//'); then
            echo "refhost/$floor names the namespace $higher:: of a higher floor:"
            echo "$hits" | sed "s|$root/||"
            status=1
        fi
        # Calls of a higher floor's registration function.
        if [ -f "$root/refhost/$higher/Registration.hpp" ]; then
            for fn in $(sed -nE 's/^void ([A-Za-z_0-9]+)\(Runtime.*/\1/p' "$root/refhost/$higher/Registration.hpp"); do
                if hits=$(grep -nw "$fn" "$dir"/*.cpp "$dir"/*.hpp 2>/dev/null); then
                    echo "refhost/$floor names $fn, the registration of refhost/$higher:"
                    echo "$hits" | sed "s|$root/||"
                    status=1
                fi
            done
        fi
    done
done
# Each floor includes only itself and the floors its "May use" column of docs/architecture.md
# names ("every floor": all of them; "nothing above": none).
while IFS='|' read -r _ floorCell _ useCell _; do
    floor=$(sed -nE 's/^ *`refhost\/([a-z]+)\/` *$/\1/p' <<<"$floorCell")
    [ -n "$floor" ] && [ -d "$root/refhost/$floor" ] || continue
    grep -q "every floor" <<<"$useCell" && continue
    allowed="$floor"
    for f in "${floors[@]}"; do grep -qw "$f" <<<"$useCell" && allowed="$allowed|$f"; done
    if hits=$(grep -nE '#include "refhost/' "$root/refhost/$floor"/*.cpp "$root/refhost/$floor"/*.hpp 2>/dev/null |
              grep -vE "#include \"refhost/($allowed)/"); then
        echo "refhost/$floor includes a floor its \"May use\" in docs/architecture.md does not name (${allowed//|/, }):"
        echo "$hits" | sed "s|$root/||"
        status=1
    fi
done < <(grep -E '^\| `refhost/[a-z]+/` \|' "$root/docs/architecture.md")
# Every folder of refhost/ must be a floor.
for d in "$root"/refhost/*/; do
    name=$(basename "$d")
    if ! isOneOf "$name" "${floors[@]}"; then
        echo "refhost/$name is not a floor of the stack (add it to scripts/check-layers.sh and docs/architecture.md)"
        status=1
    fi
done
# The library: its folders, bottom first, and what each may use, as the table of
# docs/architecture.md gives them ("all of the above": every folder above it in the table).
doc="$root/docs/architecture.md"
library=()
declare -A mayUse=()
while IFS='|' read -r _ folderCell _ useCell _; do
    folder=$(sed -nE 's/^ *`([a-z]+)\/` *$/\1/p' <<<"$folderCell")
    [ -n "$folder" ] || continue
    if grep -q "all of the above" <<<"$useCell"; then
        uses="${library[*]} host"
    else
        uses=$(grep -oE '`[a-z]+/`' <<<"$useCell" | tr -d '`/' | tr '\n' ' ')
    fi
    # What a folder may use lies below it: a folder of the table listed after it would be an
    # arrow upwards.
    for u in $uses; do
        [ "$u" = host ] && continue
        if ! isOneOf "$u" "${library[@]}"; then
            echo "docs/architecture.md: $folder/ may use $u/, which is not below it in the table"
            status=1
        fi
    done
    library+=("$folder")
    mayUse[$folder]="$uses"
done < <(sed -n '/^## The library/,/^## /p' "$doc" | grep -E '^\| `[a-z]+/` \|')
if [ ${#library[@]} = 0 ]; then
    echo "docs/architecture.md: no table of the library's folders"
    status=1
fi
# Each library folder includes only itself, what it may use and the public include/qxsavevars/.
for ((i = 0; i < ${#library[@]}; i++)); do
    folder="${library[$i]}"
    dir="$root/$folder"
    [ -d "$dir" ] || continue
    allowed="qxsavevars|$folder"
    for u in ${mayUse[$folder]}; do allowed="$allowed|$u"; done
    if hits=$(grep -nE '^\s*#\s*include\s+"' "$dir"/*.cpp "$dir"/*.hpp 2>/dev/null | grep -vE "#\s*include\s+\"($allowed)/"); then
        echo "$folder/ includes what it may not use (it may use: ${mayUse[$folder]}):"
        echo "$hits" | sed "s|$root/||"
        status=1
    fi
done
# SaveVarsStream is one class whose members are defined in several folders: a folder calls (or
# names) only the members defined in itself or below it. generator/SaveVarsStream.hpp declares
# them all and is not a call.
declare -A definedIn=()
for folder in "${library[@]}"; do
    # A definition starts at the beginning of its line (a call or a cast of a member type is
    # indented).
    for name in $(grep -hE '^[A-Za-z_].*SaveVarsStream::~?[A-Za-z_][A-Za-z_0-9]*\(' "$root/$folder"/*.cpp "$root/$folder"/*.hpp 2>/dev/null |
                  grep -oE 'SaveVarsStream::~?[A-Za-z_][A-Za-z_0-9]*\(' | sed -E 's/SaveVarsStream::|\(//g' | sort -u); do
        [ -n "${definedIn[$name]:-}" ] || definedIn[$name]="$folder"
    done
done
for ((i = 0; i < ${#library[@]}; i++)); do
    folder="${library[$i]}"
    dir="$root/$folder"
    [ -d "$dir" ] || continue
    for ((j = i + 1; j < ${#library[@]}; j++)); do
        higher="${library[$j]}"
        for name in "${!definedIn[@]}"; do
            [ "${definedIn[$name]}" = "$higher" ] || continue
            if hits=$(grep -nw -- "$name" "$dir"/*.cpp "$dir"/*.hpp 2>/dev/null | grep -v "^$root/generator/SaveVarsStream.hpp:" |
                      grep -vE '^[^:]*:[0-9]+:\s*//'); then
                echo "$folder/ calls SaveVarsStream::$name, which $higher/ (above it) defines:"
                echo "$hits" | sed "s|$root/||"
                status=1
            fi
        done
    done
done
[ $status = 0 ] && echo "The reference host is a strict stack: ${floors[*]}; the library is a stack: ${library[*]} on host/"
exit $status
