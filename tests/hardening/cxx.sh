#!/usr/bin/env bash
# The C++ compiler that the build picks: CXX when set, else the first of c++,
# g++ and clang++ on PATH; none at all is a build error that says what to do.
# Each case builds the fixture crate from clean in a PATH that holds only what
# that case allows, and reads back which compiler made the objects.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/hardening-cxx"
rm -rf "$work"
mkdir -p "$work"
sysroot=$(rustup run stable rustc --print sysroot)
fail=0

# A bin directory with the Rust toolchain, the linker's tools and `extra`.
bin_with() {
  local dir="$work/bin-$1"
  shift
  mkdir -p "$dir"
  ln -sf "$sysroot/bin/cargo" "$sysroot/bin/rustc" "$dir/"
  local tool
  for tool in cc gcc as ld ld.bfd ar readelf "$@"; do
    ln -sf "$(command -v "$tool")" "$dir/$tool"
  done
  echo "$dir"
}

# Builds the fixture; prints the build's output; returns its status.
build() {
  local name=$1 path=$2
  shift 2
  rm -f "$here/fixture/Cargo.lock"
  (cd "$here/fixture" && env -u CXX PATH="$path" CARGO_TARGET_DIR="$work/target-$name" "$@" \
    cargo build --quiet 2>&1)
}

# Which compiler made the C++ objects: GCC and clang both sign .comment.
made_by() {
  local archive
  archive=$(find "$work/target-$1" -name libtoolgate_cpp.a | head -n 1)
  readelf -p .comment "$archive" 2>/dev/null | grep -o -m1 -E 'clang version|GCC:' || true
}

expect_built() {
  local name=$1 path=$2 want=$3 out got
  shift 3
  if ! out=$(build "$name" "$path" "$@"); then
    printf '%s\n' "$out"
    echo "FAIL [$name]: the build failed"
    fail=1
    return
  fi
  got=$(made_by "$name")
  if [ "$got" != "$want" ]; then
    echo "FAIL [$name]: objects made by '$got', expected '$want'"
    fail=1
    return
  fi
  echo "ok   [$name]: built with $want"
}

expect_error() {
  local name=$1 path=$2 want=$3 out
  shift 3
  if out=$(build "$name" "$path" "$@"); then
    echo "FAIL [$name]: the build passed"
    fail=1
    return
  fi
  if ! grep -qF "$want" <<<"$out" || grep -q 'panicked' <<<"$out"; then
    printf '%s\n' "$out"
    echo "FAIL [$name]: expected a build error saying: $want"
    fail=1
    return
  fi
  echo "ok   [$name]: build error: $want"
}

expect_built cxx-clang "$(bin_with clang clang++)" "clang version" CXX=clang++
expect_built cxx-gxx "$(bin_with gxx g++ clang++)" "GCC:" CXX=g++
expect_built path-gxx "$(bin_with gxx-only g++)" "GCC:"
expect_built path-clang "$(bin_with clang-only clang++)" "clang version"
expect_error cxx-missing "$(bin_with none)" "no-such-c++" CXX=no-such-c++
expect_error none "$(bin_with none)" "C++17 compiler"
exit "$fail"
