# Sourced by cxx.sh, msvc.sh, macos.sh and runtime-caught.sh: what the
# objects of the library may leave for the linker to find, and (at the end)
# what the compiler must be given. The library links no C++ runtime on any
# platform, so every symbol it uses and does not define must come from the C
# library (or be one of the few helpers that a C compiler itself emits calls
# to), but for the one that the macro crate's Rust defines; any other, and
# any C++ runtime symbol by name, fails.

# The compiler's version, a data symbol with C's name (src/core/version.h),
# which src/lib.rs defines: the objects must need it, and it alone of Rust.
from_rust=toolgate_version

# C library functions a library of this kind may call. On MSVC, time() and
# snprintf() are inline functions of the real headers over _time64 and
# __stdio_common_vsprintf; the declaration-only stand-in headers leave the
# plain names.
c_library=(
  memcpy memmove memset memcmp memchr strlen strcmp strncmp strchr strrchr strstr
  malloc calloc realloc free getenv abort qsort bsearch strtol strtoul strtoll strtoull
  time _time64 snprintf vsnprintf __stdio_common_vsprintf
)
# Emitted by the C compiler, resolved by the C library or the linker: the
# stack protector (its guard value is a C library variable on macOS) and the
# GOT (GNU); bzero, which clang calls for a memset of zeros on Apple's arm64
# (libSystem has it); stack probes, the floating-point marker and /GS buffer
# checks (MSVC).
compiler_helpers=(
  __stack_chk_fail __stack_chk_guard _GLOBAL_OFFSET_TABLE_ bzero
  __chkstk _fltused __security_cookie __security_check_cookie __GSHandlerCheck
)

# symbols_of NM WHICH OBJECT...: "name type" for each symbol of the objects
# that NM (nm or llvm-nm) lists with WHICH (--defined-only or -u), in the
# portable format, which is the same in every format. Mach-O names carry one
# more leading underscore than the C and C++ names they stand for (_memcpy,
# __Znwm): one is taken off, so that one list of names serves every format.
symbols_of() {
  local nm=$1 which=$2 object strip magic listed
  shift 2
  for object in "$@"; do
    magic=$(od -An -tx1 -N4 "$object" | tr -d ' \n')
    case $magic in
      cffaedfe | cefaedfe) strip=1 ;;
      *) strip=0 ;;
    esac
    # Whole before awk: a failing nm must fail here, not pass as no symbols.
    listed=$("$nm" -P "$which" "$object") || return 1
    awk -v strip="$strip" 'NF >= 2 {
      name = $1
      if (strip && substr(name, 1, 1) == "_") name = substr(name, 2)
      print name, $2
    }' <<<"$listed"
  done
}

# c_spelling OBJECT NAME: NAME as OBJECT's format spells a C name: with one
# more leading underscore in Mach-O and in 32-bit x86 COFF.
c_spelling() {
  case $(od -An -tx1 -N4 "$1" | tr -d ' \n') in
    cffaedfe | cefaedfe | 4c01*) echo "_$2" ;;
    *) echo "$2" ;;
  esac
}

# check_c_only LABEL NM ENTRY OBJECT...: the objects, read with NM (nm or
# llvm-nm), define ENTRY between them and need only the symbols above, and
# $from_rust, spelt as their format spells a C name. Prints what it found;
# returns 1 on any other.
check_c_only() {
  local label=$1 nm=$2 entry=$3 symbol bad=() allowed object ok listed
  shift 3
  if [ $# -eq 0 ]; then
    echo "FAIL [$label]: the build named no objects"
    return 1
  fi
  for object in "$@"; do
    if [ ! -f "$object" ]; then
      echo "FAIL [$label]: no object at $object"
      return 1
    fi
  done
  # Read whole before any grep: a grep -q that stops early would break the
  # pipe, and pipefail would take that for a missing entry.
  local defined
  if ! listed=$(symbols_of "$nm" --defined-only "$@"); then
    echo "FAIL [$label]: $nm could not read $*"
    return 1
  fi
  defined=$(awk '{ print $1 }' <<<"$listed" | sort -u)
  if ! grep -qxF "$entry" <<<"$defined"; then
    printf '%s\n' "$listed"
    echo "FAIL [$label]: $* do not define $entry"
    return 1
  fi
  # What the objects need of each other is no need of the library's.
  local undefined
  if ! listed=$(symbols_of "$nm" -u "$@"); then
    echo "FAIL [$label]: $nm could not read $*"
    return 1
  fi
  undefined=$(awk '$2 == "U" { print $1 }' <<<"$listed" | sort -u |
    comm -23 - <(printf '%s\n' "$defined"))
  # Each object that needs the version must name it as C does, not as C++
  # would (a name in namespace toolgate) nor with the wrong underscore.
  local spelt needed=0 raw
  for object in "$@"; do
    spelt=$(c_spelling "$object" "$from_rust")
    raw=$("$nm" -P -u "$object") || return 1
    if grep -qE "^_*$from_rust U" <<<"$raw"; then
      if grep -qxE "$spelt U( .*)?" <<<"$raw"; then
        needed=1
      else
        bad+=("needs $(grep -E "^_*$from_rust U" <<<"$raw" | head -n 1 | cut -d' ' -f1) in $object, not spelt $spelt as C spells it there")
      fi
    fi
  done
  [ "$needed" = 1 ] || bad+=("does not need $from_rust, the version that the macro crate defines")
  for symbol in $undefined; do
    [ "$symbol" = "$from_rust" ] && continue
    case $symbol in
      _Z* | \?* | __cxa_* | __gxx_* | _Unwind_* | __CxxFrameHandler* | __std_terminate | \
        _purecall | _CxxThrowException | __RTDynamicCast | __RTtypeid | __std_type_info_*)
        bad+=("needs $symbol (C++ runtime)")
        continue
        ;;
    esac
    allowed=0
    for ok in "${c_library[@]}" "${compiler_helpers[@]}"; do
      [ "$symbol" = "$ok" ] && allowed=1 && break
    done
    [ "$allowed" = 1 ] || bad+=("needs $symbol (not a C library function)")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf '  %s\n' "${bad[@]}"
    echo "FAIL [$label]: the library needs more than the C library and $from_rust"
    return 1
  fi
  echo "ok   [$label]: defines $entry; needs $spelt of the macro crate, and of the C library" \
    "only" $(grep -vxF "$from_rust" <<<"$undefined")
}

# expect_given LABEL LINE FLAG...: LINE, a compiler's command line as a
# wrapper logged it, has each FLAG at the start of a word; prints each one it
# lacks and returns 1.
expect_given() {
  local label=$1 line=$2 flag status=0
  shift 2
  for flag in "$@"; do
    if ! grep -qF -- " $flag" <<<" $line"; then
      echo "  $line"
      echo "FAIL [$label]: the compiler was not given $flag"
      status=1
    fi
  done
  return "$status"
}

# expect_no_version LABEL LINE DEFINE: LINE defines no TOOLGATE_CHANNEL
# with DEFINE (-D or /D): the version reaches the library at link time,
# from the macro crate, never on the compiler's command line.
expect_no_version() {
  if grep -qF -- " $3TOOLGATE_CHANNEL" <<<" $2"; then
    echo "  $2"
    echo "FAIL [$1]: the compiler was given the version"
    return 1
  fi
}
