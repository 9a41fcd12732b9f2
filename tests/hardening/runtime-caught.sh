#!/usr/bin/env bash
# The two symbol checks (symbols.sh's check_c_only, and the unit tests'
# no_cxx_runtime.cmake) must fail on an object that needs the C++ runtime,
# in every object format they are run on: ELF, COFF (mingw-w64's and
# MSVC's names) and Mach-O, whose names carry one more leading underscore.
# A check that passes everything would pass the library too.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/hardening-runtime"
rm -rf "$work"
mkdir -p "$work"
. "$here/symbols.sh"

for package in g++:g++ clang:clang++ clang-tools-14:clang-cl-14 llvm-14:llvm-nm-14 \
  g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++; do
  if ! command -v "${package#*:}" >/dev/null; then
    echo "error: ${package#*:} not found; install ${package%%:*} (apt-get install ${package%%:*})" >&2
    exit 1
  fi
done

# operator new and a throw, beside a C entry point that the checks look for,
# which reads a version named as C++ names it, where the macro crate defines
# one with C's name.
cat >"$work/runtime.cpp" <<'EOF'
int* make() { return new int(1); }
void fail() { throw 1; }
namespace toolgate {
extern const int toolgate_version;
}
extern "C" int toolgate_expand() { return toolgate::toolgate_version; }
EOF
fail=0

# caught LABEL NM OBJECT CMAKE NEW THROW: both checks fail on OBJECT (the
# CMake one only when CMAKE is yes: MSVC's names are not its business) and
# name NEW (operator new) and THROW, as C++ names, not as the format spells
# them.
caught() {
  local label=$1 nm=$2 object=$3 cmake=$4 name out
  shift 4
  if out=$(check_c_only "$label" "$nm" toolgate_expand "$object"); then
    printf '%s\n' "$out"
    echo "FAIL [$label]: check_c_only passes an object that needs the C++ runtime"
    fail=1
    return
  fi
  for name in "$@"; do
    if ! grep -qxF "  needs $name (C++ runtime)" <<<"$out"; then
      printf '%s\n' "$out"
      echo "FAIL [$label]: check_c_only does not name $name"
      fail=1
      return
    fi
  done
  if ! grep -qF "  does not need $from_rust," <<<"$out"; then
    printf '%s\n' "$out"
    echo "FAIL [$label]: check_c_only takes a version named as C++ names it for $from_rust"
    fail=1
    return
  fi
  if [ "$cmake" = yes ]; then
    if out=$(cmake -DNM="$nm" -DOBJECTS="$object" -P "$root/tests/cpp/no_cxx_runtime.cmake" 2>&1); then
      echo "FAIL [$label]: no_cxx_runtime.cmake passes an object that needs the C++ runtime"
      fail=1
      return
    fi
    for name in "$@"; do
      if ! grep -qxF "  $name" <<<"$out"; then
        printf '%s\n' "$out"
        echo "FAIL [$label]: no_cxx_runtime.cmake does not name $name"
        fail=1
        return
      fi
    done
  fi
  echo "ok   [$label]: caught $* and a version without C's name"
}

g++ -c "$work/runtime.cpp" -o "$work/elf.o"
caught elf nm "$work/elf.o" yes _Znwm __cxa_throw
x86_64-w64-mingw32-g++ -c "$work/runtime.cpp" -o "$work/mingw.o"
caught coff-mingw x86_64-w64-mingw32-nm "$work/mingw.o" yes _Znwy __cxa_throw
clang-cl-14 --target=x86_64-pc-windows-msvc /nologo /c /EHsc "/Fo$work/msvc.obj" "/Tp$work/runtime.cpp"
caught coff-msvc llvm-nm-14 "$work/msvc.obj" no '??2@YAPEAX_K@Z' _CxxThrowException
for target in arm64-apple-macos11 x86_64-apple-macos10.12; do
  clang++ --target="$target" -nostdinc -Wno-stdlibcxx-not-found -c "$work/runtime.cpp" -o "$work/$target.o"
  caught "macho-$target" llvm-nm-14 "$work/$target.o" yes _Znwm __cxa_throw
done
exit "$fail"
