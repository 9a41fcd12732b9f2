#!/usr/bin/env bash
# Every test of toolgate: the C++ unit tests (g++, clang++, and clang++ under
# AddressSanitizer and UndefinedBehaviorSanitizer; cross-built for aarch64,
# s390x and Windows, run under qemu-user and wine), the crate's own tests, the
# end-to-end suites under every supported toolchain, rustup's stable and
# nightly clippy on gated code, crates cross-built by users, the failure
# paths of the bridge and the build, the release check (the three crates
# packaged, and installed from a registry made of the packages), the library
# compiled for MSVC and macOS, `cargo toolgate` (on Linux, and cross-built for
# Windows and run under wine), and a bounded fuzzing run. Fails on the first
# failure; a stage that cannot run fails too, it is never skipped.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n==== %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# What the tests need beyond a machine of this kind: Debian's rustc and cargo
# 1.63, the oldest compiler supported. Installed when we may, else a clear stop.
need_packages=()
[ -x /usr/bin/rustc ] && [ -x /usr/bin/cargo ] || need_packages+=(rustc cargo)
command -v cmake >/dev/null || need_packages+=(cmake)
command -v clang++ >/dev/null || need_packages+=(clang)
[ -f /usr/include/gtest/gtest.h ] || need_packages+=(libgtest-dev)
if [ ${#need_packages[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    step "installing ${need_packages[*]} (Debian)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${need_packages[@]}" >/dev/null
  else
    die "missing: ${need_packages[*]}; install them (apt-get install ${need_packages[*]}) and run again"
  fi
fi
for tool in g++ clang++ cmake ctest cargo rustup; do
  command -v "$tool" >/dev/null || die "$tool not found"
done
rustup run nightly rustc -V >/dev/null 2>&1 || die "rustup's nightly toolchain is not installed"

started=$SECONDS
declare -a summary=()
stage() {
  local name=$1
  shift
  step "$name"
  local t0=$SECONDS
  "$@"
  summary+=("$(printf '%-44s ok  %4ds' "$name" $((SECONDS - t0)))")
}

# together NAME COMMAND [NAME COMMAND]...: stages that share no files, run at
# once (COMMAND is split at spaces). Each one's output is shown when all have
# ended, in order; each is timed as `stage` times it; any failure fails.
together() {
  local names=() commands=() dir i failed=0 status took
  dir=$(mktemp -d)
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  step "side by side: ${names[*]}"
  for i in "${!names[@]}"; do
    (
      t0=$SECONDS
      status=0
      read -r -a command <<<"${commands[$i]}"
      "${command[@]}" >"$dir/$i.log" 2>&1 || status=$?
      echo "$status $((SECONDS - t0))" >"$dir/$i.status"
    ) &
  done
  wait
  for i in "${!names[@]}"; do
    step "${names[$i]}"
    cat "$dir/$i.log"
    read -r status took <"$dir/$i.status"
    if [ "$status" != 0 ]; then
      failed=1
      printf 'error: %s failed (%s)\n' "${names[$i]}" "$status" >&2
    else
      summary+=("$(printf '%-44s ok  %4ds  (side by side)' "${names[$i]}" "$took")")
    fi
  done
  rm -rf "$dir"
  [ "$failed" = 0 ] || exit 1
}

cpp_tests() {
  local compiler=$1 dir=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "C++ unit tests, g++" cpp_tests g++ target/cmake-gcc
stage "C++ unit tests, clang++" cpp_tests clang++ target/cmake-clang
stage "C++ unit tests, clang++ with ASan and UBSan" \
  cpp_tests clang++ target/cmake-asan -DTOOLGATE_SANITIZE=ON
stage "cargo test on every toolchain" bash tests/e2e/run.sh
stage "clippy's MSRV lints on gated code, stable and nightly" bash tests/clippy.sh
stage "bridge failure paths" bash tests/hardening/faults.sh
stage "selectors nested 10,000 deep through rustc" bash tests/hardening/deep.sh
stage "the crates as packaged, from a registry" bash tests/package.sh
stage "C++ compiler discovery" bash tests/hardening/cxx.sh
stage "MSVC compile with clang-cl" bash tests/hardening/msvc.sh
stage "macOS compile with clang" bash tests/hardening/macos.sh
stage "symbol checks catch the C++ runtime" bash tests/hardening/runtime-caught.sh
together \
  "C++ unit tests, aarch64 Linux, qemu-user" "bash tests/platforms/unit.sh aarch64-linux-gnu" \
  "C++ unit tests, s390x Linux, qemu-user" "bash tests/platforms/unit.sh s390x-linux-gnu" \
  "C++ unit tests, x86_64 Windows, wine" "bash tests/platforms/unit.sh x86_64-w64-mingw32" \
  "cross-built users, Windows and aarch64" "bash tests/platforms/cross.sh" \
  "cargo toolgate for Windows, wine" "bash tests/platforms/cli-windows.sh"
stage "cargo toolgate" bash tests/cli/run.sh
stage "cargo toolgate's formats, read by cargo_metadata, rustfix and the SARIF multitool" \
  bash tests/formats/run.sh
stage "fuzzing" bash fuzz/build-and-run.sh

printf '\n==== summary\n'
printf '%s\n' "${summary[@]}"
printf 'all tests passed in %ds\n' $((SECONDS - started))
