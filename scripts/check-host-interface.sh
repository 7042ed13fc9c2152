#!/usr/bin/env bash
# Checks that the plug-in takes from its host exactly what docs/host-interface.md lists: every
# undefined symbol of the plug-in that no run-time library it needs defines (the C and C++
# run-times, libm, libgcc, the sanitizers' run-times) must be listed, every listed symbol must be
# taken, and a symbol the document marks optional must be a weak reference (nm type w or v), so
# that the plug-in loads in a host without it; a weak reference must be marked optional.
# Symbols are compared by their qualified names without parameters (overloads count as one).
# Usage: scripts/check-host-interface.sh PLUGIN [DOCUMENT]
set -euo pipefail
plugin=$1
root=$(cd "$(dirname "$0")/.." && pwd)
doc=${2:-$root/docs/host-interface.md}
for tool in nm c++filt ldd awk; do
    command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the run-time libraries define: the libraries the plug-in needs, as the loader finds them.
ldd "$plugin" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' | sort -u > "$work/libraries"
while read -r library; do
    nm -D --defined-only "$library" | awk '{ sub(/@.*/, "", $NF); print $NF }'
done < "$work/libraries" | sort -u > "$work/runtime"
# The references the start-up code of every shared object makes; no host offers them.
printf '%s\n' _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __gmon_start__ >> "$work/runtime"
sort -u -o "$work/runtime" "$work/runtime"

# The plug-in's undefined symbols (type, mangled name) less the run-time's.
nm -D --undefined-only "$plugin" | awk '{ sub(/@.*/, "", $2); print $2, $1 }' | sort -k1,1 > "$work/undefined"
join -v 1 "$work/undefined" "$work/runtime" > "$work/host"
# Qualified names: demangled, without parameters, qualifiers and ABI tags.
cut -d' ' -f1 "$work/host" | c++filt | sed -E 's/\[abi:[^]]*\]//g; s/\(.*//' > "$work/names"
cut -d' ' -f2 "$work/host" | paste -d'|' "$work/names" - | sort -u > "$work/taken"
# name|required or name|weak; a name with one required overload is required.
awk -F'|' '{ kind = ($2 == "U") ? "required" : "weak"; if (!($1 in k) || kind == "required") k[$1] = kind }
           END { for (n in k) print n "|" k[n] }' "$work/taken" | sort > "$work/plugin"

# The document: table rows that begin with a name in backquotes, "(optional)" after it.
sed -nE 's/^\|[[:space:]]*`([^`]+)`[[:space:]]*(\(optional\))?[[:space:]]*\|.*/\1|\2/p' "$doc" |
    sed -E 's/\|\(optional\)$/|weak/; s/\|$/|required/' | sort > "$work/listed"
if [ ! -s "$work/listed" ]; then
    echo "$doc lists no symbols"
    exit 1
fi

status=0
while IFS='|' read -r name kind; do
    listed=$(awk -F'|' -v n="$name" '$1 == n { print $2 }' "$work/listed")
    if [ -z "$listed" ]; then
        echo "the plug-in takes $name from its host, and $(basename "$doc") does not list it"
        status=1
    elif [ "$listed" = weak ] && [ "$kind" = required ]; then
        echo "$name is optional in $(basename "$doc"), but the plug-in requires it (declare it KALVEX_HOST_OPTIONAL)"
        status=1
    elif [ "$listed" = required ] && [ "$kind" = weak ]; then
        echo "the plug-in takes $name weakly; mark it (optional) in $(basename "$doc")"
        status=1
    fi
done < "$work/plugin"
while IFS='|' read -r name kind; do
    if ! awk -F'|' -v n="$name" '$1 == n { found = 1 } END { exit !found }' "$work/plugin"; then
        echo "$(basename "$doc") lists $name, which the plug-in does not take from its host"
        status=1
    fi
done < "$work/listed"
if [ $status = 0 ]; then
    echo "The plug-in takes from its host exactly the $(wc -l < "$work/listed") symbols of $(basename "$doc"), $(grep -c '|weak$' "$work/listed" || true) of them optional and weak"
fi
exit $status
