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
. "$root/tests/tools.sh"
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
# leads nowhere (an unreadable file), one that leads out of the package, and
# FIFOs in it, one behind a link.
cp -R "$fixtures/badinput" "$fixtures/escape" "$fixtures/escape-outside" "$fixtures/fifo" "$work/"
sed -i "s|path = \"../../../..\"|path = \"$root\"|" "$work"/{badinput,escape,fifo}/Cargo.toml
ln -s missing.rs "$work/badinput/src/gone.rs"
ln -s ../../escape-outside/lib.rs "$work/escape/src/link.rs"
mkfifo "$work/fifo/pipe" "$work/fifo/src/pipe.rs"
ln -s ../pipe "$work/fifo/src/fifo.rs"
mkdir "$work/empty"
# A nightly whose sysroot holds another nightly's manifest, which must not
# date it: its date is the day after its commit.
mkdir -p "$work/sysroot/lib/rustlib"
printf 'date = "2026-05-23"\n[pkg.rustc]\nversion = "1.97.0-nightly (0123abcde 2026-05-22)"\n' \
  >"$work/sysroot/lib/rustlib/multirust-channel-manifest.toml"
cat >"$work/standin-nightly" <<END
#!/bin/sh
case "\$*" in
-vV) printf 'rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\\ncommit-date: 2026-05-19\\nrelease: 1.97.0-nightly\\n' ;;
'--print sysroot') echo '$work/sysroot' ;;
*) exit 1 ;;
esac
END
chmod +x "$work/standin-nightly"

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
  if [ -n "${TOOLGATE_BLESS:-}" ] && { [ "$toolchain" = stable ] || [ "$toolchain" = faults ]; }; then
    cp "$work/got" "$expected/$name"
  elif ! diff -u "$expected/$name" "$work/got" >&2; then
    fail "$toolchain $name: output differs from expected/$name"
  fi
}

# same_ids COMMAND...: COMMAND, its cargo messages' ids alike (ids_alike).
same_ids() {
  "$@" | ids_alike
  return "${PIPESTATUS[0]}"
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

# The JSON lines of an audit each parse, and carry the fields promised:
# cargo's messages, today's fields beside them, and cargo's last line.
json_lines_ok() {
  python3 -c '
import json, sys
keys = {"reason", "package_id", "manifest_path", "target", "message",
        "package", "file", "line", "column", "selector", "verdict", "replacement"}
lines = sys.stdin.readlines()
assert json.loads(lines[-1]) == {"reason": "build-finished", "success": False}, lines[-1]
for line in lines[:-1]:
    finding = json.loads(line)
    if finding["message"]["code"]["code"] == "toolgate::import":
        continue
    missing = keys - finding.keys()
    assert not missing, "missing %s in %s" % (missing, line)
    assert finding["verdict"] in ("always", "never", "error", "simplify"), line
    assert (finding["replacement"] is not None) == (finding["verdict"] == "simplify"), line
'
}

# fixture NAME: a fresh copy of the fix's fixture package at $work/NAME,
# with toolgate found from there.
fixture() {
  rm -rf "${work:?}/$1"
  cp -R "$fixtures/ui" "$work/$1"
  sed -i "s|path = \"../../../..\"|path = \"$root\"|" "$work/$1/Cargo.toml"
}
# copy FIXTURE [NAME]: a fresh copy of FIXTURE at $work/NAME, each of its
# manifests finding toolgate from there.
copy() {
  local name=${2:-$1}
  rm -rf "${work:?}/$name"
  cp -R "$fixtures/$1" "$work/$name"
  find "$work/$name" -name Cargo.toml -exec sed -i "s|path = \"\.\.\(/\.\.\)*\"|path = \"$root\"|" {} +
}
# twins_fixed DIR: every file of DIR with a `.fixed` twin is that twin.
twins_fixed() {
  local f ok=0
  while IFS= read -r f; do
    cmp -s "$f" "${f%.fixed}.rs" || { echo "differs: ${f%.fixed}.rs" >&2; ok=1; }
  done < <(find "$1" -name '*.fixed')
  return $ok
}
commit_all() {
  (cd "$1" && git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm fixture)
}
# same_as_fixture DIR: no source file of DIR differs from the fixture's.
same_as_fixture() {
  diff -r "$fixtures/ui/src" "$1/src" >/dev/null && diff -r "$fixtures/ui/tests" "$1/tests" >/dev/null
}
# fixed_as_expected DIR: every file with a `.fixed` twin is that twin.
fixed_as_expected() {
  local f ok=0
  for f in "$1"/src/*.fixed; do
    cmp -s "$f" "${f%.fixed}.rs" || { echo "differs: ${f%.fixed}.rs" >&2; ok=1; }
  done
  return $ok
}

# The fix on a fixture package whose own tests say which items exist:
# they pass before and after, and the fixed package builds with -D warnings.
fix_suite() {
  local cargo=("$@")
  local tg=("${cargo[@]}" toolgate)
  export CARGO_TARGET_DIR=$work/target-$toolchain
  # cargo's progress, which the fix shows as cargo prints it, says how long
  # each build took; the tests of it below unset this.
  export CARGO_TERM_QUIET=true

  fixture ui
  checks=$((checks + 1))
  (cd "$work/ui" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: fixture tests fail before the fix: $(cat "$work/log")"
  check fix-dry-run 0 "$work/ui" "${tg[@]}" fix --dry-run
  cp "$work/out" "$work/ui.patch"
  check fix-dry-run-full 2 "$work/ui" sh -c '"$@" >/dev/full' - "${tg[@]}" fix --dry-run
  checks=$((checks + 1))
  same_as_fixture "$work/ui" || fail "$toolchain: --dry-run changed files"
  check audit-ui-github 1 "$work/ui" "${tg[@]}" audit --message-format github
  (cd "$work/ui" && "${tg[@]}" fix --dry-run --message-format json) 2>/dev/null | python3 -c '
import json, sys
keys = {"package", "file", "line", "column", "end_line", "end_column", "verdict", "replaced", "replacement",
        "reason", "package_id", "manifest_path", "target", "message"}
lines = sys.stdin.readlines()
assert len(lines) > 1
assert json.loads(lines[-1]) == {"reason": "build-finished", "success": True}, lines[-1]
for line in lines[:-1]:
    edit = json.loads(line)
    assert keys == set(edit), line
    assert edit["verdict"] in ("always", "never", "simplify", "import"), line
' || fail "$toolchain: the fix's JSON lines do not parse or lack a field"
  check fix 0 "$work/ui" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  fixed_as_expected "$work/ui" || fail "$toolchain: the fix differs from the .fixed files"
  check fix-again 0 "$work/ui" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  (cd "$work/ui" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: fixture tests fail after the fix: $(cat "$work/log")"
  checks=$((checks + 1))
  (cd "$work/ui" && RUSTFLAGS="-D warnings" CARGO_TARGET_DIR=$work/target-$toolchain-deny \
    "${cargo[@]}" check -q --all-targets) >"$work/log" 2>&1 || fail "$toolchain: the fixed package has warnings: $(cat "$work/log")"
  # The dry run's diff is what the fix does, as git applies it.
  fixture applied
  checks=$((checks + 1))
  (cd "$work/applied" && git apply "$work/ui.patch" && fixed_as_expected "$work/applied") ||
    fail "$toolchain: the diff of --dry-run does not apply to the same result"

  # Version control: refused, naming the files, unless allowed.
  fixture vcs
  check fix-no-vcs 2 "$work/vcs" "${tg[@]}" fix
  checks=$((checks + 1))
  same_as_fixture "$work/vcs" || fail "$toolchain: files changed outside version control"
  commit_all "$work/vcs"
  echo "// a change of the user's" >>"$work/vcs/src/items.rs"
  echo "// one in a file with no gate" >>"$work/vcs/src/lib.rs"
  printf '#[toolgate::since(1.60)]\npub fn extra() {}\n' >"$work/vcs/src/extra.rs"
  echo "pub mod extra;" >>"$work/vcs/src/lib.rs"
  check fix-dirty 2 "$work/vcs" "${tg[@]}" fix
  (cd "$work/vcs" && git add -A)
  check fix-staged 2 "$work/vcs" "${tg[@]}" fix
  check fix-allow-staged 0 "$work/vcs" "${tg[@]}" fix --allow-staged
  fixture dirty
  commit_all "$work/dirty"
  echo "// a change of the user's" >>"$work/dirty/src/items.rs"
  check fix-allow-dirty 0 "$work/dirty" "${tg[@]}" fix --allow-dirty
  fixture clean
  commit_all "$work/clean"
  chmod 0640 "$work/clean/src/attrs.rs"
  check fix-clean 0 "$work/clean" "${tg[@]}" fix
  checks=$((checks + 1))
  fixed_as_expected "$work/clean" || fail "$toolchain: the fix of a clean repository differs"
  checks=$((checks + 1))
  [ "$(stat -c %a "$work/clean/src/attrs.rs")" = 640 ] || fail "$toolchain: the fix changed a file's permissions"

  # A file that may not be written is left whole; the others are fixed.
  fixture readonly
  chmod a-w "$work/readonly/src/items.rs"
  check fix-read-only 1 "$work/readonly" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  cmp -s "$fixtures/ui/src/items.rs" "$work/readonly/src/items.rs" &&
    cmp -s "$fixtures/ui/src/attrs.fixed" "$work/readonly/src/attrs.rs" ||
    fail "$toolchain: read-only file changed, or the others not fixed"

  # A file that changes after it was read (here, while the package is
  # checked before the fix) is not overwritten.
  fixture changed
  rm -f "$work/changed.mark"
  printf '#!/bin/sh\nif [ "$1" = check ] && [ ! -e "$MARK" ]; then touch "$MARK"; echo "// theirs" >>"$CHANGED"; fi\nexec %s "$@"\n' \
    "${cargo[*]}" >"$work/cargo-changes"
  chmod +x "$work/cargo-changes"
  check fix-changed 1 "$work/changed" env CARGO="$work/cargo-changes" MARK="$work/changed.mark" \
    CHANGED="$work/changed/src/attrs.rs" cargo-toolgate toolgate fix --allow-no-vcs
  checks=$((checks + 1))
  { cat "$fixtures/ui/src/attrs.rs" && echo "// theirs"; } | cmp -s - "$work/changed/src/attrs.rs" ||
    fail "$toolchain: a file changed on disk was overwritten"

  # Only what the targets compile is fixed: a lib at the package's root and
  # its modules are, a trybuild-style case, a file read as data and another
  # package's files are not (the fixture's own tests check them), and no
  # gate is said to be left while files were left out.
  copy tree
  checks=$((checks + 1))
  (cd "$work/tree" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: tree's tests fail before the fix: $(cat "$work/log")"
  check fix-tree 0 "$work/tree" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  twins_fixed "$work/tree" || fail "$toolchain: the fix of tree differs from the .fixed files"
  checks=$((checks + 1))
  (cd "$work/tree" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: tree's tests fail after the fix: $(cat "$work/log")"
  # toolgate as a dev-dependency: the lib's own tests see it too, and the
  # advice names `--dev`.
  copy devdep
  checks=$((checks + 1))
  (cd "$work/devdep" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: devdep's tests fail before the fix: $(cat "$work/log")"
  check fix-dev-dependency 0 "$work/devdep" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  twins_fixed "$work/devdep" || fail "$toolchain: the fix of devdep differs from the .fixed files"
  checks=$((checks + 1))
  (cd "$work/devdep" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: devdep's tests fail after the fix: $(cat "$work/log")"

  # Crates from each target's own tree: a lib outside src/, a bin under
  # tools/ that shares one of its modules, two tests that share
  # tests/common/mod.rs. The audit reads each crate's files as one (a gate
  # named through another file is found), a shared file is judged by every
  # crate that compiles it (a gate they read apart is left, with the
  # imports it needs), and the fix makes each file its .fixed twin in one run.
  copy crates
  checks=$((checks + 1))
  (cd "$work/crates" && "${cargo[@]}" test -q && "${cargo[@]}" run -q --bin tool) >"$work/log" 2>&1 ||
    fail "$toolchain: crates' tests fail before the fix: $(cat "$work/log")"
  check audit-crates 1 "$work/crates" "${tg[@]}" audit
  check fix-crates 0 "$work/crates" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  twins_fixed "$work/crates" || fail "$toolchain: the fix of crates differs from the .fixed files"
  check fix-crates-again 0 "$work/crates" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  (cd "$work/crates" && "${cargo[@]}" test -q && "${cargo[@]}" run -q --bin tool) >"$work/log" 2>&1 ||
    fail "$toolchain: crates' tests fail after the fix: $(cat "$work/log")"

  guard_suite "${cargo[@]}"

  # Names by scope, across the files of a crate: another crate's `#[before]`
  # in another module, an import that a module behind a feature reaches,
  # another macro's tokens, the gate that `attr` writes. Each file is its
  # .fixed twin after one run, and the crate builds and passes its tests
  # with its feature on and off, before and after.
  rm -rf "$work/scope"
  cp -R "$fixtures/scope" "$work/scope"
  sed -i "s|path = \"../../../..\"|path = \"$root\"|" "$work/scope/Cargo.toml"
  local features
  for features in --features=extra --no-default-features; do
    checks=$((checks + 1))
    (cd "$work/scope" && "${cargo[@]}" test -q "$features") >"$work/log" 2>&1 ||
      fail "$toolchain: scope fixture tests ($features) fail before the fix: $(cat "$work/log")"
  done
  check audit-scope 1 "$work/scope" "${tg[@]}" audit
  check fix-scope 0 "$work/scope" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  fixed_as_expected "$work/scope" || fail "$toolchain: the fix of the scope fixture differs from its .fixed files"
  check fix-scope-again 0 "$work/scope" "${tg[@]}" fix --allow-no-vcs
  for features in --features=extra --no-default-features; do
    checks=$((checks + 1))
    (cd "$work/scope" && "${cargo[@]}" test -q "$features") >"$work/log" 2>&1 ||
      fail "$toolchain: scope fixture tests ($features) fail after the fix: $(cat "$work/log")"
  done

  # The bump: the manifest, clippy.toml and the code, and the package's own
  # tests pass before and after; a second bump to the same finds nothing.
  copy bump
  checks=$((checks + 1))
  (cd "$work/bump" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: bump's tests fail before the bump: $(cat "$work/log")"
  check bump-dry-run 0 "$work/bump" "${tg[@]}" bump --to 1.63 --dry-run
  check bump-dry-run-short 0 "$work/bump" "${tg[@]}" bump --to 1.63 --dry-run --message-format short
  check bump-lower 2 "$work/bump" "${tg[@]}" bump --to 1.55
  check bump-no-vcs 2 "$work/bump" "${tg[@]}" bump --to 1.63
  check bump-to 0 "$work/bump" "${tg[@]}" bump --to 1.63 --allow-no-vcs
  checks=$((checks + 1))
  twins_fixed "$work/bump" && grep -q '^rust-version = "1.63"$' "$work/bump/Cargo.toml" &&
    grep -q '^msrv = "1.63"$' "$work/bump/clippy.toml" ||
    fail "$toolchain: the bump differs from the .fixed files, or did not raise the manifest and clippy.toml"
  checks=$((checks + 1))
  (cd "$work/bump" && "${cargo[@]}" test -q) >"$work/log" 2>&1 || fail "$toolchain: bump's tests fail after the bump: $(cat "$work/log")"
  check bump-again 0 "$work/bump" "${tg[@]}" bump --to 1.63 --allow-no-vcs
  # A workspace that members inherit the rust-version of, no clippy.toml.
  check bump-workspace 0 "$fixtures/workspace" "${tg[@]}" bump --to 1.80 --dry-run -p a

  check fix-no-rust-version 2 "$fixtures/norv" "${tg[@]}" fix --dry-run
  # One member of a workspace, as cargo's own commands take it.
  check fix-package 0 "$fixtures/workspace" "${tg[@]}" fix --dry-run -p b

  # Files rustc could not read are left as they are; the others are fixed.
  check fix-bad-input 1 "$work/badinput" "${tg[@]}" fix --dry-run

  # Nothing outside the package, not even through a link.
  check fix-escape 0 "$work/escape" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  cmp -s "$fixtures/escape-outside/lib.rs" "$work/escape-outside/lib.rs" ||
    fail "$toolchain: a file outside the package was changed"
  unset CARGO_TARGET_DIR CARGO_TERM_QUIET
}

# What the fix checks before it writes and how it writes: the packages it
# edits must build before; version control as git sees each file; files
# that must not be replaced; temporary files on a signal; the dry run's
# paths for git.
guard_suite() {
  local cargo=("$@")
  local tg=("${cargo[@]}" toolgate) code

  # A package that does not build is refused with cargo's own errors, and
  # fixed all the same under --broken-code, whose check after then fails.
  copy brokenbuild
  checks=$((checks + 1))
  code=0
  (cd "$work/brokenbuild" && "${tg[@]}" fix --allow-no-vcs) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 2 ] || ! grep -q 'mismatched types' "$work/err" ||
    ! grep -q '^error: `brokenbuild` does not build before the fix' "$work/err" ||
    ! diff -r "$fixtures/brokenbuild/src" "$work/brokenbuild/src" >/dev/null; then
    fail "$toolchain: a package broken before the fix exits $code, or was changed: $(cat "$work/err")"
  fi
  checks=$((checks + 1))
  code=0
  (cd "$work/brokenbuild" && "${tg[@]}" fix --allow-no-vcs --broken-code) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 1 ] || ! grep -q 'mismatched types' "$work/err" ||
    ! grep -q '^error: `brokenbuild` fails to build after the fix .*; the edits are kept, as `--broken-code` asks' "$work/err" ||
    grep -q 'toolgate::since' "$work/brokenbuild/src/lib.rs"; then
    fail "$toolchain: --broken-code exits $code, or did not fix: $(cat "$work/err")"
  fi

  # cargo's progress shows as it runs, unless -q; -v is cargo's -v.
  fixture progress
  checks=$((checks + 1))
  (cd "$work/progress" && env -u CARGO_TERM_QUIET "${tg[@]}" fix --allow-no-vcs -q) >"$work/out" 2>"$work/err" || true
  if grep -Eq '^ *(Checking|Compiling|Finished|Fixed) ' "$work/err" || ! fixed_as_expected "$work/progress"; then
    fail "$toolchain: fix -q printed cargo's progress or its own Fixed lines: $(cat "$work/err")"
  fi
  fixture progress
  checks=$((checks + 1))
  (cd "$work/progress" && env -u CARGO_TERM_QUIET "${tg[@]}" fix --allow-no-vcs -v) >"$work/out" 2>"$work/err" || true
  if ! grep -q '^ *Checking fix-ui ' "$work/err" || ! grep -q '^ *Fresh toolgate ' "$work/err" ||
    ! grep -q '^ *Finished ' "$work/err" || ! grep -q '^ *Fixed src/attrs.rs' "$work/err"; then
    fail "$toolchain: fix -v did not show cargo's progress as cargo -v does: $(cat "$work/err")"
  fi

  # A file in an ignored folder is ignored; a file of a nested repository
  # is as dirty as that repository says; no git is no git, named so.
  fixture ignored
  mkdir "$work/ignored/src/generated"
  printf '#[toolgate::since(1.60)]\npub fn generated() {}\n' >"$work/ignored/src/generated/mod.rs"
  echo "pub mod generated;" >>"$work/ignored/src/lib.rs"
  echo "/src/generated/" >"$work/ignored/.gitignore"
  commit_all "$work/ignored"
  check fix-ignored 2 "$work/ignored" "${tg[@]}" fix
  checks=$((checks + 1))
  (cd "$work/ignored" && git diff --quiet && [ -z "$(git status --porcelain)" ] &&
    grep -q toolgate "src/generated/mod.rs") || fail "$toolchain: a file of an ignored folder was fixed"
  fixture nested
  mkdir "$work/nested/src/inner"
  printf '#[toolgate::since(1.60)]\npub fn inner() {}\n' >"$work/nested/src/inner/mod.rs"
  echo "pub mod inner;" >>"$work/nested/src/lib.rs"
  commit_all "$work/nested/src/inner"
  commit_all "$work/nested" 2>/dev/null
  echo "// a change of the user's, in the inner repository" >>"$work/nested/src/inner/mod.rs"
  check fix-nested-repository 2 "$work/nested" "${tg[@]}" fix
  checks=$((checks + 1))
  grep -q "a change of the user's" "$work/nested/src/inner/mod.rs" && grep -q toolgate "$work/nested/src/inner/mod.rs" ||
    fail "$toolchain: a dirty file of a nested repository was fixed"
  mkdir -p "$work/nogit"
  ln -sf "$(command -v cargo-toolgate)" "$work/nogit/cargo-toolgate"
  check fix-no-git 2 "$work/nested" env PATH="$work/nogit" CARGO="$(command -v "${cargo[0]}")" \
    cargo-toolgate toolgate fix

  # A file with another name is refused, not detached; a read-only folder
  # is a read-only file's.
  fixture linked
  ln -f "$work/linked/src/items.rs" "$work/linked-items.rs"
  check fix-hard-link 1 "$work/linked" "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  [ "$work/linked/src/items.rs" -ef "$work/linked-items.rs" ] &&
    cmp -s "$fixtures/ui/src/items.rs" "$work/linked/src/items.rs" &&
    cmp -s "$fixtures/ui/src/attrs.fixed" "$work/linked/src/attrs.rs" ||
    fail "$toolchain: a hard-linked file was detached or changed, or the others not fixed"
  fixture rofolder
  chmod a-w "$work/rofolder/src"
  check fix-read-only-folder 1 "$work/rofolder" "${tg[@]}" fix --allow-no-vcs
  chmod u+w "$work/rofolder/src"
  checks=$((checks + 1))
  same_as_fixture "$work/rofolder" && [ -z "$(find "$work/rofolder" -name '.*.toolgate-*')" ] ||
    fail "$toolchain: a file in a read-only folder was changed, or a temporary file left"

  # Stopped while cargo checks the package before the fix, with the fixed
  # files staged beside the originals: SIGTERM takes them away; SIGKILL
  # cannot, and the next run names what it left.
  printf '#!/bin/sh\nif [ "$1" = check ]; then echo $$ >"$MARK"; exec sleep 60; fi\nexec %s "$@"\n' \
    "${cargo[*]}" >"$work/cargo-sleeps"
  chmod +x "$work/cargo-sleeps"
  local signal pid want
  for signal in TERM KILL; do
    fixture stopped
    rm -f "$work/stopped.mark"
    (cd "$work/stopped" && exec env CARGO="$work/cargo-sleeps" MARK="$work/stopped.mark" \
      cargo-toolgate toolgate fix --allow-no-vcs) >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 600); do [ -s "$work/stopped.mark" ] && break; sleep 0.1; done
    checks=$((checks + 1))
    [ -n "$(find "$work/stopped/src" -name '.*.toolgate-*')" ] ||
      fail "$toolchain: no file was staged while cargo checked the package"
    kill -"$signal" "$pid"
    code=0
    wait "$pid" 2>/dev/null || code=$?
    kill "$(cat "$work/stopped.mark")" 2>/dev/null || true
    checks=$((checks + 1))
    want=$([ "$signal" = TERM ] && echo 143 || echo 137)
    [ "$code" = "$want" ] && diff -r -x '.*.toolgate-*' "$fixtures/ui/src" "$work/stopped/src" >/dev/null ||
      fail "$toolchain: SIG$signal during the check exits $code, or changed a file"
    checks=$((checks + 1))
    if [ "$signal" = TERM ] && [ -n "$(find "$work/stopped" -name '.*.toolgate-*')" ]; then
      fail "$toolchain: SIGTERM left a temporary file"
    fi
  done
  # What SIGKILL left, the next run names.
  local left
  left=$(cd "$work/stopped/src" && ls -A | grep '^\..*\.toolgate-' | head -n 1)
  checks=$((checks + 1))
  (cd "$work/stopped" && "${tg[@]}" fix --allow-no-vcs) >"$work/out" 2>"$work/err" || true
  [ -n "$left" ] &&
    grep -q "^warning: \`src/$left\` is a temporary file that a fix left when it was stopped" "$work/err" &&
    fixed_as_expected "$work/stopped" || fail "$toolchain: the next run did not name '$left': $(cat "$work/err")"

  # The dry run's paths are the repository's, quoted as git quotes them:
  # `git apply` takes the diff at the top and in the package's folder.
  local repo=$work/repo
  rm -rf "$repo"
  mkdir -p "$repo/crates"
  fixture quoted && mv "$work/quoted" "$repo/crates/quoted"
  local odd=$'odd"na\tme é.rs'
  printf '#[toolgate::since(1.60)]\npub fn odd() {}\n' >"$repo/crates/quoted/src/$odd"
  printf '%s\n' '#[path = "odd\"na\tme é.rs"]' 'pub mod odd;' >>"$repo/crates/quoted/src/lib.rs"
  commit_all "$repo"
  check fix-dry-run-repository 0 "$repo/crates/quoted" "${tg[@]}" fix --dry-run
  cp "$work/out" "$work/repo.patch"
  local at
  for at in "" crates/quoted; do
    checks=$((checks + 1))
    (cd "$repo" && git checkout -q -- . && cd "./$at" && git apply "$work/repo.patch") &&
      fixed_as_expected "$repo/crates/quoted" && ! grep -q toolgate "$repo/crates/quoted/src/$odd" ||
      fail "$toolchain: git apply of the dry run's diff from ${at:-the top} did not fix the package"
  done
}

suite() {
  local cargo=("$@")
  local tg=("${cargo[@]}" toolgate)

  check audit-basic 1 "$fixtures/basic" "${tg[@]}" audit
  check audit-basic-json 1 "$fixtures/basic" same_ids "${tg[@]}" audit --message-format json
  check audit-basic-short 1 "$fixtures/basic" "${tg[@]}" audit --message-format short
  checks=$((checks + 1))
  (cd "$fixtures/basic" && "${tg[@]}" audit --message-format=json) >"$work/json" || true
  json_lines_ok <"$work/json" || fail "$toolchain: the JSON lines do not parse or lack a field"
  # Every write checked: a full disk fails the command; a reader that
  # closed the pipe ends the output, quietly.
  check audit-full 2 "$fixtures/basic" sh -c '"$@" >/dev/full' - "${tg[@]}" audit --message-format json
  checks=$((checks + 1))
  local closed
  closed=$(cd "$fixtures/basic" && python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)
print(p.returncode, repr(p.stderr.decode()))
' "${tg[@]}" audit --message-format json)
  [ "$closed" = "1 ''" ] || fail "$toolchain: an audit into a closed pipe: $closed, expected 1 ''"
  check audit-clean 0 "$fixtures/clean" "${tg[@]}" audit
  check audit-workspace 1 "$fixtures/workspace" "${tg[@]}" audit
  check audit-workspace-member 1 "$fixtures" "${tg[@]}" audit --manifest-path workspace/a/Cargo.toml
  # Packages chosen as cargo's own commands take them.
  check audit-package 1 "$fixtures/workspace" same_ids "${tg[@]}" audit -p b --message-format json
  check audit-member-workspace 1 "$fixtures/workspace/a" same_ids "${tg[@]}" audit --workspace --message-format=json
  check audit-no-such-package 2 "$fixtures/workspace" "${tg[@]}" audit --package a -pd
  check audit-color 1 "$fixtures/workspace" "${tg[@]}" audit -p=a --color always
  # Bytes that are not UTF-8, in a file's name and its text, are shown as
  # U+FFFD. No target can reach a file of such a name (a `#[path]` is UTF-8),
  # so it is the listing of what was left out that names it.
  mkdir -p "$work/bytes/src"
  printf '[package]\nname = "bytes"\nversion = "0.1.0"\nedition = "2021"\nrust-version = "1.70"\n[dependencies]\ntoolgate = { path = "%s" }\n' \
    "$root" >"$work/bytes/Cargo.toml"
  echo "mod text;" >"$work/bytes/src/lib.rs"
  printf '#[toolgate::since(1.0)] // \xff\xfe\n\x1b[2Jpub fn f() {}\n' >"$work/bytes/src/text.rs"
  : >"$work/bytes/src/"$'\xff'".rs"
  check audit-not-utf8 1 "$work/bytes" "${tg[@]}" audit -v
  check audit-bad-input 2 "$work/badinput" "${tg[@]}" audit
  check audit-escape 0 "$work/escape" "${tg[@]}" audit
  # Reading a FIFO waits for a writer: should the audit read one, it fails
  # here rather than hang.
  check audit-fifo 1 "$work/fifo" timeout 120 "${tg[@]}" audit
  check audit-no-rust-version 2 "$fixtures/norv" "${tg[@]}" audit
  # What no target compiles is counted, and listed with -v.
  check audit-tree 1 "$fixtures/tree" "${tg[@]}" audit
  check audit-tree-verbose 1 "$fixtures/tree" "${tg[@]}" audit --verbose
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

  # The matrix, as of 1.95 being the newest stable, so that it stays put.
  check matrix-basic 0 "$fixtures/basic" "${tg[@]}" matrix --up-to 1.95
  check matrix-json 0 "$fixtures/basic" "${tg[@]}" matrix --up-to 1.95 --message-format json
  checks=$((checks + 1))
  (cd "$fixtures/basic" && "${tg[@]}" matrix --up-to 1.95 --message-format json) 2>/dev/null |
    python3 -c '
import json, sys
doc = json.load(sys.stdin)
assert doc["toolchain"][:2] == ["1.70", "stable"], doc["toolchain"]
for gate in doc["gates"]:
    assert set(gate["holds"]) | set(gate["fails"]) <= set(doc["toolchain"]), gate
    assert gate["both_ways"] or not gate["varies"], gate
' || fail "$toolchain: the matrix's JSON does not parse, or leaves a gate one way"
  check matrix-given 1 "$fixtures/basic" "${tg[@]}" matrix --up-to 1.95 --given 1.70,stable
  expect 0 "" sh -c 'cd "$1" && shift && "$@" matrix --up-to 1.95 --given "1.70, stable" --given beta,nightly >/dev/null 2>&1' - "$fixtures/basic" "${tg[@]}"
  check matrix-short 0 "$fixtures/basic" "${tg[@]}" matrix --up-to 1.95 --message-format short
  check matrix-given-github 1 "$fixtures/basic" "${tg[@]}" matrix --up-to 1.95 --given 1.70,stable --message-format github
  check matrix-given-unknown 2 "$fixtures/basic" "${tg[@]}" matrix --up-to 1.95 --given 1.70,1.99
  check matrix-workspace 0 "$fixtures/workspace" "${tg[@]}" matrix --up-to 1.95
  # Gates named through other files of their crate, found as the audit finds
  # them; one that two crates read apart named, and left out.
  check matrix-across 0 "$fixtures/across" "${tg[@]}" matrix --up-to 1.95
  check bump-across 0 "$fixtures/across" "${tg[@]}" bump --up-to 1.95
  check matrix-crates 0 "$fixtures/crates" "${tg[@]}" matrix --up-to 1.95
  check bump-candidates 0 "$fixtures/bump" "${tg[@]}" bump --up-to 1.95
  check bump-candidates-json 0 "$fixtures/bump" "${tg[@]}" bump --up-to 1.95 --message-format json
  check audit-what-if 1 "$fixtures/bump" "${tg[@]}" audit --rust-version 1.63
  checks=$((checks + 1))
  git -C "$root" diff --quiet -- tests/cli/fixtures/bump || fail "$toolchain: the what-if changed the fixture"

  check eval-malformed 2 "$work" "${tg[@]}" eval 'all(since(1.70), before(stable))'
  check eval-unbalanced 2 "$work" "${tg[@]}" eval 'any(stable'
  check eval-bad-version 2 "$work" "${tg[@]}" eval beta --version 1.97.0-nightly
  check usage 2 "$work" "${tg[@]}"
  local command
  for command in eval version audit fix matrix bump; do
    check "help-$command" 0 "$work" "${tg[@]}" "$command" --help
  done
  expect 0 "cargo-toolgate $(sed -n 's/^version = "\(.*\)"/\1/p' "$root/cli/Cargo.toml")" "${tg[@]}" --version
  check eval-bad-color 2 "$work" "${tg[@]}" eval stable --version 1.70 --color sometimes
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
  check version-nightly-commit 0 "$work" "${tg[@]}" version --rustc "$work/standin-nightly"
  # A compiler that cannot be run is `--rustc`'s fault, not RUSTC's.
  check version-bad-rustc 2 "$work" "${tg[@]}" version --rustc "$work/no-such-rustc"

  fix_suite "${cargo[@]}"
}

# The compiler that cargo's configuration names, as cargo would build with
# it: `build.rustc` of a `.cargo/config.toml` above the current folder, and
# CARGO_BUILD_RUSTC.
config_suite() {
  local tg=("$@" toolgate) nightly
  nightly=$(rustup which rustc --toolchain nightly)
  mkdir -p "$work/configured/.cargo" "$work/configured/src"
  printf '[build]\nrustc = "%s"\n' "$nightly" >"$work/configured/.cargo/config.toml"
  expect 0 true sh -c 'cd "$1/configured/src" && shift && "$@" eval nightly' - "$work" "${tg[@]}"
  expect 0 "    rustc:    $nightly, from \`build.rustc\` in $work/configured/.cargo/config.toml" \
    sh -c 'cd "$1/configured" && shift && "$@" version | grep "^    rustc:"' - "$work" "${tg[@]}"
  expect 0 true env CARGO_BUILD_RUSTC="$nightly" "${tg[@]}" eval nightly
  # RUSTC, as cargo takes it, comes before the config file.
  expect 1 false sh -c 'cd "$1/configured" && shift && RUSTC=$(rustup which rustc --toolchain stable) "$@" eval nightly' - "$work" "${tg[@]}"
  # A wrapper in the config file, and its fault named when it fails.
  printf '[build]\nrustc-wrapper = "./wrap"\n' >"$work/configured/.cargo/config.toml"
  printf '#!/bin/sh\nexit 3\n' >"$work/configured/wrap" && chmod +x "$work/configured/wrap"
  check version-config-wrapper 2 "$work/configured/src" "${tg[@]}" version
  # A nearer config file's empty wrapper is none, as cargo takes it: cargo
  # builds there without the wrapper that fails, and the tool reads the
  # compiler without it.
  mkdir -p "$work/configured/inner/.cargo" "$work/configured/inner/src"
  printf '[build]\nrustc-wrapper = ""\n' >"$work/configured/inner/.cargo/config.toml"
  printf '[package]\nname = "inner"\nversion = "0.1.0"\nedition = "2021"\n' >"$work/configured/inner/Cargo.toml"
  : >"$work/configured/inner/src/lib.rs"
  checks=$((checks + 1))
  (cd "$work/configured/inner" && CARGO_TARGET_DIR=$work/target-inner "$@" check -q) >"$work/log" 2>&1 ||
    fail "cargo used the wrapper that a nearer config file turns off: $(cat "$work/log")"
  expect 0 "" sh -c 'cd "$1/configured/inner" && shift && "$@" version >/dev/null && ! "$@" version | grep wrapper' - "$work" "${tg[@]}"
}

# The faults no real run can be made to hit, in a build of the tool that
# takes them from TOOLGATE_FIX_FAULT: a write that fails (the disk full),
# and an edit gone wrong, which the check after the fix must catch.
fault_suite() {
  local tg=(cargo +stable toolgate)
  export CARGO_TARGET_DIR=$work/target-$toolchain CARGO_TERM_QUIET=true
  fixture nospace
  check fix-write-fails 1 "$work/nospace" env TOOLGATE_FIX_FAULT=write "${tg[@]}" fix --allow-no-vcs
  checks=$((checks + 1))
  same_as_fixture "$work/nospace" && [ -z "$(find "$work/nospace" -name '.*.toolgate-*')" ] ||
    fail "faults: a failed write changed a file or left a temporary one"
  fixture wrong
  checks=$((checks + 1))
  local code=0
  (cd "$work/wrong" && TOOLGATE_FIX_FAULT=edit "${tg[@]}" fix --allow-no-vcs) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 1 ] || ! grep -q "every file it wrote was put back as it was" "$work/err" ||
    ! grep -q "^error" "$work/err" || ! same_as_fixture "$work/wrong"; then
    fail "faults: a wrong edit exits $code and is not undone: $(cat "$work/err")"
  fi
  # Edits put back are never reported as made.
  checks=$((checks + 1))
  code=0
  (cd "$work/wrong" && TOOLGATE_FIX_FAULT=edit "${tg[@]}" fix --allow-no-vcs --message-format json) >"$work/out" 2>"$work/err" || code=$?
  [ "$code" = 1 ] && [ "$(cat "$work/out")" = '{"reason":"build-finished","success":false}' ] &&
    same_as_fixture "$work/wrong" ||
    fail "faults: edits put back were printed as JSON, or kept (exit $code): $(cat "$work/out")"
  (cd "$work/wrong" && TOOLGATE_FIX_FAULT=edit "${tg[@]}" fix --allow-no-vcs --broken-code) >/dev/null 2>&1 || code=$?
  checks=$((checks + 1))
  same_as_fixture "$work/wrong" && fail "faults: --broken-code did not keep the edits"
  # A bump whose check after fails puts the manifest and clippy.toml back
  # with the code.
  copy bump wrongbump
  checks=$((checks + 1))
  code=0
  (cd "$work/wrongbump" && TOOLGATE_FIX_FAULT=edit "${tg[@]}" bump --to 1.63 --allow-no-vcs) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 1 ] || ! grep -q "every file it wrote was put back as it was" "$work/err" ||
    ! diff -r -x Cargo.lock -x Cargo.toml "$fixtures/bump" "$work/wrongbump" >/dev/null ||
    ! grep -q '^rust-version = "1.56"$' "$work/wrongbump/Cargo.toml"; then
    fail "faults: a bump whose check fails exits $code, or kept an edit: $(cat "$work/err")"
  fi
  # Every package edited is checked, from the manifest the user named: a
  # member's, chosen with -p, though the root's builds without it.
  # (cargo's own lines differ between its versions, and come in the order
  # its jobs end.)
  copy members
  checks=$((checks + 1))
  code=0
  (cd "$work/members" && TOOLGATE_FIX_FAULT=edit "${tg[@]}" fix --allow-no-vcs -p members-b) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 1 ] || ! grep -q '^error: unexpected closing delimiter' "$work/err" ||
    ! grep -q '^error: `members-b` built before the fix and fails to build after it (as cargo says above), which is a fault of cargo-toolgate: every file it wrote was put back as it was$' "$work/err" ||
    ! diff -r "$fixtures/members" "$work/members" -x Cargo.toml -x Cargo.lock >/dev/null; then
    fail "faults: the member's broken fix exits $code, or was kept: $(cat "$work/err")"
  fi
  # The user's features are the check's: a module that only a feature
  # builds is checked with it.
  copy features
  checks=$((checks + 1))
  code=0
  (cd "$work/features" && TOOLGATE_FIX_FAULT=edit "${tg[@]}" fix --allow-no-vcs --features extra) >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" != 1 ] || ! grep -q '^error: unexpected closing delimiter' "$work/err" ||
    ! grep -q '^error: `features` built before the fix and fails to build after it' "$work/err" ||
    ! cmp -s "$fixtures/features/src/extra.rs" "$work/features/src/extra.rs"; then
    fail "faults: the fix that breaks the feature's module exits $code, or was kept: $(cat "$work/err")"
  fi
  unset CARGO_TARGET_DIR CARGO_TERM_QUIET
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
PATH=$work/stable/bin:$PATH config_suite cargo +stable
# `--run` with the toolchains rustup has here: stable and nightly; the
# package's rust-version is none of rustup's (1.63 is Debian's), so missing.
copy bump run
checks=$((checks + 1))
code=0
(cd "$work/run" && CARGO_TARGET_DIR=$work/target-run CARGO_TERM_QUIET=true PATH=$work/stable/bin:$PATH \
  cargo +stable toolgate matrix --up-to 1.95 --run) >"$work/out" 2>"$work/err" || code=$?
[ "$code" = 1 ] && grep -qx '  1.56: missing (`rustup toolchain install 1.56` installs it)' "$work/out" &&
  grep -qx '  stable: ok' "$work/out" && grep -qx '  nightly: ok' "$work/out" ||
  fail "matrix --run exits $code: $(cat "$work/out" "$work/err")"

toolchain=faults
CXXFLAGS=-DTOOLGATE_CLI_FAULTS install faults cargo +stable
PATH=$work/faults/bin:$PATH fault_suite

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
