#!/usr/bin/env bash
# Installs the Debian packages a build needs, or says exactly how to.
#   scripts/install-deps.sh demo   what the console and the plug-in need (make demo)
#   scripts/install-deps.sh        everything: also the tests, benchmarks and fuzz targets
set -euo pipefail
packages=(g++ cmake make pkg-config
          zlib1g-dev libdeflate-dev libdragonbox-dev libpcre2-dev nlohmann-json3-dev libedit-dev)
case "${1:-all}" in
  demo) ;;
  all)  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
                   clang libclang-rt-14-dev util-linux) ;;
  *)    echo "usage: $0 [demo|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
