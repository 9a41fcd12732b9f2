#!/usr/bin/env bash
# Builds the libFuzzer target over the whole library and runs it for a
# bounded time. Fails on any crash, leak, UB report or broken invariant.
#
#   FUZZ_SECONDS   how long to fuzz (default 60)
#   FUZZ_JOBS      parallel fuzzing processes (default 1)
#   FUZZ_BUILD     build directory (default target/fuzz)
#   CXX            the clang++ to use (default clang++)
#   extra arguments go to libFuzzer as flags (e.g. -seed=1); to replay a
#   reproducer, run target/fuzz/fuzz_entry FILE after a build
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
build="${FUZZ_BUILD:-$root/target/fuzz}"
cxx="${CXX:-clang++}"

die() {
  echo "fuzz: $*" >&2
  exit 1
}

[[ "$seconds" =~ ^[0-9]+$ ]] || die "FUZZ_SECONDS must be a whole number of seconds, got '$seconds'"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "FUZZ_JOBS must be a positive number, got '$jobs'"
command -v "$cxx" >/dev/null 2>&1 ||
  die "'$cxx' not found: install clang (with its libFuzzer runtime, e.g. Debian's clang and libclang-rt-dev)"
"$cxx" --version 2>/dev/null | grep -qi clang || die "'$cxx' is not clang; libFuzzer needs clang++"

mkdir -p "$build/obj" "$build/corpus" "$build/artifacts"

# libFuzzer ships with clang's runtime; without it -fsanitize=fuzzer fails at
# link time, which must not pass for a skipped run.
probe="$build/probe.cpp"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe"
"$cxx" -fsanitize=fuzzer "$probe" -o "$build/probe" 2>"$build/probe.log" ||
  die "$cxx cannot link with -fsanitize=fuzzer (libFuzzer missing?):
$(cat "$build/probe.log")"

# shellcheck disable=SC2054  # the commas belong to -fsanitize
flags=(-std=c++17 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer -O1 -g -Wall -Wextra -Wpedantic -Werror -iquote "$root/src/core")
defines=(-DTOOLGATE_CHANNEL=0 -DTOOLGATE_MINOR=78 -DTOOLGATE_PATCH=0
  -DTOOLGATE_YEAR=0 -DTOOLGATE_MONTH=0 -DTOOLGATE_DAY=0)
# The library is fuzzed as users compile it; the harness is ordinary C++.
core_flags=(-fno-exceptions -fno-rtti)

echo "fuzz: building into $build"
objs=()
pids=()
for src in "$root"/src/core/*.cpp "$here/fuzz_entry.cpp"; do
  obj="$build/obj/$(basename "$src" .cpp).o"
  objs+=("$obj")
  own=()
  [[ "$src" == "$root"/src/core/* ]] && own=("${core_flags[@]}")
  # -fsanitize=fuzzer on a compile only instruments; the link adds the driver.
  "$cxx" "${flags[@]}" "${own[@]}" "${defines[@]}" -c "$src" -o "$obj" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || die "compilation failed"; done
"$cxx" "${flags[@]}" "${objs[@]}" -o "$build/fuzz_entry"

# A working corpus: what earlier runs found, plus the committed seeds.
cp -n "$here"/seeds/* "$build/corpus/" 2>/dev/null || true

log="$build/fuzz.log"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

args=(-max_total_time="$seconds" -print_final_stats=1 -detect_leaks=1
  -max_len=4096 -timeout=25 -rss_limit_mb=4096
  -dict="$here/toolgate.dict" -artifact_prefix="$build/artifacts/")
echo "fuzz: running for ${seconds}s (${jobs} job(s)); log in $log"
rm -f "$build"/fuzz-*.log
start=$(date +%s)
status=0
if ((jobs > 1)); then
  # Each job logs to fuzz-N.log in the working directory.
  (cd "$build" && "$build/fuzz_entry" "${args[@]}" -jobs="$jobs" -workers="$jobs" \
    "$build/corpus" "$@") >"$log" 2>&1 || status=$?
  stats=("$build"/fuzz-*.log)
else
  "$build/fuzz_entry" "${args[@]}" "$build/corpus" "$@" >"$log" 2>&1 || status=$?
  stats=("$log")
fi
elapsed=$(($(date +%s) - start))

grep -vE '^#[0-9]+' "$log" | tail -n 20
runs=$(awk '/stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "${stats[@]}")
# No coverage line yet (a crash during the first inputs) must not end the
# script here under pipefail, before it says why it failed.
cov=$({ grep -ho 'cov: [0-9]*' "${stats[@]}" || true; } | awk '$2 > m { m = $2 } END { print m + 0 }')
ft=$({ grep -ho 'ft: [0-9]*' "${stats[@]}" || true; } | awk '$2 > m { m = $2 } END { print m + 0 }')
echo "fuzz: ${runs} inputs executed in ${elapsed}s (cov: ${cov}, ft: ${ft})"

if ((status != 0)) ||
  grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant broken' \
    "$log" "${stats[@]}"; then
  echo "fuzz: FAILED (exit status $status); reproducers in $build/artifacts/:" >&2
  ls -l "$build/artifacts/" >&2 || true
  exit 1
fi
if ! grep -q 'stat::number_of_executed_units' "${stats[@]}"; then
  die "libFuzzer printed no final stats; the run did not finish"
fi
echo "fuzz: OK"
