#!/usr/bin/env bash
# Installs the dependencies, then runs the checks CI runs:
#   format      the C/C++ files changed since the merge base with main (the whole tree where there is no
#               such base, or on main itself) are formatted as .clang-format says;
#   ci          everything built once with clang under ASan and UBSan (preset ci): the tests, the fuzz targets,
#               the benchmarks and the examples, with the lock annotations checked (-Wthread-safety as an error);
#               every test run, then the fuzz smoke run below from the same build;
#   tsan        the concurrency tests (ctest label "concurrency", the areas listed in ORBELAN_CONCURRENCY_AREAS
#               in cmake/OrbelanTargets.cmake) built with gcc, the kit free of gcc's warnings, and run under
#               ThreadSanitizer (preset tsan);
# and, each on its own (ci already does what they do):
#   clang-tsa   the kit's sources (and tests with lock annotations of their own) only parsed by clang with
#               -Wthread-safety as an error, with the check that the analysis still reports an unguarded access;
#   fuzz-smoke  the fuzz targets and the benchmarks built on their own (preset fuzz), each fuzz target run for a
#               few seconds from its seeds, a differential one for FUZZ_DIFFERENTIAL_SECONDS (30), as many at
#               once as there are cores.
# Pass the step names to run only some of them, for example: ./scripts/run-tests.sh tsan clang-tsa
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(format ci tsan)
jobs=$(nproc)

# Files to check for formatting: what this branch changed (committed or not), or everything tracked.
format_targets() {
  local base=""
  base=$(git merge-base HEAD main 2>/dev/null || git merge-base HEAD origin/main 2>/dev/null || true)
  if [ -n "$base" ] && [ "$base" != "$(git rev-parse HEAD)" ]; then
    git diff --name-only --diff-filter=ACMR "$base" -- '*.c' '*.cpp' '*.h'
  else
    git ls-files -- '*.c' '*.cpp' '*.h'
  fi
}

# Runs one fuzz target from its seeds for its few seconds; its log goes to work/name.log and its exit
# status to work/name.status.
fuzz_one() {
  local target=$1 work=$2 name seconds status=0 seeds=()
  name=${target##*/fuzz_}
  seconds=${FUZZ_SECONDS:-5}
  case "$name" in *Differential* | JsonFuzz) seconds=${FUZZ_DIFFERENTIAL_SECONDS:-30} ;; esac
  mkdir -p "$work/$name"
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  "$target" "$work/$name" "${seeds[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="${target%/*}/$name-" -print_final_stats=1 >"$work/$name.log" 2>&1 || status=$?
  echo "$status" >"$work/$name.status"
}

# Every fuzz target of build directory $1, as many at once as there are cores; each one's executions, or the
# end of the log of one that found something.
fuzz_smoke() {
  local work target name failed=0
  work=$(mktemp -d)
  for target in "$1"/fuzz_*; do
    [ -x "$target" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    fuzz_one "$target" "$work" &
  done
  wait
  for target in "$1"/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    if [ "$(cat "$work/$name.status" 2>/dev/null)" = 0 ]; then
      echo "-- $name: $(grep -E '^stat::number_of_executed_units' "$work/$name.log" || echo ran)"
    else
      echo "-- $name FAILED" >&2
      tail -n 60 "$work/$name.log" >&2
      failed=1
    fi
  done
  rm -rf "$work"
  return $failed
}

# CPU-seconds (user + system) of the finished child processes so far, from the shell's own accounting
# (`times` has to run in this shell, not in a command substitution's).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times >"$times_file"
  cpu=$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' "$times_file")
}

for step in "${steps[@]}"; do
  echo "== $step"
  started=$SECONDS
  cpu_seconds
  cpu_before=$cpu
  case "$step" in
    format)
      mapfile -t files < <(format_targets)
      echo "${#files[@]} files"
      [ ${#files[@]} -eq 0 ] || printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" clang-format-14 --dry-run -Werror
      ;;
    ci)
      cmake --preset ci
      cmake --build build/ci -j "$jobs"
      ctest --test-dir build/ci --output-on-failure -j "$jobs"
      fuzz_smoke build/ci
      ;;
    tsan)
      cmake --preset tsan
      cmake --build build/tsan -j "$jobs" --target orbelan_concurrency_tests
      ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency
      ;;
    clang-tsa)
      cmake --preset clang-tsa
      cmake --build build/clang-tsa -j "$jobs" --target orbelan_thread_safety_check
      ctest --test-dir build/clang-tsa --output-on-failure -R '^ThreadSafetyAnalysis\.'
      ;;
    fuzz-smoke)
      cmake --preset fuzz -DORBELAN_BUILD_BENCH=ON
      cmake --build build/fuzz -j "$jobs"
      fuzz_smoke build/fuzz
      ;;
    *)
      echo "unknown step: $step (format, ci, tsan, clang-tsa or fuzz-smoke)" >&2
      exit 2
      ;;
  esac
  cpu_seconds
  echo "== $step took $((SECONDS - started)) s wall, $(awk -v a="$cpu" -v b="$cpu_before" 'BEGIN { printf "%.0f", a - b }') CPU-s"
  # A CI machine has little disk; a finished step's build tree is not needed by the next one.
  if [ "${CI:-}" = true ] && [ "$step" != format ]; then rm -rf "build/${step%-smoke}"; fi
done
