#!/usr/bin/env bash
# unit.sh PLATFORM: the C++ unit tests built for PLATFORM (the name of one of
# the toolchain files here) with Debian's cross compilers, and run under its
# emulator, qemu-user or wine, which CTest calls for every test. GoogleTest
# is built for the platform from Debian's sources (package googletest). A
# tool that is missing is a stop that names its package.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
platform=$1
toolchain="$here/$platform.cmake"
work="$root/target/platforms/$platform"
jobs=$(nproc 2>/dev/null || echo 2)
[ -f "$toolchain" ] || { echo "error: no toolchain file $toolchain" >&2; exit 1; }

. "$root/tests/tools.sh"
case $platform in
  aarch64-linux-gnu) need g++-aarch64-linux-gnu aarch64-linux-gnu-g++; need qemu-user qemu-aarch64 ;;
  s390x-linux-gnu) need g++-s390x-linux-gnu s390x-linux-gnu-g++; need qemu-user qemu-s390x ;;
  x86_64-w64-mingw32) need g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++-posix; need wine wine ;;
esac
need googletest /usr/src/googletest/CMakeLists.txt

# GoogleTest once per platform; kept between runs, like any build folder.
gtest="$work/gtest"
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Debug -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$gtest" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$work/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$work/gtest-build" >/dev/null
fi

cmake -S "$root" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Debug \
  -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
cmake --build "$work/build" -j "$jobs"
if [ "$platform" = x86_64-w64-mingw32 ] && [ ! -f "$work/build/wine/system.reg" ]; then
  # Made once, before CTest lists the tests under a timeout shorter than this.
  rm -rf "$work/build/wine"
  "$here/wine.sh" "$work/build/wine" "" wineboot --init >"$work/wineboot.log" 2>&1 || {
    cat "$work/wineboot.log"
    echo "error: wine could not make its prefix" >&2
    exit 1
  }
fi
status=0
ctest --test-dir "$work/build" --output-on-failure -j "$jobs" || status=$?
# What the platform could not check, as the tests said it.
grep -h '^\[ *NOTE *\]' "$work/build/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
if [ "$platform" = x86_64-w64-mingw32 ]; then
  # Wine's server lingers after its last program; this prefix's only.
  WINEPREFIX="$work/build/wine" wineserver -k 2>/dev/null || true
fi
exit "$status"
