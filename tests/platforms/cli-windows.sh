#!/usr/bin/env bash
# `cargo toolgate` on Windows: cross-built for x86_64-pc-windows-gnu with
# Debian's rustc and cargo 1.63, its C++ by the target's default compiler
# (mingw-w64's POSIX-threads g++, which nothing names), and run under wine
# on the fixture packages of tests/cli as cargo runs a subcommand. What it
# prints is what tests/cli/expected/ holds for Linux, and the fix leaves the
# very bytes of the fixture's .fixed twins, a CRLF file and a BOM among them.
#
# Under wine the tool cannot start Linux's cargo or rustc, so it gets small
# stand-ins built for Windows from windows/: cargo's `metadata` answered with
# what Linux's cargo said of the package, its paths made Windows ones
# (Z:\…), `check` passing; and a nightly rustc whose sysroot holds its
# manifest. No git: the fix runs with --allow-no-vcs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/platforms/cli-windows"
target=x86_64-pc-windows-gnu
cargo=/usr/bin/cargo
rustc=/usr/bin/rustc
fail=0

. "$root/tests/tools.sh"
need cargo "$cargo"
need rustc "$rustc"
need g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++-posix
need wine wine
need libstd-rust-dev-windows /usr/lib/rustlib/$target/lib
need python3 python3

failed() {
  echo "FAIL $*"
  fail=1
}
ok() { echo "ok   $*"; }

# The tool as its users would cross-build it, with nothing naming a C++
# compiler: the default must be the target's. Debian's cargo cannot read the
# lock file a newer cargo writes, and the tool locks no dependency.
rm -f "$root/cli/Cargo.lock"
(cd "$root/cli" && env -u CXX -u CXXFLAGS -u AR -u TARGET_CXX -u "CXX_$target" \
  -u "CXX_${target//-/_}" RUSTC="$rustc" CARGO_TARGET_DIR="$work/target" \
  CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER=x86_64-w64-mingw32-gcc-posix \
  "$cargo" build --quiet --release --offline --target "$target")
rm -f "$root/cli/Cargo.lock"
exe="$work/target/$target/release/cargo-toolgate.exe"

# Nothing beyond what every Windows has: mingw's runtime is linked in.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
if grep -Eiq 'libstdc|libgcc|winpthread' <<<"$dlls"; then
  failed "[dlls]: the .exe needs mingw's DLLs: $dlls"
else
  ok "[dlls]: the .exe needs only the system's DLLs: $dlls"
fi

bin="$work/bin"
mkdir -p "$bin/sysroot/lib/rustlib"
for standin in cargo rustc; do
  "$rustc" --edition 2021 --target "$target" -C linker=x86_64-w64-mingw32-gcc-posix \
    -C opt-level=1 -o "$bin/$standin.exe" "$here/windows/$standin.rs"
done
printf 'date = "2026-05-20"\n[pkg.rustc]\nversion = "1.97.0-nightly (e50aa6fba 2026-05-19)"\n' \
  >"$bin/sysroot/lib/rustlib/multirust-channel-manifest.toml"

# A Unix path as wine shows it to Windows programs.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# package FIXTURE [NAME]: a fresh copy of tests/cli's FIXTURE at $work/NAME,
# with toolgate found from there and the description of it that Linux's
# cargo gives, made Windows', for the stand-in cargo to answer with.
package() {
  local name=${2:-$1}
  rm -rf "${work:?}/$name"
  cp -R "$root/tests/cli/fixtures/$1" "$work/$name"
  sed -i "s|path = \"../../../..\"|path = \"$root\"|" "$work/$name/Cargo.toml"
  "$cargo" metadata --quiet --offline --format-version 1 --no-deps \
    --manifest-path "$work/$name/Cargo.toml" | python3 -c '
import json, sys
root = sys.argv[1]
def windows(value):
    if isinstance(value, dict):
        return {k: windows(v) for k, v in value.items()}
    if isinstance(value, list):
        return [windows(v) for v in value]
    if isinstance(value, str) and (value == root or value.startswith(root + "/")):
        return "Z:" + value.replace("/", "\\")
    return value
json.dump(windows(json.load(sys.stdin)), sys.stdout)
' "$root" >"$work/$name/metadata.json"
  rm -f "$work/$name/Cargo.lock"
}

if [ ! -f "$work/wine/system.reg" ]; then
  rm -rf "$work/wine"
  "$here/wine.sh" "$work/wine" "" wineboot --init >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log"
    echo "error: wine could not make its prefix" >&2
    exit 1
  }
fi

# tool DIR ARG...: the tool run as cargo runs it, `cargo-toolgate toolgate
# ARG...`, from DIR, with the stand-in cargo; sets $code, $out and $err.
tool() {
  local dir=$1
  shift
  code=0
  (cd "$dir" && CARGO="$(windows_path "$bin/cargo.exe")" \
    "$here/wine.sh" "$work/wine" "" "$exe" toolgate "$@") >"$work/out" 2>"$work/err" || code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

# as_expected LABEL NAME: the last run printed what tests/cli/expected/NAME
# holds for Linux, byte for byte (no line end made CRLF on the way).
as_expected() {
  local label=$1 name=$2
  { echo "exit $code" && echo "--- stdout" && cat "$work/out" && echo "--- stderr" &&
    cat "$work/err"; } >"$work/got"
  if cmp -s "$root/tests/cli/expected/$name" "$work/got"; then
    ok "[$label]: as on Linux (expected/$name)"
  else
    diff -u "$root/tests/cli/expected/$name" "$work/got" | head -40 || true
    failed "[$label]: differs from expected/$name"
  fi
}

tool "$work" eval 'since(1.70)' --version 1.70.0
[ "$code/$out" = "0/true" ] && ok "[eval]: since(1.70) on 1.70.0 is true" ||
  failed "[eval]: since(1.70) on 1.70.0 exits $code printing '$out' $err"
tool "$work" eval 'all(nightly, since(2026-05-21))' --version '1.97.0-nightly (2026-05-20)'
[ "$code/$out" = "1/false" ] && ok "[eval]: a nightly's date is read from --version" ||
  failed "[eval]: since(2026-05-21) on nightly 2026-05-20 exits $code printing '$out' $err"
tool "$work" eval 'nightly(2026-05-20)' --rustc "$(windows_path "$bin/rustc.exe")"
[ "$code/$out" = "0/true" ] && ok "[eval --rustc]: the stand-in nightly is read" ||
  failed "[eval --rustc]: exits $code printing '$out' $err"

# The probe runs a Windows compiler and finds its manifest by a Windows path.
tool "$work" version --rustc "$(windows_path "$bin/rustc.exe")"
manifest=$(windows_path "$bin/sysroot/lib/rustlib/multirust-channel-manifest.toml")
want="1.97.0-nightly (2026-05-20)
    compiler: $(windows_path "$bin/rustc.exe") -vV
    rustc:    $(windows_path "$bin/rustc.exe"), from \`--rustc\`
    release:  1.97.0-nightly, from its \`release:\` line
    date:     2026-05-20, from the toolchain's manifest $manifest"
if [ "$code" = 0 ] && [ "$out" = "$want" ]; then
  ok "[version --rustc]: the date from the manifest at $manifest"
else
  printf 'got (exit %s):\n%s\n%s\nexpected:\n%s\n' "$code" "$out" "$err" "$want"
  failed "[version --rustc]: wrong reading"
fi

# Outside any package (a folder with no Cargo.toml above it), by its
# Windows name.
empty=$(mktemp -d)
tool "$empty" audit
want="error: could not find \`Cargo.toml\` in \`$(windows_path "$empty")\` or any parent directory"
[ "$code" = 2 ] && [ "$err" = "$want" ] && ok "[audit, no package]: $err" ||
  failed "[audit, no package]: exits $code printing '$err', expected '$want'"
rmdir "$empty"

package basic
tool "$work/basic" audit
as_expected audit audit-basic
tool "$work/basic" audit --message-format json
# cargo's messages name the package and its files as this cargo has them:
# the ids and `doc` as tests/cli writes them alike, and the Windows paths of
# the copy as the repository's fixture.
win_basic=$(windows_path "$work/basic" | sed 's/\\/\\\\\\\\/g')
ids_alike <"$work/out" | sed -e "s#$win_basic#<repo>/tests/cli/fixtures/basic#g" >"$work/out.alike"
python3 - "$work/out.alike" "$work/out" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
text = re.sub(r'"(manifest_path|src_path)":"(<repo>[^"]*)"',
              lambda m: '"%s":"%s"' % (m.group(1), m.group(2).replace("\\\\", "/")), text)
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY
as_expected "audit --message-format json" audit-basic-json

package ui
tool "$work/ui" fix --dry-run
as_expected "fix --dry-run" fix-dry-run
diff -r "$root/tests/cli/fixtures/ui/src" "$work/ui/src" >/dev/null &&
  ok "[fix --dry-run]: changed no file" || failed "[fix --dry-run]: changed files"
rm -f "$bin/cargo.log"
tool "$work/ui" fix --allow-no-vcs
as_expected "fix --allow-no-vcs" fix
bad=
for f in "$work/ui/src/"*.fixed; do
  cmp -s "$f" "${f%.fixed}.rs" || bad="$bad ${f##*/}"
done
grep -q $'\r$' "$work/ui/src/crlf.rs" || bad="$bad crlf.rs-lost-its-CRLF"
[ -z "$bad" ] && [ -z "$(find "$work/ui" -name '.*.toolgate-*')" ] &&
  ok "[fix --allow-no-vcs]: every file is its .fixed twin, CRLF and BOM kept, no temporary left" ||
  failed "[fix --allow-no-vcs]: files differ from their .fixed twins:$bad"
# cargo check before the fix and after it, of the package by name, from its
# Windows path.
checks=$(grep -c "^check --all-targets --manifest-path $(windows_path "$work/ui/Cargo.toml" | sed 's/\\/\\\\/g') -p fix-ui --color never\$" "$bin/cargo.log" || true)
[ "$checks" = 2 ] && ok "[fix --allow-no-vcs]: checked the package before and after" ||
  failed "[fix --allow-no-vcs]: ran cargo check $checks times: $(cat "$bin/cargo.log")"

# A file that may not be written (which wine shows Windows as read-only) is
# left whole; the others are fixed.
package ui readonly
chmod a-w "$work/readonly/src/items.rs"
tool "$work/readonly" fix --allow-no-vcs
as_expected "fix, a read-only file" fix-read-only
cmp -s "$root/tests/cli/fixtures/ui/src/items.rs" "$work/readonly/src/items.rs" &&
  cmp -s "$root/tests/cli/fixtures/ui/src/attrs.fixed" "$work/readonly/src/attrs.rs" &&
  ok "[fix, a read-only file]: left whole, the others fixed" ||
  failed "[fix, a read-only file]: changed, or the others not fixed"
chmod u+w "$work/readonly/src/items.rs"

# A file with another name (which wine shows Windows as a second link) is
# left whole, never detached from it; the others are fixed.
package ui linked
ln "$work/linked/src/items.rs" "$work/linked-items.rs"
tool "$work/linked" fix --allow-no-vcs
as_expected "fix, a hard-linked file" fix-hard-link
[ "$work/linked/src/items.rs" -ef "$work/linked-items.rs" ] &&
  cmp -s "$root/tests/cli/fixtures/ui/src/items.rs" "$work/linked/src/items.rs" &&
  ok "[fix, a hard-linked file]: left whole and linked, the others fixed" ||
  failed "[fix, a hard-linked file]: detached or changed"
rm -f "$work/linked-items.rs"

# Wine's server lingers after its last program; this prefix's only.
WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
exit "$fail"
