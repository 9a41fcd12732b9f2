#!/usr/bin/env bash
# The C++ compiler and flags that the build picks, looked up for the host as
# the ecosystem's build scripts do: CXX_<host triple>, then the same with
# underscores, then HOST_CXX, then CXX, else clang++ if it is on PATH and
# compiles, else the first of c++, g++ and clang++ that runs; the same for
# CXXFLAGS. A compiler that is missing or fails is a
# build error that names the command. Each case builds the fixture crate from
# clean in a PATH that holds only what that case allows (never an archiver:
# the objects go to the linker as they are), and reads back which compiler
# made the objects; the objects must need nothing but the C library, and the
# macro crate no C++ runtime.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work="$root/target/hardening-cxx"
rm -rf "$work"
mkdir -p "$work/tools"
sysroot=$(rustup run stable rustc --print sysroot)
host=$(rustup run stable rustc -vV | sed -n 's/^host: //p')
under=${host//-/_}
. "$here/symbols.sh"
fail=0
# Real cross compilers, for the objects made for another platform.
for package in g++-aarch64-linux-gnu:aarch64-linux-gnu-g++ g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++; do
  if ! command -v "${package#*:}" >/dev/null; then
    echo "error: ${package#*:} not found; install ${package%%:*} (apt-get install ${package%%:*})" >&2
    exit 1
  fi
done

# Stand-ins: a compiler and an archiver for another target, which must never
# run for this host build, and a wrapper that logs its command line and runs
# the rest of it, as ccache does.
cat >"$work/tools/cross-c++" <<'EOF'
#!/bin/sh
echo "cross-c++: makes code for another target; a host build must not use it" >&2
exit 1
EOF
sed 's/cross-c++/cross-ar/' "$work/tools/cross-c++" >"$work/tools/cross-ar"
cat >"$work/tools/wrap" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/wrap.log"
exec "\$@"
EOF
chmod +x "$work/tools/"*

# A bin directory with the Rust toolchain, the linker's tools and `extra`.
bin_with() {
  local dir="$work/bin-$1"
  shift
  mkdir -p "$dir"
  ln -sf "$sysroot/bin/cargo" "$sysroot/bin/rustc" "$dir/"
  local tool
  for tool in cc gcc as ld ld.bfd readelf "$@"; do
    ln -sf "$(command -v "$tool")" "$dir/$tool"
  done
  echo "$dir"
}

# Builds the fixture; prints the build's output; returns its status. Only the
# case's own variables reach the build.
build() {
  local name=$1 path=$2 var unset=()
  shift 2
  for var in CXX CXXFLAGS AR; do
    unset+=(-u "$var" -u "HOST_$var" -u "${var}_$host" -u "${var}_$under")
  done
  rm -f "$here/fixture/Cargo.lock" "$work/wrap.log"
  (cd "$here/fixture" && env "${unset[@]}" PATH="$path" CARGO_TARGET_DIR="$work/target-$name" \
    "$@" cargo build --quiet 2>&1)
}

# Which compiler made the C++ objects: GCC and clang both sign .comment.
made_by() {
  local objects
  mapfile -t objects < <(objects "$1")
  [ ${#objects[@]} -gt 0 ] || return 0
  readelf -p .comment "${objects[@]}" 2>/dev/null | grep -o -m1 -E 'clang version|GCC:' || true
}

# The build script's output in case NAME.
script_output() {
  find "$work/target-$1" -path '*/build/toolgate-*/output' | head -n 1
}

# The objects that the build script of case NAME has rustc link.
objects() {
  sed -n 's/^cargo:rustc-link-arg=//p' "$(script_output "$1")"
}

# What the library needs of the platform: the C library only, no debug
# information unless asked for, and nothing named to the linker but the
# library's own objects, from the build's own directory; the macro crate
# loads no C++ runtime.
expect_self_contained() {
  local name=$1 lib out objects object report script
  script=$(script_output "$name")
  mapfile -t objects < <(objects "$name")
  if ! report=$(check_c_only "$name" nm toolgate_expand "${objects[@]}"); then
    printf '%s\n' "$report"
    fail=1
  fi
  if [ ${#objects[@]} -gt 0 ] && readelf -S "${objects[@]}" | grep -q '\.debug_info'; then
    echo "FAIL [$name]: the objects carry debug information nobody asked for"
    fail=1
  fi
  out=$(dirname "$script")/out
  for object in "${objects[@]}"; do
    if [ "$(dirname "$object")" != "$out" ]; then
      echo "FAIL [$name]: $object is not an object of the build's own"
      fail=1
    fi
  done
  if grep '^cargo:rustc-link' "$script" | grep -v '^cargo:rustc-link-arg='; then
    echo "FAIL [$name]: the build links more than the library's own objects"
    fail=1
  fi
  lib=$(find "$work/target-$name" -name 'libtoolgate-*.so' | head -n 1)
  if readelf -d "$lib" | grep -E 'NEEDED.*lib(std)?c\+\+'; then
    echo "FAIL [$name]: the macro crate needs a C++ runtime"
    fail=1
  fi
  # The version that the objects need, which the macro crate's Rust holds.
  if ! nm "$lib" | grep -qE " [dDrR] $from_rust\$"; then
    echo "FAIL [$name]: the macro crate does not define $from_rust"
    fail=1
  fi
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
  expect_self_contained "$name"
  echo "ok   [$name]: built with $want"
}

# WANT: what the error must say, in parts separated by `|`.
expect_error() {
  local name=$1 path=$2 want=$3 out part parts
  shift 3
  if out=$(build "$name" "$path" "$@"); then
    echo "FAIL [$name]: the build passed"
    fail=1
    return
  fi
  IFS='|' read -r -a parts <<<"$want"
  for part in "${parts[@]}"; do
    if ! grep -qF -- "$part" <<<"$out" || grep -q 'panicked' <<<"$out"; then
      printf '%s\n' "$out"
      echo "FAIL [$name]: expected a build error saying: $part"
      fail=1
      return
    fi
  done
  echo "ok   [$name]: build error: ${want//|/ … }"
}

# The last build's wrapper log holds a command line with WANT in it.
expect_logged() {
  local name=$1 want=$2
  if ! grep -qF -- "$want" "$work/wrap.log" 2>/dev/null; then
    cat "$work/wrap.log" 2>/dev/null || echo "  (the wrapper did not run)"
    echo "FAIL [$name]: the wrapper did not run a command with $want"
    fail=1
    return
  fi
  echo "ok   [$name]: went through the wrapper"
}

# The GCC-built objects of case NAME were compiled with the library's flags,
# and with the user's flag FLAG after them (GCC records them in order).
expect_switches() {
  local name=$1 flag=$2 switches want objects
  mapfile -t objects < <(objects "$name")
  switches="$(readelf -p .GCC.command.line "${objects[0]}" 2>/dev/null | tr -s ' \n' ' ') "
  for want in -std=c++17 -fPIC -fvisibility=hidden -fno-exceptions -fno-rtti; do
    if [[ $switches != *" $want "* ]]; then
      echo "  recorded: $switches"
      echo "FAIL [$name]: not compiled with $want"
      fail=1
      return
    fi
  done
  if [[ " ${switches#* -fno-rtti }" != *" $flag "* ]]; then
    echo "  recorded: $switches"
    echo "FAIL [$name]: $flag does not come after the library's flags"
    fail=1
    return
  fi
  echo "ok   [$name]: compiled with the library's flags, then $flag"
}

cross=$work/tools/cross-c++
both=$(bin_with both g++ clang++)

# Which compiler: named, or found on PATH.
expect_built cxx-clang "$(bin_with clang clang++)" "clang version" CXX=clang++
expect_built cxx-gxx "$both" "GCC:" CXX=g++
expect_built path-gxx "$(bin_with gxx-only g++)" "GCC:"
expect_built path-clang "$(bin_with clang-only clang++)" "clang version"
expect_built path-both "$both" "clang version"
# A clang++ on PATH that fails is passed over for the next that runs, and
# the failures of both are shown when that one fails too.
broken_clang=$(bin_with broken-clang g++)
ln -sf "$cross" "$broken_clang/clang++"
expect_built path-clang-fails "$broken_clang" "GCC:"
expect_error path-both-fail "$broken_clang" "the C++ compiler failed|-fno-such-flag|before it, \`clang++\` did not build it either|set CXX" \
  CXXFLAGS=-fno-such-flag
# The host's own names win over a CXX meant for a cross-compiled target.
expect_built triple-over-cxx "$both" "clang version" CXX="$cross" "CXX_$host=clang++"
expect_built underscores-over-cxx "$both" "GCC:" CXX="$cross" "CXX_$under=g++"
expect_built hyphens-over-underscores "$both" "clang version" "CXX_$host=clang++" "CXX_$under=$cross"
expect_built host-over-cxx "$both" "GCC:" CXX="$cross" HOST_CXX=g++
expect_built triple-over-host "$both" "clang version" HOST_CXX="$cross" "CXX_$host=clang++"
# Setting one of the names later reruns the build, in the same target dir.
expect_built rerun "$both" "GCC:" CXX=g++
expect_built rerun "$both" "clang version" CXX=g++ "CXX_$under=clang++"
# A compiler cache or distributor in front of the compiler.
expect_built wrapper "$both" "GCC:" CXX="$work/tools/wrap g++"
expect_logged wrapper "g++ -std=c++17"
# Flags: the host's own, last, split at any run of white space; an empty
# one still counts.
expect_built flags "$both" "GCC:" CXX=g++ CXXFLAGS=-fno-such-flag \
  "CXXFLAGS_$host=$(printf ' -frecord-gcc-switches \t  -fno-strict-aliasing\t')"
expect_switches flags -fno-strict-aliasing
expect_built flags-underscores "$both" "GCC:" CXX=g++ HOST_CXXFLAGS=-fno-such-flag \
  "CXXFLAGS_$under=-Wall"
expect_built flags-host-empty "$both" "GCC:" CXX=g++ CXXFLAGS=-fno-such-flag HOST_CXXFLAGS=
expect_error flags-reach-compiler "$both" "the C++ compiler failed|-fno-such-flag" CXX=g++ \
  CXXFLAGS=-fno-such-flag
# No archiver: none on PATH, and one named by AR is never run.
expect_built no-archiver "$both" "GCC:" CXX=g++ AR="$work/tools/cross-ar" \
  HOST_AR="$work/tools/cross-ar" "AR_$host=$work/tools/cross-ar"
# A compiler for another platform, as users name a cross-build's compiler:
# its objects would only crash the linker, so the build stops and says how
# to name the host's compiler. Named for the host, the target's compiler
# does no harm, and a wrapper in front of the host's compiler passes.
cross_bin=$(bin_with cross g++ clang++ aarch64-linux-gnu-g++ x86_64-w64-mingw32-g++)
expect_error cross-aarch64 "$cross_bin" "the C++ compiler \`aarch64-linux-gnu-g++\` (named by CXX) makes code for another platform|a 64-bit ELF object for AArch64|this host, $host, needs a 64-bit ELF object for x86-64|in HOST_CXX or CXX_$host" \
  CXX=aarch64-linux-gnu-g++
expect_error cross-mingw "$cross_bin" "\`x86_64-w64-mingw32-g++\` (named by CXX)|a COFF object for x86-64|in HOST_CXX or CXX_$host" \
  CXX=x86_64-w64-mingw32-g++
expect_error cross-named-for-host "$cross_bin" "(named by HOST_CXX)|a 64-bit ELF object for AArch64|make HOST_CXX name a C++ compiler for this host" \
  CXX=g++ HOST_CXX=aarch64-linux-gnu-g++
expect_built cross-with-host "$cross_bin" "clang version" CXX=x86_64-w64-mingw32-g++ \
  HOST_CXX="$work/tools/wrap clang++"
expect_logged cross-with-host "clang++ -std=c++17"
# What is missing or fails is named, with what to do.
expect_error cxx-missing "$(bin_with none)" "could not run the C++ compiler|no-such-c++|set CXX" \
  CXX=no-such-c++
expect_error cxx-fails "$both" "the C++ compiler failed|cross-c++: makes code for|set CXX" \
  CXX="$cross"
expect_error none "$(bin_with none)" "C++17 compiler|none of \`c++\`, \`g++\` and \`clang++\`|set CXX"

# cargo-toolgate's build finds its compiler, and its archiver, by the same
# lookup: built on the host for the host, the host's names win over CXX and AR.
unset=()
for var in CXX CXXFLAGS AR; do
  unset+=(-u "$var" -u "HOST_$var" -u "${var}_$host" -u "${var}_$under")
done
rm -f "$work/wrap.log"
if ! out=$(cd "$root/cli" && env "${unset[@]}" PATH="$(bin_with tool g++ ar)" \
  CARGO_TARGET_DIR="$work/target-tool" CXX="$cross" HOST_CXX="$work/tools/wrap g++" \
  AR="$work/tools/cross-ar" "AR_$under=ar" cargo build --quiet 2>&1); then
  printf '%s\n' "$out"
  echo "FAIL [tool]: cargo-toolgate's build failed"
  fail=1
else
  expect_logged tool "g++ -std=c++17 -O2"
fi
rm -f "$root/cli/Cargo.lock"
exit "$fail"
