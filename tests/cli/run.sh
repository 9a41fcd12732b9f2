#!/usr/bin/env bash
# `cargo toolgate` end to end, as its users get it: installed with
# `cargo install --path cli` into a temporary root, once with each toolchain
# (rustup's stable and nightly, Debian's 1.63), and run as cargo runs a
# subcommand, `cargo toolgate …`, on the fixture packages beside this script.
# Outputs are compared with expected/ (the paths of this checkout and of the
# scratch folder written <repo> and <work>); TOOLGATE_BLESS=1 rewrites
# expected/ from the stable run instead. Every toolchain builds in its own
# target directory under target/, kept between runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tests/cli
fixtures=$here/fixtures
expected=$here/expected
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Messages about malformed dates show today's date; toolgate's own test
# package is promised a fixed one.
export CARGO_PKG_NAME=toolgate-tests
unset RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER

failed=0
checks=0
fail() {
  echo "FAILED: $*" >&2
  failed=1
}

# Scratch copies of fixtures that need what git cannot hold: a link that
# leads nowhere (an unreadable file), and one that leads out of the package.
cp -R "$fixtures/badinput" "$fixtures/escape" "$fixtures/escape-outside" "$work/"
ln -s missing.rs "$work/badinput/src/gone.rs"
ln -s ../../escape-outside/lib.rs "$work/escape/src/link.rs"
mkdir "$work/empty"

# check NAME CODE DIR COMMAND...: COMMAND, run in DIR, exits with CODE and
# prints (stdout, then stderr) what expected/NAME holds.
check() {
  local name=$1 code=$2 dir=$3
  shift 3
  checks=$((checks + 1))
  local got=0
  (cd "$dir" && "$@") >"$work/out" 2>"$work/err" || got=$?
  {
    echo "exit $got"
    echo "--- stdout"
    cat "$work/out"
    echo "--- stderr"
    cat "$work/err"
  } | sed -e "s|$work|<work>|g" -e "s|$root|<repo>|g" >"$work/got"
  if [ "$got" != "$code" ]; then
    fail "$toolchain $name: exit $got, expected $code"
    cat "$work/got" >&2
    return
  fi
  if [ -n "${TOOLGATE_BLESS:-}" ] && [ "$toolchain" = stable ]; then
    cp "$work/got" "$expected/$name"
  elif ! diff -u "$expected/$name" "$work/got" >&2; then
    fail "$toolchain $name: output differs from expected/$name"
  fi
}

# expect CODE WANT COMMAND...: COMMAND exits with CODE and prints exactly WANT
# (stdout and stderr together).
expect() {
  local code=$1 want=$2
  shift 2
  checks=$((checks + 1))
  local got=0 text
  text=$("$@" 2>&1) || got=$?
  if [ "$got" != "$code" ] || [ "$text" != "$want" ]; then
    fail "$toolchain: \`$*\` exited $got printing \"$text\", expected $code and \"$want\""
  fi
}

# The JSON lines of an audit each parse, and carry the fields promised.
json_lines_ok() {
  python3 -c '
import json, sys
keys = {"package", "file", "line", "column", "selector", "verdict", "message", "replacement"}
for line in sys.stdin:
    finding = json.loads(line)
    missing = keys - finding.keys()
    assert not missing, "missing %s in %s" % (missing, line)
    assert finding["verdict"] in ("always", "never", "error", "simplify"), line
    assert (finding["replacement"] is not None) == (finding["verdict"] == "simplify"), line
'
}

suite() {
  local cargo=("$@")
  local tg=("${cargo[@]}" toolgate)

  check audit-basic 1 "$fixtures/basic" "${tg[@]}" audit
  check audit-basic-json 1 "$fixtures/basic" "${tg[@]}" audit --message-format json
  checks=$((checks + 1))
  (cd "$fixtures/basic" && "${tg[@]}" audit --message-format=json) >"$work/json" || true
  json_lines_ok <"$work/json" || fail "$toolchain: the JSON lines do not parse or lack a field"
  check audit-clean 0 "$fixtures/clean" "${tg[@]}" audit
  check audit-workspace 1 "$fixtures/workspace" "${tg[@]}" audit
  check audit-workspace-member 1 "$fixtures" "${tg[@]}" audit --manifest-path workspace/a/Cargo.toml
  check audit-bad-input 2 "$work/badinput" "${tg[@]}" audit
  check audit-escape 0 "$work/escape" "${tg[@]}" audit
  check audit-no-rust-version 2 "$fixtures/norv" "${tg[@]}" audit
  check audit-no-manifest 2 "$work/empty" "${tg[@]}" audit
  check audit-bad-option 2 "$fixtures/basic" "${tg[@]}" audit --message-format xml
  # cargo's own words for a broken manifest change between its versions.
  checks=$((checks + 1))
  local code=0
  (cd "$fixtures/broken" && "${tg[@]}" audit) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 2 ] || ! grep -q "could not read .*broken/Cargo.toml" "$work/err" ||
    ! grep -Eq "Cargo.toml:1|line 1" "$work/err"; then
    fail "$toolchain: a broken Cargo.toml exits $code: $(cat "$work/err")"
  fi

  check eval-malformed 2 "$work" "${tg[@]}" eval 'all(since(1.70), before(stable))'
  check eval-unbalanced 2 "$work" "${tg[@]}" eval 'any(stable'
  check eval-bad-version 2 "$work" "${tg[@]}" eval beta --version 1.97.0-nightly
  check usage 2 "$work" "${tg[@]}"
  expect 0 true "${tg[@]}" eval 'since(1.70)' --version 1.70.0
  expect 1 false "${tg[@]}" eval 'since(1.70)' --version 1.69.9
  expect 0 true "${tg[@]}" eval 'all(beta, since(1.96))' --version 1.96.0-beta.3
  expect 0 true "${tg[@]}" eval 'nightly(2026-05-20)' --version '1.97.0-nightly (2026-05-20)'
  expect 1 false "${tg[@]}" eval 'since(2026-05-21)' --version='1.97.0-nightly (2026-05-20)'
  expect 0 true "${tg[@]}" eval 'all(nightly, since(2099-01-01))' --version 1.98.0-dev
  expect 0 true "${tg[@]}" eval 'not(stable)' --rustc "$root/tests/e2e/standin-beta"
  check help 0 "$work" "${tg[@]}" help

  check version-dev 0 "$work" "${tg[@]}" version --rustc "$root/tests/e2e/standin-dev"
  check version-beta 0 "$work" "${tg[@]}" version --rustc "$root/tests/e2e/standin-beta"
}

# install NAME CARGO...: the tool, installed with that cargo.
install() {
  local name=$1
  shift
  echo "== $name: $* install --path cli"
  CARGO_TARGET_DIR="$root/target/cli-$name" "$@" install --quiet --offline --force \
    --path "$root/cli" --root "$work/$name"
}

export TOOLGATE_REAL_RUSTC
TOOLGATE_REAL_RUSTC=$(rustup which --toolchain stable rustc)

toolchain=stable
install stable cargo +stable
PATH=$work/stable/bin:$PATH suite cargo +stable
PATH=$work/stable/bin:$PATH expect 1 false cargo +stable toolgate eval nightly
PATH=$work/stable/bin:$PATH expect 0 true cargo +stable toolgate eval "since(1.64)"
PATH=$work/stable/bin:$PATH expect 0 "$(rustc +stable -vV | sed -n 's/^release: //p')" \
  sh -c 'cargo +stable toolgate version | head -n 1'

if [ -n "${TOOLGATE_BLESS:-}" ]; then
  echo "expected/ rewritten from the stable run"
  exit "$failed"
fi

toolchain=nightly
install nightly cargo +nightly
PATH=$work/nightly/bin:$PATH suite cargo +nightly
PATH=$work/nightly/bin:$PATH expect 0 true cargo +nightly toolgate eval nightly
# The nightly's date is the one it is published under, read from its manifest.
nightly_date=$(sed -n 's/^date = "\(.*\)"/\1/p' \
  "$(rustc +nightly --print sysroot)/lib/rustlib/multirust-channel-manifest.toml")
PATH=$work/nightly/bin:$PATH expect 0 true cargo +nightly toolgate eval "nightly($nightly_date)"
PATH=$work/nightly/bin:$PATH expect 0 "date:     $nightly_date, from the toolchain's manifest" \
  sh -c "cargo +nightly toolgate version | sed -n 's/^ *\(date: .*manifest\) .*/\1/p'"

toolchain=debian
# Debian's cargo cannot read the lock files of newer ones; the tool has no
# dependencies to lock, so none is kept.
rm -f "$root/cli/Cargo.lock"
RUSTC=/usr/bin/rustc install debian /usr/bin/cargo
rm -f "$root/cli/Cargo.lock"
PATH=$work/debian/bin:$PATH RUSTC=/usr/bin/rustc suite /usr/bin/cargo
PATH=$work/debian/bin:$PATH RUSTC=/usr/bin/rustc expect 1 false /usr/bin/cargo toolgate eval "since(1.64)"
PATH=$work/debian/bin:$PATH RUSTC=/usr/bin/rustc expect 0 1.63.0 \
  sh -c '/usr/bin/cargo toolgate version | head -n 1'

echo "cargo toolgate: $checks checks on 3 toolchains, $([ "$failed" = 0 ] && echo "all passed" || echo "some FAILED")"
exit "$failed"
