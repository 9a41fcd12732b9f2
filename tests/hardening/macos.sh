#!/usr/bin/env bash
# The library as the build makes it on a macOS host: build.rs itself runs, in
# the environment cargo gives a build script for aarch64-apple-darwin and for
# x86_64-apple-darwin, with clang behind a compiler-cache wrapper, and must
# compile with the GNU-like flags, pass its own check that the objects are
# Mach-O for the host's processor, and name them to rustc's linker; the
# objects must define the entry point and need only C library functions and
# the version, `_toolgate_version` as Mach-O spells it, by both symbol checks. There is no Mac and no macOS SDK here: the C headers
# are declaration-only stand-ins (c-include/) and nothing is linked or run,
# so this shows that the library compiles for macOS without a C++ runtime,
# not that toolgate works on macOS.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/hardening-macos"
rm -rf "$work"
mkdir -p "$work/bin"
. "$here/symbols.sh"

. "$root/tests/tools.sh"
clang=$(find_tool clang clang++-14 clang++)
nm=$(find_tool llvm-14 llvm-nm-14 llvm-nm)
rustc=$(rustup which rustc --toolchain stable)

"$rustc" --edition=2021 -o "$work/build-script" "$root/build.rs"

# A compiler cache for CXX's first word, which logs its command line.
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "$@"\n' "$work/ccache.log" >"$work/bin/ccache"
chmod +x "$work/bin/ccache"
fail=0

# run_build HOST CLANG_TARGET CPU JOBS: one run of the build script for HOST,
# with clang for CLANG_TARGET, on JOBS jobs (one unit, or two); the objects
# must be Mach-O for CPU (the header's CPU type, as od prints its bytes).
run_build() {
  local host=$1 target=$2 cpu=$3 jobs=$4 out="$work/out-$1" line flag links objects object
  local failed=$fail
  fail=0
  mkdir -p "$out"
  : >"$work/ccache.log"
  if ! env -i PATH="$work/bin:$PATH" HOME="$HOME" \
    CARGO_MANIFEST_DIR="$root" OUT_DIR="$out" HOST="$host" TARGET="$host" NUM_JOBS="$jobs" \
    CARGO_CFG_TARGET_OS=macos CARGO_CFG_TARGET_VENDOR=apple RUSTC="$rustc" \
    CXX="$work/bin/ccache $clang" \
    "CXXFLAGS_$host=--target=$target -nostdinc -isystem $here/c-include" \
    "$work/build-script" >"$work/$host.stdout" 2>"$work/$host.stderr"; then
    cat "$work/$host.stderr"
    echo "FAIL [$host]: the build script failed"
    fail=1
    return
  fi
  # Every unit alike, and none with the version, which reaches the library
  # at link time from the macro crate.
  while read -r line; do
    expect_given "$host" "$line" "$clang" -std=c++17 -fvisibility=hidden -fno-exceptions -fno-rtti \
      -nostdinc++ -O0 -fPIC -c "--target=$target" || fail=1
    expect_no_version "$host" "$line" -D || fail=1
  done <"$work/ccache.log"
  if [ "$(wc -l <"$work/ccache.log")" != "$jobs" ]; then
    cat "$work/ccache.log"
    echo "FAIL [$host]: not $jobs compile(s)"
    fail=1
  fi
  links=$(grep '^cargo:rustc-link' "$work/$host.stdout")
  mapfile -t objects < <(sed -n 's/^cargo:rustc-link-arg=//p' <<<"$links")
  if [ "${#objects[@]}" != "$jobs" ] || grep -qv '^cargo:rustc-link-arg=' <<<"$links"; then
    printf '%s\n' "$links"
    echo "FAIL [$host]: the build script does not link its $jobs object(s) alone"
    fail=1
    return
  fi
  for object in "${objects[@]}"; do
    if [ "$(od -An -tx1 -N8 "$object" | tr -d ' \n')" != "cffaedfe$cpu" ]; then
      od -An -tx1 -N8 "$object"
      echo "FAIL [$host]: $object is not a 64-bit Mach-O object for the host"
      fail=1
    fi
  done
  check_c_only "$host" "$nm" toolgate_expand "${objects[@]}" || fail=1
  if ! cmake -DNM="$nm" "-DOBJECTS=$(IFS=';' && echo "${objects[*]}")" \
    -P "$root/tests/cpp/no_cxx_runtime.cmake"; then
    echo "FAIL [$host]: no_cxx_runtime.cmake finds the C++ runtime"
    fail=1
  fi
  [ "$fail" = 0 ] && echo "ok   [$host]: clang for $target, $jobs Mach-O object(s) linked as they are"
  [ "$failed" = 0 ] || fail=1
}

run_build aarch64-apple-darwin arm64-apple-macos11 0c000001 2
run_build x86_64-apple-darwin x86_64-apple-macos10.12 07000001 1
exit "$fail"
