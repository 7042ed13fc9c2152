#!/usr/bin/env bash
# The main job: builds only the console and the plug-in (no tests, no benchmarks) with the build
# log in a file, then runs the tour script through the console. A failed build shows its errors.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
mkdir -p "$build"
log="$build/demo-build.log"
echo "Building the console and the plug-in (build log: $log)"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVEX_WERROR="${WERROR:-ON}" \
         -DKALVEX_BUILD_TESTS=OFF -DKALVEX_BUILD_BENCHMARKS=OFF &&
       cmake --build "$build" -j "${JOBS:-$(nproc)}" --target kalvex; } >"$log" 2>&1; then
  # Everything but the progress and status lines: the compiler's and CMake's messages in full.
  grep -v -E '^(\[ *[0-9]+%\] (Building|Linking|Built)|-- )' "$log" >&2 || true
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
echo
exec "$build/kalvex" examples/tour.k
