#!/usr/bin/env bash
# Users who cross-compile: a crate that depends on toolgate, built with
# Debian's rustc and cargo 1.63 for another target and run there under
# emulation, through cargo's own runner and linker settings. CXX names the
# target's cross compiler, as users name it for their own C++; toolgate is
# built for the host, so HOST_CXX or CXX_<host triple> names the host's
# compiler. The gates are read back from what the program prints. With CXX
# alone, the build must stop with toolgate's message, not a linker crash.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/platforms/cross"
mkdir -p "$work/client/src"
cargo=/usr/bin/cargo
rustc=/usr/bin/rustc
fail=0

. "$root/tests/tools.sh"
need cargo "$cargo"
need rustc "$rustc"
need g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++
need g++-aarch64-linux-gnu aarch64-linux-gnu-g++
need qemu-user qemu-aarch64
need wine wine
need libstd-rust-dev-windows /usr/lib/rustlib/x86_64-pc-windows-gnu/lib
need libstd-rust-dev:arm64 /usr/lib/rustlib/aarch64-unknown-linux-gnu/lib
host=$("$rustc" -vV | sed -n 's/^host: //p')

printf '%s\n' '[package]' 'name = "client"' 'version = "0.1.0"' 'edition = "2021"' \
  'publish = false' '' '[dependencies]' "toolgate = { path = \"$root\" }" '' '[workspace]' \
  >"$work/client/Cargo.toml"
cat >"$work/client/src/main.rs" <<'RUST'
#[toolgate::since(1.63)]
fn since_1_63() -> &'static str {
    "kept"
}

#[toolgate::before(1.63)]
fn since_1_63() -> &'static str {
    "wrong"
}

#[toolgate::since(1.64)]
fn since_1_64() -> &'static str {
    "wrong"
}

#[toolgate::before(1.64)]
fn since_1_64() -> &'static str {
    "dropped"
}

#[toolgate::attr(since(1.61), const)]
fn answer() -> u32 {
    42
}

const ANSWER: u32 = answer();

fn main() {
    println!("on {} {}", std::env::consts::ARCH, std::env::consts::OS);
    println!("since(1.63) {}", since_1_63());
    println!("since(1.64) {}", since_1_64());
    println!("const answer {}", ANSWER);
    println!("stable(1.63) {}", toolgate::cfg!(stable(1.63)));
    println!("nightly {}", toolgate::cfg!(nightly));
}
RUST

# What the program prints on ARCH and OS, built by Debian's rustc 1.63.
expected() {
  printf '%s\n' "on $1 $2" "since(1.63) kept" "since(1.64) dropped" "const answer 42" \
    "stable(1.63) true" "nightly false"
}

# cargo_for LABEL TARGET COMMAND VAR=VALUE...: cargo COMMAND for TARGET with
# only the settings given among the compilers' names.
cargo_for() {
  local label=$1 target=$2 command=$3
  shift 3
  # Debian's cargo cannot read the lock file a newer cargo writes.
  rm -f "$work/client/Cargo.lock"
  (cd "$work/client" && env -u CXX -u HOST_CXX -u "CXX_$host" -u "CXX_${host//-/_}" \
    RUSTC="$rustc" CARGO_TARGET_DIR="$work/target-$label" "$@" \
    "$cargo" "$command" --quiet --offline --target "$target" 2>&1)
}

# run LABEL TARGET ARCH OS VAR=VALUE...: builds the client for TARGET, runs
# it through the target's runner, and checks what it printed.
run() {
  local label=$1 target=$2 arch=$3 os=$4 got
  shift 4
  if ! got=$(cargo_for "$label" "$target" run "$@"); then
    printf '%s\n' "$got"
    echo "FAIL [$label]: the client did not build or run for $target"
    fail=1
    return
  fi
  if [ "$got" != "$(expected "$arch" "$os")" ]; then
    printf 'got:\n%s\nexpected:\n%s\n' "$got" "$(expected "$arch" "$os")"
    echo "FAIL [$label]: wrong gates on $target"
    fail=1
    return
  fi
  echo "ok   [$label]: built for $target; under emulation it prints the gates of 1.63"
}

# The mingw runtime's DLL folder, for wine; the program itself needs none.
dlls=$(dirname "$(x86_64-w64-mingw32-g++ -print-file-name=libstdc++-6.dll)")
wine_runner="$here/wine.sh $work/wine $dlls"
windows=(CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER=x86_64-w64-mingw32-gcc
  "CARGO_TARGET_X86_64_PC_WINDOWS_GNU_RUNNER=$wine_runner" CXX=x86_64-w64-mingw32-g++)
arm=(CARGO_TARGET_AARCH64_UNKNOWN_LINUX_GNU_LINKER=aarch64-linux-gnu-gcc
  "CARGO_TARGET_AARCH64_UNKNOWN_LINUX_GNU_RUNNER=qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib"
  CXX=aarch64-linux-gnu-g++)

if [ ! -f "$work/wine/system.reg" ]; then
  rm -rf "$work/wine"
  $wine_runner wineboot --init >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log"
    echo "error: wine could not make its prefix" >&2
    exit 1
  }
fi
run windows-host-cxx x86_64-pc-windows-gnu x86_64 windows "${windows[@]}" HOST_CXX=g++
run aarch64-triple-cxx aarch64-unknown-linux-gnu aarch64 linux "${arm[@]}" "CXX_$host=clang++"

# CXX alone: the host's library would come out for the target.
if out=$(cargo_for windows-cxx-only x86_64-pc-windows-gnu build "${windows[@]}"); then
  echo "FAIL [windows-cxx-only]: the build passed with the target's compiler for the host"
  fail=1
elif ! grep -qF "the C++ compiler \`x86_64-w64-mingw32-g++\` (named by CXX) makes code for another platform" <<<"$out" ||
  ! grep -qF "in HOST_CXX or CXX_$host" <<<"$out"; then
  printf '%s\n' "$out"
  echo "FAIL [windows-cxx-only]: the build did not stop with toolgate's message"
  fail=1
else
  echo "ok   [windows-cxx-only]: stops with toolgate's message, which names CXX and HOST_CXX"
fi
# Wine's server lingers after its last program; this prefix's only.
WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
exit "$fail"
