#!/usr/bin/env bash
# Installs the dependencies, then runs the three checks CI runs:
#   1. everything built under ASan and UBSan (preset ci), every test run;
#   2. the concurrency tests (ctest label "concurrency", the areas listed in ORBELAN_CONCURRENCY_AREAS
#      in cmake/OrbelanTargets.cmake) built and run under ThreadSanitizer (preset tsan);
#   3. the library, tests and example built with clang and -Wthread-safety as an error (preset clang-tsa),
#      with the check that the analysis still reports an unguarded access.
# Pass the step names to run only some of them, for example: ./scripts/run-tests.sh tsan clang-tsa
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(ci tsan clang-tsa)
jobs=$(nproc)

for step in "${steps[@]}"; do
  echo "== $step"
  case "$step" in
    ci)
      cmake --preset ci
      cmake --build build/ci -j "$jobs"
      ctest --test-dir build/ci --output-on-failure -j "$jobs"
      ;;
    tsan)
      cmake --preset tsan
      cmake --build build/tsan -j "$jobs" --target orbelan_concurrency_tests
      ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency
      ;;
    clang-tsa)
      cmake --preset clang-tsa
      cmake --build build/clang-tsa -j "$jobs"
      ctest --test-dir build/clang-tsa --output-on-failure -R '^ThreadSafetyAnalysis\.'
      ;;
    *)
      echo "unknown step: $step (ci, tsan or clang-tsa)" >&2
      exit 2
      ;;
  esac
  # A CI machine has little disk; a finished step's build tree is not needed by the next one.
  if [ "${CI:-}" = true ]; then rm -rf "build/$step"; fi
done
