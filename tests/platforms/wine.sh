#!/bin/sh
# wine.sh PREFIX DLL_DIRS PROGRAM [ARG...]: runs a Windows program under wine
# in its own prefix (made on first use), quietly, with the Unix folders
# DLL_DIRS (separated by colons) on the DLL search path. No Mono or Gecko:
# a prefix made without them takes seconds, not a download prompt.
set -eu
prefix=$1
dirs=$2
shift 2
path=
old_ifs=$IFS
IFS=:
for dir in $dirs; do
  path="$path${path:+;}Z:$(printf '%s' "$dir" | tr / '\\')"
done
IFS=$old_ifs
WINEPREFIX=$prefix WINEDEBUG=-all WINEPATH=$path WINEDLLOVERRIDES='mscoree,mshtml=' \
  exec wine "$@"
