#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, side by side.
# Fails on any crash, leak, UB report, timeout or broken invariant.
#
#   entry   fuzz_entry.cpp: token trees into every entry point of the library
#   lexer   fuzz_lexer.cpp: arbitrary bytes into the command-line tool's lexer
#   fix     fuzz_fix.cpp: Rust-like files built from the input through the
#           audit and the edits of `cargo toolgate fix`
#
#   FUZZ_TARGETS   which targets to run (default "entry lexer fix")
#   FUZZ_SECONDS   how long to fuzz each (default 60)
#   FUZZ_JOBS      parallel fuzzing processes for each target (default 1)
#   FUZZ_BUILD     build directory (default target/fuzz)
#   FUZZ_CORE      the library's sources (default src/core), so that a
#                  mutated copy can be checked for being caught
#   FUZZ_CLI       the command-line tool's sources (default cli), likewise
#                  (fuzz/mutants.sh does so for six faults of the fix)
#   FUZZ_SEEDS     seeds in place of the committed ones, for one target
#   CXX            the clang++ to use (default clang++)
#   extra arguments go to libFuzzer as flags (e.g. -seed=1); to replay a
#   reproducer, run target/fuzz/fuzz_entry FILE (or fuzz_lexer, fuzz_fix)
#   after a build
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
targets="${FUZZ_TARGETS:-entry lexer fix}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
build="${FUZZ_BUILD:-$root/target/fuzz}"
core="${FUZZ_CORE:-$root/src/core}"
cli="${FUZZ_CLI:-$root/cli}"
seed_dir="${FUZZ_SEEDS:-}"
cxx="${CXX:-clang++}"

die() {
  echo "fuzz: $*" >&2
  exit 1
}

[[ "$seconds" =~ ^[0-9]+$ ]] || die "FUZZ_SECONDS must be a whole number of seconds, got '$seconds'"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "FUZZ_JOBS must be a positive number, got '$jobs'"
for target in $targets; do
  [[ "$target" == entry || "$target" == lexer || "$target" == fix ]] ||
    die "FUZZ_TARGETS names 'entry', 'lexer' and 'fix' only, got '$target'"
done
[[ -n "${targets// /}" ]] || die "FUZZ_TARGETS is empty"
if [[ -n "$seed_dir" ]]; then
  [[ -d "$seed_dir" ]] || die "FUZZ_SEEDS '$seed_dir' is not a directory"
  seed_dir="$(cd "$seed_dir" && pwd)"
  read -r -a named <<<"$targets"
  ((${#named[@]} == 1)) || die "FUZZ_SEEDS needs one target in FUZZ_TARGETS, got '$targets'"
fi
[[ -d "$core" ]] || die "FUZZ_CORE '$core' is not a directory"
core="$(cd "$core" && pwd)"
[[ -d "$cli" ]] || die "FUZZ_CLI '$cli' is not a directory"
cli="$(cd "$cli" && pwd)"
command -v "$cxx" >/dev/null 2>&1 ||
  die "'$cxx' not found: install clang (with its libFuzzer runtime, e.g. Debian's clang and libclang-rt-dev)"
"$cxx" --version 2>/dev/null | grep -qi clang || die "'$cxx' is not clang; libFuzzer needs clang++"

mkdir -p "$build/obj"
# Absolute: the jobs of a run with FUZZ_JOBS > 1 start in the target's own
# directory.
build="$(cd "$build" && pwd)"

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
  -fno-omit-frame-pointer -O2 -g -Wall -Wextra -Wpedantic -Werror)
# The checks of the library's own invariants (src/core/invariant.h) are on,
# in the library and in the harness that includes its headers alike.
defines=(-DTOOLGATE_ASSERTIONS)
# The library is fuzzed as users compile it, but for those checks; the
# harnesses and the native layer are ordinary C++.
core_flags=(-fno-exceptions -fno-rtti -iquote "$core" "${defines[@]}")
# No tracing of comparisons in the entry target: the library compares numbers
# it parsed and tokens it made, not bytes of the input, and its keywords reach
# the fuzzer through the memcmp hooks anyway. Without it every input ran a
# third faster, to the same coverage in the same time. The lexer compares the
# input's own bytes, and keeps it.
entry_flags=(-fno-sanitize-coverage=trace-cmp)

echo "fuzz: building into $build"
pids=()
compile() { # SOURCE OBJECT FLAGS...
  local src="$1" obj="$2"
  shift 2
  # -fsanitize=fuzzer on a compile only instruments; the link adds the driver.
  "$cxx" "${flags[@]}" "$@" -c "$src" -o "$obj" &
  pids+=($!)
}
# The same with the sanitizers but no coverage: code whose branches are not
# what a target explores.
compile_untraced() { # SOURCE OBJECT FLAGS...
  local src="$1" obj="$2"
  shift 2
  "$cxx" "${flags[@]/fuzzer,/}" "$@" -c "$src" -o "$obj" &
  pids+=($!)
}
entry_objs=()
lexer_objs=()
fix_objs=()
# What the fix target links of the command-line tool: the audit and the
# edits, and what they read with; not its I/O, options or report.
fix_units=(decide/audit edit/fix read/crate read/gate read/item read/resolve read/scan read/source decide/simplify
  decide/space host/parallel read/arms decide/select edit/select)
for target in $targets; do
  if [[ "$target" == fix ]]; then
    # Only the tool's own code is traced, comparisons and all, for its
    # branches on the tokens of the file. The library and the lexer, which
    # the other two targets explore, and the harness, whose model of the
    # program would only add features of its own, are not: traced, they
    # made the target six times slower (libFuzzer's bookkeeping of their
    # features: 380 inputs a second from the seeds rather than 2,300).
    for src in "$core"/*.cpp; do
      obj="$build/obj/fix-core-$(basename "$src" .cpp).o"
      fix_objs+=("$obj")
      compile_untraced "$src" "$obj" "${core_flags[@]}"
    done
    # The version that the native builds decide against, which the macros
    # take from their crate's Rust.
    fix_objs+=("$build/obj/fix-native-version.o")
    compile_untraced "$root/native/version.cpp" "$build/obj/fix-native-version.o" "${core_flags[@]}"
    fix_objs+=("$build/obj/fix-native-lexer.o")
    compile_untraced "$root/native/lexer.cpp" "$build/obj/fix-native-lexer.o" \
      -iquote "$root/native"
    for unit in "${fix_units[@]}"; do
      obj="$build/obj/fix-cli-${unit//\//-}.o"
      fix_objs+=("$obj")
      compile "$cli/$unit.cpp" "$obj" -iquote "$cli" -iquote "$root/native" -iquote "$core" \
        "${defines[@]}"
    done
    fix_objs+=("$build/obj/fuzz_fix.o")
    compile_untraced "$here/fuzz_fix.cpp" "$build/obj/fuzz_fix.o" -iquote "$cli" \
      -iquote "$root/native" -iquote "$core" "${defines[@]}"
  elif [[ "$target" == entry ]]; then
    for src in "$core"/*.cpp; do
      obj="$build/obj/core-$(basename "$src" .cpp).o"
      entry_objs+=("$obj")
      compile "$src" "$obj" "${core_flags[@]}" "${entry_flags[@]}"
    done
    entry_objs+=("$build/obj/native-version.o")
    compile "$root/native/version.cpp" "$build/obj/native-version.o" "${core_flags[@]}" \
      "${entry_flags[@]}"
    entry_objs+=("$build/obj/fuzz_entry.o")
    compile "$here/fuzz_entry.cpp" "$build/obj/fuzz_entry.o" -iquote "$core" "${defines[@]}" \
      "${entry_flags[@]}"
  else
    lexer_objs=("$build/obj/native-lexer.o" "$build/obj/fuzz_lexer.o")
    compile "$root/native/lexer.cpp" "$build/obj/native-lexer.o" -iquote "$root/native"
    compile "$here/fuzz_lexer.cpp" "$build/obj/fuzz_lexer.o" -iquote "$root/native"
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || die "compilation failed"; done
for target in $targets; do
  if [[ "$target" == entry ]]; then
    "$cxx" "${flags[@]}" "${entry_objs[@]}" -o "$build/fuzz_entry"
  elif [[ "$target" == fix ]]; then
    "$cxx" "${flags[@]}" "${fix_objs[@]}" -o "$build/fuzz_fix"
  else
    "$cxx" "${flags[@]}" "${lexer_objs[@]}" -o "$build/fuzz_lexer"
  fi
done

# A quarantine of 16 MB, not ASan's 256: it keeps freed memory from reuse so
# that a use after free is caught, and the one that matters here, a token
# read after its call's arena is gone, falls within one input, whose frees are
# tens to hundreds of kilobytes. The default filled within seconds and took
# the entry target from 50 to 410 MB resident, every allocation then on fresh
# pages: a fifth of its time went to page faults.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# One target: its corpus (what earlier runs found, plus the committed seeds),
# dictionary and logs apart from the other's, for they run side by side.
run() { # TARGET, then libFuzzer flags
  local target="$1" name seeds dict dir
  shift
  if [[ "$target" == entry ]]; then
    name=fuzz_entry seeds="$here/seeds" dict="$here/toolgate.dict" dir="$build"
  elif [[ "$target" == fix ]]; then
    name=fuzz_fix seeds="$here/seeds-fix" dict="" dir="$build/fix"
  else
    name=fuzz_lexer seeds="$here/seeds-lexer" dict="$here/lexer.dict" dir="$build/lexer"
  fi
  [[ -n "$seed_dir" ]] && seeds="$seed_dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n "$seeds"/* "$dir/corpus/" 2>/dev/null || true
  rm -f "$dir"/fuzz-*.log
  local args=(-max_total_time="$seconds" -print_final_stats=1 -detect_leaks=1
    -max_len=4096 -timeout=25 -rss_limit_mb=4096 -artifact_prefix="$dir/artifacts/")
  # The fix target's input is a program of opcodes, not text: no words help.
  [[ -n "$dict" ]] && args+=(-dict="$dict")
  if ((jobs > 1)); then
    # Each job logs to fuzz-N.log in the working directory.
    (cd "$dir" && "$build/$name" "${args[@]}" -jobs="$jobs" -workers="$jobs" \
      "$dir/corpus" "$@") >"$dir/fuzz.log" 2>&1
  else
    "$build/$name" "${args[@]}" "$dir/corpus" "$@" >"$dir/fuzz.log" 2>&1
  fi
}

echo "fuzz: running $targets for ${seconds}s each (${jobs} job(s) each)"
start=$(date +%s)
declare -A status=()
declare -A running=()
for target in $targets; do
  run "$target" "$@" &
  running[$target]=$!
done
for target in $targets; do
  status[$target]=0
  wait "${running[$target]}" || status[$target]=$?
done
elapsed=$(($(date +%s) - start))

failed=0
for target in $targets; do
  dir="$build"
  [[ "$target" == lexer ]] && dir="$build/lexer"
  [[ "$target" == fix ]] && dir="$build/fix"
  log="$dir/fuzz.log"
  stats=("$log")
  ((jobs > 1)) && stats=("$dir"/fuzz-*.log)
  echo "fuzz $target: log in $log"
  grep -vE '^#[0-9]+' "$log" | tail -n 12
  runs=$(awk '/stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "${stats[@]}")
  # No coverage line yet (a crash during the first inputs) must not end the
  # script here under pipefail, before it says why it failed.
  cov=$({ grep -ho 'cov: [0-9]*' "${stats[@]}" || true; } | awk '$2 > m { m = $2 } END { print m + 0 }')
  ft=$({ grep -ho 'ft: [0-9]*' "${stats[@]}" || true; } | awk '$2 > m { m = $2 } END { print m + 0 }')
  echo "fuzz $target: ${runs} inputs executed in ${elapsed}s, $((runs / (elapsed > 0 ? elapsed : 1))) a second (cov: ${cov}, ft: ${ft})"
  if ((status[$target] != 0)) ||
    grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant broken' \
      "$log" "${stats[@]}"; then
    echo "fuzz $target: FAILED (exit status ${status[$target]}); reproducers in $dir/artifacts/:" >&2
    ls -l "$dir/artifacts/" >&2 || true
    failed=1
  elif ! grep -q 'stat::number_of_executed_units' "${stats[@]}"; then
    echo "fuzz $target: libFuzzer printed no final stats; the run did not finish" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1
echo "fuzz: OK"
