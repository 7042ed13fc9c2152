#!/usr/bin/env bash
# The main job: runs the tour script through the kalvex console when it is built, otherwise
# the C++ example that calls saveVariablesToScript directly.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [ -x "$build/kalvex" ] && [ -f examples/tour.k ]; then
  exec "$build/kalvex" examples/tour.k
fi
exec "$build/examples/example_save_workspace"
