#!/usr/bin/env bash
# The library as the build makes it on an MSVC host: build.rs itself runs, in
# the environment cargo gives a build script for x86_64-pc-windows-msvc, with
# clang-cl behind a compiler-cache wrapper, and must compile with cl.exe's
# flags and name the object to rustc's linker, running no archiver; the object
# must define the entry point and need only C library functions. There is no Windows machine and no Windows SDK here: the C
# headers are declaration-only stand-ins (c-include/) and nothing is
# linked or run, so this shows that the library compiles for MSVC without a
# C++ runtime, not that toolgate works on Windows.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/hardening-msvc"
rm -rf "$work"
mkdir -p "$work/bin"
. "$here/symbols.sh"

. "$root/tests/tools.sh"
clang_cl=$(find_tool clang-tools-14 clang-cl-14 clang-cl)
cl_name=$(basename "$clang_cl")
nm=$(find_tool llvm-14 llvm-nm-14 llvm-nm)
rustc=$(rustup which rustc --toolchain stable)

"$rustc" --edition=2021 -o "$work/build-script" "$root/build.rs"

# bin/ holds clang-cl under its own name (its name sets its mode); a compiler
# cache for CXX's first word, which logs its command line, so that the dialect
# must follow the compiler after it; and, where an archiver would be looked
# for, beside clang-cl, an llvm-lib and a lib.exe that fail the build if run.
ln -s "$clang_cl" "$work/bin/$cl_name"
logging() {
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec %s "$@"\n' "$work/$1.log" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
logging ccache ""
for archiver in "${cl_name/clang-cl/llvm-lib}" lib.exe; do
  printf '#!/bin/sh\necho "%s: no archiver is needed" >&2\nexit 1\n' "$archiver" >"$work/bin/$archiver"
  chmod +x "$work/bin/$archiver"
done

host=x86_64-pc-windows-msvc
fail=0

# One run of the build script with the target features FEATURES, which must
# choose the C runtime flag RUNTIME.
run_build() {
  local name=$1 features=$2 runtime=$3 out="$work/out-$1" line flag links
  mkdir -p "$out"
  : >"$work/ccache.log"
  if ! env -i PATH="$work/bin:$PATH" HOME="$HOME" \
    CARGO_MANIFEST_DIR="$root" OUT_DIR="$out" HOST="$host" TARGET="$host" \
    CARGO_CFG_TARGET_ENV=msvc CARGO_CFG_TARGET_FEATURE="$features" RUSTC="$rustc" \
    CXX="$work/bin/ccache $work/bin/$cl_name" \
    "CXXFLAGS_$host=--target=$host /clang:-nostdinc /I$here/c-include" \
    "$work/build-script" >"$work/$name.stdout" 2>"$work/$name.stderr"; then
    cat "$work/$name.stderr"
    echo "FAIL [$name]: the build script failed"
    fail=1
    return
  fi
  line=$(cat "$work/ccache.log")
  expect_given "$name" "$line" "$work/bin/$cl_name" /nologo /c /std:c++17 /EHs-c- /GR- "$runtime" \
    "/Fo$out/toolgate.obj" "/Tp$root/src/units/toolgate.cpp" || fail=1
  if grep -qE -- ' -f| -std=| -c | -o ' <<<" $line "; then
    echo "  $line"
    echo "FAIL [$name]: clang-cl was given GNU flags"
    fail=1
  fi
  expect_no_version "$name" "$line" /D || fail=1
  links=$(grep '^cargo:rustc-link' "$work/$name.stdout")
  if [ "$links" != "cargo:rustc-link-arg=$out/toolgate.obj" ]; then
    printf '%s\n' "$links"
    echo "FAIL [$name]: the build script does not link the object alone"
    fail=1
  fi
  check_c_only "$name" "$nm" toolgate_expand "$out/toolgate.obj" || fail=1
  echo "ok   [$name]: $cl_name with cl.exe's flags and $runtime, the object linked as it is"
}

run_build msvc-dll-crt "fxsr,sse,sse2" /MD
run_build msvc-static-crt "crt-static,fxsr,sse,sse2" /MT
exit "$fail"
