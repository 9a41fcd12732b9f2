# shellcheck shell=bash
# Sourced by the test scripts that need tools a fresh machine may lack: each
# missing tool stops the script with the package that provides it, for a
# test that cannot run must fail, never pass by skipping.

# need PACKAGE TOOL...: each TOOL, a command or a path, or a stop.
need() {
  local package=$1
  shift
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null && [ ! -e "$tool" ]; then
      echo "error: $tool not found; install $package (apt-get install $package)" >&2
      exit 1
    fi
  done
}

# find_tool PACKAGE NAME...: the path of the first NAME on PATH, or a stop.
find_tool() {
  local package=$1 name
  shift
  for name in "$@"; do
    if command -v "$name" >/dev/null; then
      command -v "$name"
      return
    fi
  done
  echo "error: none of $* found; install $package (apt-get install $package)" >&2
  exit 1
}

# ids_alike: stdin's cargo messages, their `package_id` written <id> and
# their targets' `doc` left out, which cargos write each their own way
# (Debian's 1.63 writes `b 0.1.0 (path+file://…)` and no `doc`).
ids_alike() {
  sed -E -e 's/"package_id":"[^"]*"/"package_id":"<id>"/g' -e 's/"doc":(true|false),//g'
}
