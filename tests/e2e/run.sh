#!/usr/bin/env bash
# Runs the crate's whole `cargo test` (unit and doc tests, the probe's tests,
# and the end-to-end suites tests/behaviour.rs and tests/diagnostics.rs)
# under every toolchain that toolgate supports, and prints one summary line
# per toolchain. Exits non-zero if any of them fails (a missing toolchain
# counts as a failure: nothing is skipped).
#
# The tests do not work out the compiler's version for themselves; this
# script states it for each toolchain in TOOLGATE_EXPECT_CHANNEL,
# TOOLGATE_EXPECT_MINOR, TOOLGATE_EXPECT_PATCH and TOOLGATE_EXPECT_DATE
# (see tests/e2e/expect.rs), from the versions below. They are this machine's
# toolchains; override them through the environment when the toolchains
# change. Each stated release is checked against the toolchain's own
# `rustc -vV` first, so that an updated toolchain fails loudly here rather
# than as a hundred wrong answers.
#
# Every toolchain builds in its own target directory under target/e2e/,
# kept between runs so that a rerun only compiles what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
e2e=$root/tests/e2e
out=$root/target/e2e
mkdir -p "$out"
cd "$root"

stable_release=${TOOLGATE_E2E_STABLE:-1.95.0}
nightly_release=${TOOLGATE_E2E_NIGHTLY:-1.97.0}
# The nightly's publication date (rustup's nightly-YYYY-MM-DD), which
# toolgate reads from the toolchain's manifest: the day after its commit.
nightly_date=${TOOLGATE_E2E_NIGHTLY_DATE:-2026-05-20}
debian_release=${TOOLGATE_E2E_DEBIAN:-1.63.0}
debian_cargo=/usr/bin/cargo
debian_rustc=/usr/bin/rustc

summary=()
failed=0

# release_of RUSTC...: the `release:` line of the compiler's -vV.
release_of() {
    "$@" -vV | sed -n 's/^release: //p'
}

# run NAME CHANNEL RELEASE DATE COMMAND...: the suites under COMMAND (a
# cargo), expecting CHANNEL, RELEASE (1.Y.Z) and, for a nightly, DATE.
run() {
    local name=$1 channel=$2 release=$3 date=$4
    shift 4
    local minor patch log=$out/$name.log start status
    IFS=. read -r _ minor patch <<<"$release"
    start=$(date +%s)
    echo "== $name: $* test (expecting $channel 1.$minor.$patch${date:+ $date})"
    if env TOOLGATE_EXPECT_CHANNEL="$channel" TOOLGATE_EXPECT_MINOR="$minor" \
        TOOLGATE_EXPECT_PATCH="$patch" TOOLGATE_EXPECT_DATE="$date" \
        CARGO_TARGET_DIR="$out/$name" \
        "$@" test >"$log" 2>&1; then
        status=ok
    else
        status=FAILED
        failed=1
        tail -n 60 "$log"
    fi
    local passed
    passed=$(grep -o '[0-9]* passed' "$log" | awk '{n += $1} END {print n + 0}')
    summary+=("$(printf '%-8s %-6s %4ss  %3s tests passed  (log: %s)' \
        "$name" "$status" "$(($(date +%s) - start))" "$passed" "${log#"$root"/}")")
}

# fail NAME MESSAGE: a toolchain that could not even be run.
fail() {
    echo "error: $1: $2" >&2
    summary+=("$(printf '%-8s %-6s  %s' "$1" FAILED "$2")")
    failed=1
}

# expect_release NAME WANT RUSTC...: whether the compiler is the one stated.
expect_release() {
    local name=$1 want=$2 got
    shift 2
    got=$(release_of "$@" 2>&1) || true
    if [ "$got" != "$want" ]; then
        fail "$name" "\`$* -vV\` says release \`$got\`, the expectation is \`$want\`; set the TOOLGATE_E2E_* variables"
        return 1
    fi
}

if expect_release stable "$stable_release" rustc +stable; then
    run stable stable "$stable_release" "" cargo +stable
fi

if expect_release nightly "$nightly_release-nightly" rustc +nightly; then
    run nightly nightly "$nightly_release" "$nightly_date" cargo +nightly
fi

if [ ! -x "$debian_cargo" ] || [ ! -x "$debian_rustc" ]; then
    fail debian "$debian_cargo or $debian_rustc is missing: install Debian's cargo and rustc (apt-get install cargo rustc)"
elif expect_release debian "$debian_release" "$debian_rustc"; then
    # Its cargo cannot read the lock files of newer ones, and toolgate has
    # no dependencies to lock: let it write its own.
    rm -f "$root/Cargo.lock"
    run debian stable "$debian_release" "" \
        env RUSTC="$debian_rustc" RUSTDOC="${debian_rustc%rustc}rustdoc" "$debian_cargo"
fi

# Stand-ins for the channels this machine has no toolchain of; the real work
# is done by rustup's stable compiler, under its cargo.
real_rustc=$(rustup which --toolchain stable rustc)
for standin in "beta beta 1.96.0" "dev dev 1.98.0"; do
    read -r name channel release <<<"$standin"
    run "$name" "$channel" "$release" "" \
        env TOOLGATE_REAL_RUSTC="$real_rustc" RUSTC="$e2e/standin-$name" cargo +stable
done

echo
echo "toolchain status  time  tests"
printf '%s\n' "${summary[@]}"
exit "$failed"
