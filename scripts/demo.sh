#!/usr/bin/env bash
# Builds and runs examples/report.rs with each compiler at hand, so that the
# answers toolgate gives for each can be read side by side.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

run() {
  local label=$1
  shift
  printf '\n==== %s\n' "$label"
  "$@" run --quiet --example report
}

ran=0
for toolchain in stable nightly; do
  if rustup run "$toolchain" rustc -V >/dev/null 2>&1; then
    run "rustup $toolchain: $(rustup run "$toolchain" rustc -V)" cargo "+$toolchain"
    ran=$((ran + 1))
  fi
done
if [ -x /usr/bin/cargo ] && [ -x /usr/bin/rustc ]; then
  # Its cargo cannot read the lock file that a newer cargo writes; the crate
  # has no dependencies, so nothing is lost by letting it write its own.
  rm -f Cargo.lock
  RUSTC=/usr/bin/rustc CARGO_TARGET_DIR=target-1.63 \
    run "Debian: $(/usr/bin/rustc -V)" /usr/bin/cargo
  rm -f Cargo.lock
  ran=$((ran + 1))
else
  printf '\n(Debian rustc 1.63 is not installed: apt-get install rustc cargo to see it too)\n'
fi
[ "$ran" -gt 0 ] || { echo "error: no Rust toolchain found" >&2; exit 1; }
