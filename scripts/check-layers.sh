#!/usr/bin/env bash
# Checks that the reference host is a strict stack: a file on one floor of refhost/ includes,
# names (namespace::) and registers only its own floor and the floors below it. The floors, bottom first,
# are listed in docs/architecture.md; the start-up on the top floor may use every floor.
# Checks too that the library's folders form a stack (files, generator, api, objects, driver) and that the
# library reaches nothing of the reference host or the console: only host/.
# Usage: scripts/check-layers.sh [project root]
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
floors=(core ops services interp classes udd builtins kvd layout startup)

status=0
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
# Every folder of refhost/ must be a floor.
for d in "$root"/refhost/*/; do
    name=$(basename "$d")
    found=0
    for f in "${floors[@]}"; do [ "$f" = "$name" ] && found=1; done
    if [ $found = 0 ]; then
        echo "refhost/$name is not a floor of the stack (add it to scripts/check-layers.sh and docs/architecture.md)"
        status=1
    fi
done
# The library: each folder includes only itself, the folders below it and host/.
library=(files generator api objects driver)
for ((i = 0; i < ${#library[@]}; i++)); do
    dir="$root/${library[$i]}"
    [ -d "$dir" ] || continue
    allowed="host|qxsavevars|${library[0]}"
    for ((j = 1; j <= i; j++)); do allowed="$allowed|${library[$j]}"; done
    if hits=$(grep -nE '^\s*#\s*include\s+"' "$dir"/*.cpp "$dir"/*.hpp 2>/dev/null | grep -vE "#\s*include\s+\"($allowed)/"); then
        echo "${library[$i]}/ includes what is not below it (it may use: ${allowed//|/, }):"
        echo "$hits" | sed "s|$root/||"
        status=1
    fi
done
[ $status = 0 ] && echo "The reference host is a strict stack: ${floors[*]}; the library is a stack: ${library[*]} on host/"
exit $status
