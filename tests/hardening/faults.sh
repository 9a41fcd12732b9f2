#!/usr/bin/env bash
# Forces each failure that the bridge can meet (an allocation failure inside
# the C++ library, a failing compiler callback, a panic in the Rust side's
# token constructors) through a hook that exists only in fault-injection
# builds, and checks that each ends as a compile error at the macro's call
# site: never a crash of rustc, never a panic that reaches it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
export CARGO_TARGET_DIR="$root/target/hardening-faults"
export TOOLGATE_FAULT_INJECTION=1
cargo=(cargo +stable)
cd "$here/fixture"
rm -f Cargo.lock

fail=0
build() {
  touch src/main.rs # the fault is read at expansion time, which cargo does not track
  "${cargo[@]}" build --quiet --message-format=short 2>&1
}

# The hook in place but not triggered: the build must pass.
if ! out=$(TOOLGATE_FAULT= build); then
  printf '%s\n' "$out"
  echo "FAIL: the fixture does not build without a fault"
  exit 1
fi

check() {
  local kind=$1 expected=$2 out status=0
  out=$(TOOLGATE_FAULT=$kind build) || status=$?
  if [ "$status" = 0 ]; then
    echo "FAIL [$kind]: the build passed although every expansion failed"
    fail=1
    return
  fi
  # Both macro uses report at their own call sites.
  for place in "src/main.rs:3:1" "src/main.rs:6:18"; do
    if ! grep -qF "$place: error: internal error in toolgate: $expected" <<<"$out"; then
      echo "FAIL [$kind]: no internal error at $place; rustc said:"
      printf '%s\n' "$out"
      fail=1
    fi
  done
  if grep -qiE 'proc macro panicked|signal|SIGSEGV|SIGABRT|core dumped|aborted' <<<"$out"; then
    echo "FAIL [$kind]: rustc crashed or saw a panic:"
    printf '%s\n' "$out"
    fail=1
  fi
  [ "$fail" = 1 ] || echo "ok   [$kind]: compile error at each call site"
}

check alloc "out of memory"
check host "the compiler could not hand over a token stream"
check panic "the compiler could not build the output"
exit "$fail"
