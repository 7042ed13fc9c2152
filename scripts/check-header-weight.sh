#!/usr/bin/env bash
# Checks the include rules of the widely included headers (see docs/architecture.md, "What a
# header may include"): they may not pull in the heavy parts of the standard library or the
# third-party headers, and the run-time's and the interpreter's interfaces may not pull in the
# array model.
# Usage: scripts/check-header-weight.sh [project root]
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# Headers seen by most translation units: every header of host/ and these.
wide=(refhost/core/Array.hpp refhost/core/CompactStorage.hpp refhost/core/Runtime.hpp
      refhost/interp/Interpreter.hpp generator/SaveVarsStream.hpp generator/SaveVarsBasics.hpp)
# Standard and third-party headers that cost a translation unit much and that such a header
# never needs for its declarations (the .cpp files that use them include them).
heavy='<(sstream|istream|ostream|iostream|fstream|iomanip|regex|filesystem|chrono|random|thread|future|mutex|condition_variable|format|ranges|complex|fmt/[^>]*|nlohmann/[^>]*|gtest/[^>]*)>'
# Headers of the array model and of the layers above the run-time.
array='"refhost/core/(Array|CompactStorage)\.hpp"'

status=0
check() {  # check FILE PATTERN WHAT
    local hits
    if hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*$2" "$root/$1"); then
        echo "$1 includes $3:"
        echo "$hits"
        status=1
    fi
}
for f in "$root"/host/*.hpp; do
    rel=${f#"$root"/}
    check "$rel" "$heavy" "a heavy header"
    # The host interface also keeps the containers of the implementation out.
    check "$rel" '<(functional|map|unordered_map|set|unordered_set|deque|list|optional|algorithm)>' "a container or algorithm header"
done
for rel in "${wide[@]}"; do
    [ -f "$root/$rel" ] || { echo "$rel does not exist (update scripts/check-header-weight.sh)"; status=1; continue; }
    check "$rel" "$heavy" "a heavy header"
done
for rel in refhost/core/Runtime.hpp refhost/interp/Interpreter.hpp; do
    check "$rel" "$array" "the array model (declare struct vxArray instead)"
done
[ $status = 0 ] && echo "The widely included headers include only light headers"
exit $status
