#!/usr/bin/env bash
# Selectors nested far beyond the library's bound, through real rustc: the
# answer must be the library's own error at the offending keyword, never a
# crash. rustc itself overflows its stack on token trees a little over 10,000
# levels deep (with or without any macro), so 10,000 is as deep as rustc
# hands to a macro; the unit tests go to 100,000 on the native token layer.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
depth=${TOOLGATE_DEEP_LEVELS:-10000}
crate="$root/target/hardening-deep/crate"
mkdir -p "$crate/src"
cat >"$crate/Cargo.toml" <<TOML
[package]
name = "toolgate-deep"
version = "0.0.0"
edition = "2018"
publish = false

[dependencies]
toolgate = { path = "$root" }

[workspace]
TOML
python3 - "$depth" >"$crate/src/main.rs" <<'PY'
import sys
n = int(sys.argv[1])
for name in ("not", "any", "all"):
    print("#[toolgate::%s(%sstable%s)]" % (name, (name + "(") * (n - 1), ")" * (n - 1)))
    print("fn deep_%s() {}" % name)
print("const DEEP: bool = toolgate::cfg!(%sstable%s);" % ("not(" * n, ")" * n))
print("fn main() {}")
PY
cd "$crate"
rm -f Cargo.lock
status=0
out=$(CARGO_TARGET_DIR="$root/target/hardening-deep/target" cargo +stable build --quiet \
  --message-format=short 2>&1) || status=$?
count=$(grep -c 'error: selector nested too deeply: at most 64 levels of `not`, `any` and `all`' <<<"$out" || true)
if [ "$status" = 0 ] || [ "$count" != 4 ] || grep -qE 'SIGSEGV|signal|panicked|overflow' <<<"$out"; then
  printf '%s\n' "$out" | cut -c1-300 | head -40
  echo "FAIL: $depth levels: expected 4 nesting errors and no crash, got $count (exit $status)"
  exit 1
fi
echo "ok: $depth levels of not/any/all and cfg!: 4 nesting errors, rustc did not crash"
