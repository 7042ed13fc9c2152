#!/usr/bin/env bash
# Runs every test program of a build once more as an unprivileged user when the suite runs as
# root (as it does in CI), so that the tests of file permissions, which root would pass through,
# run on every submission instead of skipping. Without root the suite has run them already.
set -euo pipefail
build=${1:-build}
if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: the permission tests ran with the suite"
  exit 0
fi
build=$(realpath "$build")
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is needed to run the tests unprivileged" >&2; exit 1; }
uid=$(id -u nobody 2>/dev/null || echo 65534)
gid=$(id -g nobody 2>/dev/null || echo 65534)
run=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chown "$uid:$gid" "$work"
shopt -s nullglob
programs=("$build"/tests/test_*)
[ ${#programs[@]} -gt 0 ] || { echo "no test programs in $build/tests" >&2; exit 1; }
for p in "${programs[@]}"; do
  if ! "${run[@]}" test -x "$p"; then
    echo "user $uid cannot run $p; build in a folder that other users may read" >&2
    exit 1
  fi
done
echo "== the test programs as user $uid"
status=0
pids=()
for p in "${programs[@]}"; do
  name=$(basename "$p")
  mkdir "$work/$name" && chown "$uid:$gid" "$work/$name"
  ( cd "$work/$name" &&
    exec env -u KALVEX_SETTINGS_FILE HOME="$work/$name" TMPDIR="$work/$name" "${run[@]}" "$p" \
      --gtest_brief=1 >"$work/$name.log" 2>&1 ) &
  pids+=($!)
done
for i in "${!programs[@]}"; do
  name=$(basename "${programs[$i]}")
  if wait "${pids[$i]}"; then
    echo "$name: $(grep -E '^\[  (PASSED|SKIPPED) +\]' "$work/$name.log" | tr '\n' ' ' || true)"
  else
    echo "$name FAILED:"; tail -n 40 "$work/$name.log"; status=1
  fi
done
exit $status
