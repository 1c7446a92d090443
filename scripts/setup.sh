#!/usr/bin/env bash
# Installs the Debian packages the kit needs. Idempotent.
#   ./scripts/setup.sh lib     what building the library alone with the install preset needs
#   ./scripts/setup.sh build   that and what the example host program and the benchmarks of the release preset need
#   ./scripts/setup.sh [test]  that and what the tests and CI need besides (clang with its sanitizer runtimes,
#                              clang-format, the test frameworks, mold, ccache and Chromium): about 400 MB more
set -euo pipefail

# The compilers and the libraries the kit links.
lib_packages=(
  build-essential cmake ninja-build pkg-config
  libsimdjson-dev libcurl4-openssl-dev libexpat1-dev libicu-dev libstb-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
)
# The example's HTTP server; the release preset also configures the benchmarks, which need Google Benchmark.
build_packages=(
  "${lib_packages[@]}"
  libcpp-httplib-dev libbenchmark-dev
)
test_packages=(
  ccache mold
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev clang-format-14
  python3   # reads clang's declarations of the installed headers, to check that the library exports them
  chromium  # the banner page is checked in headless Chromium
)

case "${1:-test}" in
  lib) packages=("${lib_packages[@]}") ;;
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [lib|build|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
