#!/usr/bin/env bash
# Runs rustup's stable and nightly clippy on tests/clippy, a package whose
# rust-version (1.63) lies below the APIs it uses, and checks from clippy's
# JSON messages that `incompatible_msrv` warns on exactly the lines marked
# `// warns`: where a gate's bound covers the use, the `#[clippy::msrv]` that
# toolgate puts on the kept item silences it; where the bound is too low, or
# nothing gates the use, it must still warn. A missing clippy fails.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixture=$root/tests/clippy
out=$root/target/clippy
mkdir -p "$out"

command -v python3 >/dev/null || { echo "error: python3 not found; install python3" >&2; exit 1; }

failed=0
for toolchain in stable nightly; do
  if ! cargo "+$toolchain" clippy --version >/dev/null 2>&1; then
    echo "error: clippy for rustup's $toolchain is missing: rustup component add clippy --toolchain $toolchain" >&2
    exit 1
  fi
  log=$out/$toolchain.json
  # Touched, so that clippy checks the package again rather than replay
  # what it said about an older toolgate.
  touch "$fixture/src/lib.rs"
  if ! CARGO_TARGET_DIR=$out/$toolchain cargo "+$toolchain" clippy --quiet \
    --message-format=json --manifest-path "$fixture/Cargo.toml" >"$log"; then
    echo "error: cargo +$toolchain clippy failed" >&2
    exit 1
  fi
  if python3 - "$log" "$fixture/src/lib.rs" "$toolchain" <<'PY'; then
import json, sys
log, source, toolchain = sys.argv[1:]
want = {i + 1 for i, line in enumerate(open(source)) if line.rstrip().endswith("// warns")}
got, other = set(), []
for line in open(log):
    msg = json.loads(line)
    if msg.get("reason") != "compiler-message" or msg["target"]["name"] != "toolgate_clippy":
        continue
    m = msg["message"]
    primary = [s for s in m["spans"] if s["is_primary"]]
    code = (m.get("code") or {}).get("code")
    if code == "clippy::incompatible_msrv" and primary:
        got.add(primary[0]["line_start"])
    elif m["level"] in ("warning", "error"):
        other.append(m["rendered"])
ok = got == want and not other
print("%-8s incompatible_msrv on lines %s, expected %s%s" % (
    toolchain, sorted(got), sorted(want), "" if ok else ": MISMATCH"))
for text in other:
    print("unexpected diagnostic:\n" + text)
sys.exit(0 if ok else 1)
PY
    :
  else
    failed=1
  fi
done
exit "$failed"
