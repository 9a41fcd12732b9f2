#!/usr/bin/env bash
# `cargo toolgate`'s machine formats, read by what reads them in the field:
#   - every line of `--message-format json` (the audit's and the fix's)
#     parses as cargo_metadata's `Message`, built from Debian's packaged
#     sources (librust-cargo-metadata-dev) by Debian's cargo;
#   - rustfix (librust-rustfix-dev), applying the machine-applicable
#     suggestions of the audit's JSON and of the fix's, writes what
#     `cargo toolgate fix` writes, byte for byte, on the fix's fixture
#     packages;
#   - the SARIF logs validate with no error under Microsoft's SARIF
#     multitool (npm's @microsoft/sarif-multitool), which exits 0 even
#     on an error, so its own log is read too.
# Nothing here is skipped: a missing package or tool fails the test.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tests/formats
fixtures=$root/tests/cli/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CARGO_PKG_NAME=toolgate-tests
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER

failed=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

for dir in /usr/share/cargo/registry/cargo_metadata-0.14.* /usr/share/cargo/registry/rustfix-0.6.*; do
  [ -d "$dir" ] || { echo "error: $dir is missing: apt-get install librust-cargo-metadata-dev librust-rustfix-dev" >&2; exit 1; }
done

echo "== the tool, with rustup's stable"
CARGO_TARGET_DIR=$root/target/cli-stable cargo +stable install --quiet --offline --force \
  --path "$root/cli" --root "$work/tool"
export PATH=$work/tool/bin:$PATH
tg=(cargo +stable toolgate)

echo "== the readers, with Debian's cargo from Debian's crates"
(cd "$here/check" && CARGO_TARGET_DIR=$root/target/formats-check RUSTC=/usr/bin/rustc \
  /usr/bin/cargo build --quiet --offline)
rm -f "$here/check/Cargo.lock"
check=$root/target/formats-check/debug/formats-check

echo "== Microsoft's SARIF multitool, from npm"
npm_dir=$root/target/formats-npm
if [ ! -x "$npm_dir/node_modules/.bin/sarif-multitool" ]; then
  mkdir -p "$npm_dir"
  (cd "$npm_dir" && npm install --silent --no-audit --no-fund @microsoft/sarif-multitool >/dev/null)
fi
# Its postinstall (a chmod) is one that npm may decline to run.
chmod u+x "$npm_dir"/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool 2>/dev/null || true
multitool=$npm_dir/node_modules/.bin/sarif-multitool

# fixture NAME: a fresh copy of a fixture package at $work/NAME.
fixture() {
  rm -rf "${work:?}/$2"
  cp -R "$fixtures/$1" "$work/$2"
  find "$work/$2" -name Cargo.toml -exec sed -i "s|path = \"\.\.\(/\.\.\)*\"|path = \"$root\"|" {} +
}

# rustfix_writes FIXTURE JSON FIXED WHAT: rustfix, applying the
# machine-applicable suggestions of JSON (WHAT, for the message) to a fresh
# copy of FIXTURE, writes what the folder FIXED holds, byte for byte.
rustfix_writes() {
  local copy
  copy=$(basename "$2" .json)-rustfix
  fixture "$1" "$copy"
  if ! "$check" apply "$2" "$work/$copy" >/dev/null; then
    fail "rustfix could not apply the suggestions of $4"
    return
  fi
  diff -r -x target -x Cargo.lock "$3" "$work/$copy" >&2 ||
    fail "rustfix on $4 writes other bytes than the tool"
}

# sarif_valid FILE: no error in the multitool's report, nor in its exit code.
sarif_valid() {
  local log=$work/validation.sarif code=0
  rm -f "$log"
  "$multitool" validate "$1" --output "$log" --log ForceOverwrite >"$work/said" 2>&1 || code=$?
  [ "$code" = 0 ] || { fail "the multitool exits $code on $1: $(cat "$work/said")"; return 1; }
  [ -s "$log" ] || { fail "the multitool wrote no report on $1: $(cat "$work/said")"; return 1; }
  python3 -c '
import json, sys
results = json.load(open(sys.argv[1]))["runs"][0].get("results", [])
errors = [r for r in results if r.get("level", "warning") == "error"]
for r in errors:
    print(r["ruleId"], r["message"], file=sys.stderr)
sys.exit(1 if errors else 0)
' "$log" && return 0
  fail "the SARIF log $1 does not validate: $(cat "$work/said")"
  return 1
}

# The validator itself, on a log it must refuse: a result without a message.
printf '{"version":"2.1.0","runs":[{"tool":{"driver":{"name":"x"}},"results":[{"ruleId":"a","message":{}}]}]}' >"$work/bad.sarif"
if (sarif_valid "$work/bad.sarif") 2>/dev/null; then
  echo "error: the SARIF check cannot tell a bad log" >&2
  exit 1
fi

# Every kind of finding: ui has always, never, simplify, select!, cfg!,
# attr and imports; basic has errors.
for name in ui basic; do
  fixture "$name" "$name"
  code=0
  (cd "$work/$name" && "${tg[@]}" audit --message-format json) >"$work/$name.json" 2>"$work/err" || code=$?
  [ "$code" = 1 ] || fail "audit of $name --message-format json exits $code: $(cat "$work/err")"
  "$check" messages "$work/$name.json" >/dev/null || fail "the audit's JSON of $name is not cargo's messages"
  (cd "$work/$name" && "${tg[@]}" audit --message-format sarif) >"$work/$name.sarif" 2>"$work/err" || true
  sarif_valid "$work/$name.sarif" || true
done
python3 - "$work/ui.json" "$work/basic.json" <<'PY' || fail "a kind of finding is missing from the JSON"
import json, sys
codes = set()
for path in sys.argv[1:]:
    for line in open(path):
        m = json.loads(line)
        if m["reason"] == "compiler-message":
            codes.add(m["message"]["code"]["code"])
want = {"toolgate::" + k for k in ("always", "never", "simplify", "error", "import")}
assert codes == want, codes
PY

# The matrix's gates that its toolchains, or those given, leave one way.
for given in "" "--given 1.70,stable"; do
  (cd "$work/basic" && "${tg[@]}" matrix --up-to 1.95 $given --message-format sarif) >"$work/matrix.sarif" 2>/dev/null || true
  grep -q '"ruleId":"toolgate::untested"' "$work/matrix.sarif" || fail "the matrix's SARIF ${given:+with $given }has no finding"
  sarif_valid "$work/matrix.sarif" || true
done

# rustfix, from the audit's JSON and from the fix's, against the fix: on ui,
# on crates (files that several crates compile, a gate they read apart, an
# import in one file that gates in another need) and on scope (names across
# a crate's files).
for name in ui crates scope; do
  fixture "$name" "$name-fixed"
  (cd "$work/$name-fixed" && "${tg[@]}" fix --allow-no-vcs) >/dev/null 2>"$work/err" ||
    fail "the fix of $name fails: $(cat "$work/err")"
  fixture "$name" "$name"
  code=0
  (cd "$work/$name" && "${tg[@]}" audit --message-format json) >"$work/$name-audit.json" 2>"$work/err" || code=$?
  [ "$code" = 1 ] || fail "audit of $name --message-format json exits $code: $(cat "$work/err")"
  (cd "$work/$name" && "${tg[@]}" fix --dry-run --message-format json) >"$work/$name-fix.json" 2>/dev/null ||
    fail "fix --dry-run --message-format json of $name fails"
  "$check" messages "$work/$name-fix.json" >/dev/null || fail "the fix's JSON of $name is not cargo's messages"
  (cd "$work/$name" && "${tg[@]}" fix --dry-run --message-format sarif) >"$work/fix.sarif" 2>/dev/null || true
  sarif_valid "$work/fix.sarif" || true
  for from in audit fix; do
    rustfix_writes "$name" "$work/$name-$from.json" "$work/$name-fixed" "the $from's JSON of $name"
  done
done
# The gate that the crates compiling shared.rs read apart: a finding of the
# audit, which the fix leaves, so with no suggestion to apply.
python3 - "$work/crates-audit.json" <<'PY' || fail "the gate read apart is no finding, or one with an edit"
import json, sys
apart = [m["message"] for m in map(json.loads, open(sys.argv[1]))
         if m["reason"] == "compiler-message" and m["message"]["spans"][0]["file_name"] == "shared.rs"
         and m["message"]["spans"][0]["line_start"] == 12]
assert len(apart) == 1, apart
assert apart[0]["code"]["code"] == "toolgate::never", apart[0]["code"]
assert [c["level"] for c in apart[0]["children"]] == ["note"], apart[0]["children"]
assert "do not read this gate alike" in apart[0]["children"][0]["message"]
PY

# The bump: its raises of the manifest's rust-version and of clippy's msrv
# are suggestions too, so that rustfix on its JSON writes what the bump
# writes, manifests included; on a workspace that a member inherits from,
# the workspace's manifest, named from its root (a workspace whose `a`
# names toolgate where it is no dependency, so fixed as broken code).
for case in "bump bump --to 1.63" "workspace workspace --to 1.80 -p a --broken-code"; do
  read -r fixture_name name args <<<"$case"
  fixture "$fixture_name" "$name-fixed"
  (cd "$work/$name-fixed" && "${tg[@]}" bump $args --allow-no-vcs) >/dev/null 2>"$work/err" ||
    fail "the bump of $name fails: $(cat "$work/err")"
  fixture "$fixture_name" "$name"
  (cd "$work/$name" && "${tg[@]}" bump $args --dry-run --message-format json) >"$work/$name-bump.json" 2>/dev/null ||
    fail "bump --dry-run --message-format json of $name fails"
  "$check" messages "$work/$name-bump.json" >/dev/null || fail "the bump's JSON of $name is not cargo's messages"
  grep -q '"code":{"code":"toolgate::rust-version"' "$work/$name-bump.json" ||
    fail "the bump's JSON of $name has no raise of the rust-version"
  (cd "$work/$name" && "${tg[@]}" bump $args --dry-run --message-format sarif) >"$work/bump.sarif" 2>/dev/null || true
  sarif_valid "$work/bump.sarif" || true
  rustfix_writes "$fixture_name" "$work/$name-bump.json" "$work/$name-fixed" "the bump's JSON of $name"
done
# A bump refused once the package is read still closes what it prints.
(cd "$work/bump" && "${tg[@]}" bump --to 1.55 --message-format json) >"$work/lower.json" 2>/dev/null || true
[ "$(cat "$work/lower.json")" = '{"reason":"build-finished","success":false}' ] ||
  fail "a refused bump's JSON is not cargo's last line alone: $(cat "$work/lower.json")"
(cd "$work/bump" && "${tg[@]}" bump --to 1.55 --message-format sarif) >"$work/lower.sarif" 2>/dev/null || true
sarif_valid "$work/lower.sarif" || true

echo "formats: $([ "$failed" = 0 ] && echo "all passed" || echo "some FAILED")"
exit "$failed"
