#!/usr/bin/env bash
# The three crates as a registry would serve them, before a release. `cargo
# package` makes each .crate file with cargo's verifying build (the package
# built alone, from what it holds), in the order of publishing: toolgate-bridge
# first, since toolgate's verifying build takes it from the registry, as it
# will on crates.io. Each package must hold exactly the repository's files
# that its build and its registry page need, byte for byte: what a package
# shares with another reaches it through links to the repository's one copy,
# and a copy of its own would fail here. `cargo publish --dry-run` then runs
# for each against a local index. A directory source made from the .crate
# files stands in for the registry: a fresh crate that depends on `toolgate =
# "0.1"` builds and runs its gates with toolgate and its bridge from there,
# and `cargo install cargo-toolgate` installs a tool that answers, with stable
# and with the oldest compiler supported. Offline throughout.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/target/package-check"
rm -rf "$work"
mkdir -p "$work/registry" "$work/home" "$work/user/src"

die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}
if [ ! -x /usr/bin/cargo ] || [ ! -x /usr/bin/rustc ]; then
  die "Debian's rustc and cargo 1.63 are not installed (apt-get install rustc cargo)"
fi
# Debian's cargo cannot read the lock file a newer cargo writes.
debian_cargo() {
  rm -f Cargo.lock
  RUSTC=/usr/bin/rustc /usr/bin/cargo "$@"
}

# quietly LOG COMMAND...: COMMAND, whose output is shown only if it fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log"
    die "failed: $*"
  }
}

# What git knows under the folder DIR (tracked or new, not ignored), a link
# to a folder standing for what git knows in the folder it leads to;
# dotfiles aside.
known_files() {
  local dir=$1 file
  (cd "$dir" && git ls-files --cached --others --exclude-standard) | while read -r file; do
    case $file in .* | */.*) continue ;; esac
    if [ -L "$dir/$file" ] && [ -d "$dir/$file" ]; then
      known_files "$(cd "$dir/$file" && pwd -P)" | sed "s|^|$file/|"
    else
      printf '%s\n' "$file"
    fi
  done
}

# check_contents NAME DIR PACKAGE WANT: the unpacked PACKAGE of the crate in
# DIR holds the files listed in WANT and no others, beside those cargo writes
# and the registry's checksums, each the same bytes as the repository's
# (through DIR's links).
check_contents() {
  local name=$1 dir=$2 package=$3 want=$4 file
  (cd "$package" && find . -type f | sed 's|^\./||') |
    grep -Ev '^(Cargo\.toml|Cargo\.lock|\.cargo_vcs_info\.json|\.cargo-checksum\.json)$' |
    sed 's|^Cargo\.toml\.orig$|Cargo.toml|' | sort >"$work/$name.got"
  sort -u "$want" >"$work/$name.want"
  if ! diff "$work/$name.want" "$work/$name.got" >"$work/$name.diff"; then
    sed -n 's/^< /  missing: /p; s/^> /  not wanted: /p' "$work/$name.diff" >&2
    die "the package of $name does not hold what it should (include in $dir/Cargo.toml)"
  fi
  while read -r file; do
    local packaged=$package/$file
    [ "$file" = Cargo.toml ] && packaged=$package/Cargo.toml.orig
    cmp -s "$packaged" "$dir/$file" || die "$file in the package of $name differs from $dir/$file"
  done <"$work/$name.want"
  echo "package: $name holds $(wc -l <"$work/$name.want") files, each the repository's own"
}

# check_links NAME PACKAGE: every relative link of PACKAGE's README leads
# to a file in the package, so that none is broken on the registry's page.
check_links() {
  local name=$1 package=$2 link broken=
  while read -r link; do
    case $link in http://* | https://* | '#'*) continue ;; esac
    [ -f "$package/${link%%#*}" ] || broken="$broken $link"
  done < <(grep -oE '\]\([^)]+\)' "$package/README.md" | sed 's/^](//; s/)$//')
  [ -z "$broken" ] || die "the README of $name links to what its package does not hold:$broken"
}

# The shared sources are links, never copies: one source of truth.
for link in cli/core:../src/core cli/native:../native cli/build:../build \
  cli/src/layout.rs:../../bridge/src/layout.rs; do
  [ "$(readlink "$root/${link%%:*}")" = "${link#*:}" ] ||
    die "${link%%:*} must be a symbolic link to ${link#*:}"
done
for dir in cli bridge; do
  for file in CHANGELOG.md LICENSE-MIT LICENSE-APACHE; do
    [ "$(readlink "$root/$dir/$file")" = "../$file" ] ||
      die "$dir/$file must be a symbolic link to ../$file"
  done
done

# One version for all three, with its section in the changelog; toolgate
# asks for exactly its bridge's.
version() { sed -n 's/^version = "\(.*\)"$/\1/p' "$1" | head -n 1; }
version=$(version "$root/Cargo.toml")
for dir in cli bridge; do
  [ "$(version "$root/$dir/Cargo.toml")" = "$version" ] ||
    die "$dir/Cargo.toml's version is not toolgate's $version: they are released together"
done
grep -qxF "toolgate-bridge = { version = \"=$version\", path = \"bridge\" }" "$root/Cargo.toml" ||
  die "Cargo.toml must depend on toolgate-bridge = \"=$version\", its own version, at path bridge"
grep -q "^## \[$version\]" "$root/CHANGELOG.md" || die "CHANGELOG.md has no section for $version"

# The registry: a directory source of the packages, which crates-io is
# replaced with in a cargo home of our own, so that nothing is fetched. Each
# package joins it as it is made, for the packages made after it.
cat >"$work/home/config.toml" <<EOF
[source.crates-io]
replace-with = "packaged"

[source.packaged]
directory = "$work/registry"
EOF
export CARGO_HOME=$work/home

# add_to_registry NAME: the package NAME-$version, unpacked into the
# registry with the checksums that a directory source lists.
add_to_registry() {
  local crate=$work/target/package/$1-$version.crate
  tar -xzf "$crate" -C "$work/registry"
  python3 - "$work/registry/$1-$version" "$crate" <<'EOF'
import hashlib, json, os, sys
package, crate = sys.argv[1:]
def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()
files = {}
for folder, _, names in os.walk(package):
    for name in names:
        path = os.path.join(folder, name)
        files[os.path.relpath(path, package)] = sha256(path)
with open(os.path.join(package, ".cargo-checksum.json"), "w") as f:
    json.dump({"files": files, "package": sha256(crate)}, f)
EOF
}

# --allow-dirty: what is checked is the set of files, which uncommitted work
# changes as commits do. Cargo's verifying build runs for each.
for crate in toolgate-bridge:bridge toolgate:. cargo-toolgate:cli; do
  (cd "$root/${crate#*:}" && quietly "$work/package-${crate%%:*}.log" \
    cargo +stable package --offline --allow-dirty --target-dir "$work/target")
  add_to_registry "${crate%%:*}"
done
echo "package: the three crates packaged, each built from its package alone," \
  "toolgate with its bridge from the registry"

# Debian's cargo packages the same files: the links carry with it too. Of
# what cargo writes itself, Cargo.lock differs: 1.63 writes it only for a
# package with a binary or an example, which the bridge has not.
for dir in "$root/bridge" "$root" "$root/cli"; do
  (cd "$dir" && cargo +stable package --list --offline --allow-dirty 2>/dev/null |
    grep -Ev '^(\.cargo_vcs_info\.json|Cargo\.lock)$' >"$work/list-stable")
  (cd "$dir" && CARGO_TARGET_DIR="$work/target-debian" debian_cargo package --list --offline \
    --allow-dirty 2>/dev/null | grep -Ev '^(\.cargo_vcs_info\.json|Cargo\.lock)$' >"$work/list-debian")
  rm -f "$dir/Cargo.lock"
  diff "$work/list-stable" "$work/list-debian" >&2 ||
    die "Debian's cargo packages other files than stable's in $dir"
done

toolgate=$work/registry/toolgate-$version
bridge=$work/registry/toolgate-bridge-$version
cli=$work/registry/cargo-toolgate-$version

{
  printf '%s\n' Cargo.toml build.rs README.md CHANGELOG.md LICENSE-MIT LICENSE-APACHE
  (cd "$root" && git ls-files --cached --others --exclude-standard src build)
} >"$work/toolgate.list"
check_contents toolgate "$root" "$toolgate" "$work/toolgate.list"
known_files "$root/bridge" >"$work/bridge.list"
check_contents toolgate-bridge "$root/bridge" "$bridge" "$work/bridge.list"
known_files "$root/cli" >"$work/cli.list"
check_contents cargo-toolgate "$root/cli" "$cli" "$work/cli.list"
check_links cargo-toolgate "$cli"
check_links toolgate "$toolgate"
check_links toolgate-bridge "$bridge"
# The bridge reaches users through toolgate's dependency alone, which names
# no path once packaged.
sed -n '/^\[dependencies\.toolgate-bridge\]$/,/^$/p' "$toolgate/Cargo.toml" >"$work/bridge-dependency"
grep -qxF "version = \"=$version\"" "$work/bridge-dependency" && ! grep -q '^path' "$work/bridge-dependency" ||
  die "the package of toolgate does not depend on toolgate-bridge =$version from the registry"

# Publishing reads the registry's index before its upload, which a dry run
# skips; crates.io's cannot be read offline, so a local index stands in.
mkdir "$work/index"
echo '{"dl": "file:///nowhere", "api": "file:///nowhere"}' >"$work/index/config.json"
git -C "$work/index" init --quiet
git -C "$work/index" add config.json
git -C "$work/index" -c user.name=toolgate -c user.email=toolgate@localhost \
  commit --quiet --message index
for dir in "$root/bridge" "$root" "$root/cli"; do
  (cd "$dir" && quietly "$work/publish.log" cargo +stable publish --dry-run --no-verify \
    --allow-dirty --index "file://$work/index" --target-dir "$work/target")
  grep -q 'aborting upload due to dry run' "$work/publish.log" || {
    cat "$work/publish.log"
    die "cargo publish --dry-run in $dir did not reach the upload"
  }
done
echo "package: cargo publish --dry-run of all three reaches the upload"

cat >"$work/user/Cargo.toml" <<EOF
[package]
name = "user"
version = "0.1.0"
edition = "2021"

[dependencies]
toolgate = "$version"
EOF
cat >"$work/user/src/main.rs" <<'EOF'
#[toolgate::since(1.34)]
fn modern() -> &'static str {
    "since"
}

#[toolgate::before(1.34)]
fn modern() -> &'static str {
    "before"
}

#[toolgate::attr(since(1.46), const)]
fn answer() -> u32 {
    42
}

#[toolgate::any(stable, beta, nightly)]
const CHANNEL_KNOWN: bool = true;

fn main() {
    assert_eq!(modern(), "since");
    assert!(CHANNEL_KNOWN);
    const ANSWER: u32 = answer();
    assert_eq!(ANSWER, 42);
    assert!(toolgate::cfg!(since(1.63)));
    assert!(!toolgate::cfg!(before(1.0)));
    println!("ok");
}
EOF

# expect WANT COMMAND...: COMMAND succeeds and prints WANT.
expect() {
  local want=$1 got
  shift
  got=$("$@" 2>&1) || {
    printf '%s\n' "$got"
    die "failed: $*"
  }
  [ "$got" = "$want" ] || {
    printf '%s\n' "$got"
    die "\`$*\` printed more or other than $want"
  }
}

# from_registry LABEL NEXT CARGO...: with that cargo (a command and its first
# words), the fresh crate builds and runs on the registry's toolgate, and the
# registry's cargo-toolgate installs and decides `since(NEXT)` (the release
# after the compiler's) false and `since(1.0)` true on that compiler.
from_registry() {
  local label=$1 next=$2
  shift 2
  (
    cd "$work/user"
    rm -f Cargo.lock
    export CARGO_TARGET_DIR=$work/user-$label
    expect ok "$@" run --quiet --offline
    grep -qxF 'name = "toolgate-bridge"' Cargo.lock || die "the fresh crate built without toolgate-bridge"
  )
  echo "package: a fresh crate builds and runs with the registry's toolgate on $label"
  quietly "$work/install-$label.log" env CARGO_TARGET_DIR="$work/install-$label" \
    "$@" install --offline --root "$work/tool-$label" cargo-toolgate
  (
    cd "$work/user"
    export PATH=$work/tool-$label/bin:$PATH
    expect true "$@" toolgate eval 'since(1.0)'
    ! "$@" toolgate eval "since($next)" >"$work/eval" || die "since($next) holds on $label"
    [ "$(cat "$work/eval")" = false ] || die "since($next) printed $(cat "$work/eval") on $label"
  )
  echo "package: cargo install cargo-toolgate from the registry works on $label, and the tool answers"
}

minor=$(rustc +stable -vV | sed -n 's/^release: 1\.\([0-9]*\)\..*/\1/p')
from_registry stable "1.$((minor + 1))" cargo +stable
from_registry debian-1.63 1.64 env RUSTC=/usr/bin/rustc /usr/bin/cargo
echo "package: $(find "$toolgate" -type f | wc -l) files in toolgate-$version.crate," \
  "$(find "$bridge" -type f | wc -l) in toolgate-bridge-$version.crate," \
  "$(find "$cli" -type f | wc -l) in cargo-toolgate-$version.crate"
