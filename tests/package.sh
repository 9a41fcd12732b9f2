#!/usr/bin/env bash
# The crate as users get it: `cargo package` makes the .crate file that a
# registry would serve, and a fresh crate that depends on what that file holds
# (nothing of this repository beside it) builds and runs its gates, with
# stable and with the oldest compiler supported. A source that the package
# leaves out, or a build step that reaches outside the package, fails here
# rather than for the first user.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/target/package-check"
rm -rf "$work"
mkdir -p "$work/unpacked" "$work/user/src"

# --allow-dirty: what is checked is the set of files, which uncommitted work
# changes as commits do.
cargo +stable package --offline --allow-dirty --no-verify \
  --target-dir "$work/target" >"$work/package.log" 2>&1 || {
  cat "$work/package.log"
  echo "error: cargo package failed" >&2
  exit 1
}
crate=$(ls "$work"/target/package/toolgate-*.crate)
tar -xzf "$crate" -C "$work/unpacked"
package=$(ls -d "$work"/unpacked/toolgate-*)

# What the package must not carry: the repository's tests, tools and builds.
stray=$(cd "$package" && { find . -type f | grep -E '^\./(tests|fuzz|bench|native|cli|target|scripts)/' || true; })
if [ -n "$stray" ]; then
  printf 'error: the package holds files users do not need:\n%s\n' "$stray" >&2
  exit 1
fi

cat >"$work/user/Cargo.toml" <<EOF
[package]
name = "user"
version = "0.1.0"
edition = "2021"

[dependencies]
toolgate = { path = "$package" }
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

# build_and_run LABEL CARGO...: builds and runs the user crate with that cargo
# (a command and its first words).
build_and_run() {
  local label=$1 got
  shift
  # Debian's cargo cannot read the lock file a newer cargo writes.
  rm -f "$work/user/Cargo.lock"
  if ! got=$(cd "$work/user" && CARGO_TARGET_DIR="$work/user-$label" \
    "$@" run --quiet --offline 2>&1); then
    printf '%s\n' "$got"
    echo "error: a crate using the packaged toolgate failed with $label" >&2
    exit 1
  fi
  [ "$got" = ok ] || {
    printf '%s\n' "$got"
    echo "error: with $label, the packaged toolgate printed more than ok" >&2
    exit 1
  }
  echo "package: a fresh crate builds and runs with the packaged toolgate on $label"
}

build_and_run stable cargo +stable
if [ ! -x /usr/bin/cargo ] || [ ! -x /usr/bin/rustc ]; then
  echo "error: Debian's rustc and cargo 1.63 are not installed (apt-get install rustc cargo)" >&2
  exit 1
fi
build_and_run debian-1.63 env RUSTC=/usr/bin/rustc /usr/bin/cargo
echo "package: $(cd "$package" && find . -type f | wc -l) files in $(basename "$crate")"
