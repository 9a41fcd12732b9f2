#!/usr/bin/env bash
# Writes the numbered seeds of fuzz/seeds/ from the cases below; run once,
# then commit the seeds. Each seed is `ARGS \x01 ITEM` in the decoder's
# format (fuzz_entry.cpp); every entry point runs on both streams, cfg! on
# ARGS. The units that fuzzing campaigns added (cov-*) are left as they are.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/seeds"
mkdir -p "$out"
rm -f "$out"/[0-9][0-9]-*
n=0
seed() {
  n=$((n + 1))
  # shellcheck disable=SC2059  # the case is the format: it holds the escapes
  printf "$2" >"$out/$(printf '%02d' "$n")-$1"
}
fn='\x01fn f() {}'
seed since "1.34$fn"
seed bare "$fn"
seed list 'stable, beta\x01struct S;'
seed date "2019-01-01$fn"
seed patch "1.34.2$fn"
seed minor-overflow "1.65536$fn"
seed one-dot "1.$fn"
seed thirty-digits "1.123456789012345678901234567890$fn"
seed year "2019$fn"
seed keyword-as-bound "stable$fn"
seed nightly-date "nightly(2019-01-01)$fn"
seed nested "all(stable, since(1.31), not(beta), any(nightly, before(2016-02-31)))$fn"
seed empty-lists "any(), all(,)$fn"
seed exact-release "stable(1.78), stable(1.78.0,)$fn"
seed raw-ident "r#since(1.34)$fn"
seed literals '"a\\"b\\\\", b"x", c"y"z, '"'"'a'"'"', 1.34u8, \x02\x00\x01fn f() {}'
seed puncts '=<>!~+-*/%%^&|@.,;:#$?\x03(\x01\x03\x00\x00'"$fn"
seed attr-inline 'stable, inline\x01pub fn f() {}'
seed attr-many 'stable, derive(Debug), inline,\x01struct S;'
seed attr-const 'stable, const\x01pub(super) unsafe extern "C" fn f() {}'
seed attr-const-qualifiers 'since(1.34), const,\x01#[inline] async unsafe fn f() {}'
seed attr-const-struct 'stable, const\x01struct S;'
seed attr-const-skip 'nightly, const\x01struct S;'
seed attr-commas 'stable,, inline\x01fn f() {}'
seed attr-const-extra 'stable, const,,\x01fn f() {}'
seed attr-invisible '\xc2\xabstable\xc2\xbb, \xc2\xabconst\xc2\xbb\x01\xc2\xabpub\xc2\xbb extern "C" "D" fn f() {}'
seed invisible "\xc2\xab1.34\xc2\xbb$fn"
seed invisible-deep "\x07\xf0\xc0stable$fn"
seed not-65 "\x06\x00\x00\x41stable$fn"
seed mixed-300 "\x06\x03\x01\x2cstable$fn"
seed lazy-chain "\x0c\x00\xff\xffstable)$fn"
seed lazy-invisible-chain "\x0c\x03\xf0\xecsince(1.34))$fn"
seed lazy-args '\x0aany(stable, \x08(1.34))\x01\x0apub fn f() {}'
seed lazy-run 'all(\x09stable, )\x09beta)\x01\x09fn) f() {}'
seed lazy-fails 'stable, \x0b\x09const)\x01fn f() {}'
seed lazy-item-fails 'stable, const\x01\x0b\x0afn f() {}'
seed lazy-group 'since\x08(2019-01-01)\x01\x08{fn f() {}}'
seed repeat 'any(stable,\x0d\xff)\x01fn f() {}\x0d\x10'
seed oom-selector '\x0e\x00since(1.34)\x01fn f() {}'
seed oom-error '\x0e\x02since(stable)\x01fn f() {}'
seed oom-nested '\x0e\x05all(stable, not(beta), any(nightly, before(2016-02-31)))\x01fn f() {}'
seed oom-attr '\x0e\x03stable, derive(Debug), inline\x01struct S;'
seed oom-const '\x0e\x04stable, const\x01pub unsafe extern "C" fn f() {}'
seed oom-lazy '\x0e\x02\x0aany(stable, \x08(1.34))\x01\x0a\x09pub) fn f() {}'
seed oom-lazy-fails '\x0e\x03stable, \x0b\x09const)\x01fn f() {}'
seed not-64 "\x06\x00\x00\x40stable$fn"
seed lazy-any-64 "\x0c\x01\x00\x40stable, beta)$fn"
seed lazy-invisible-short "\x0c\x03\x00\x30not(\x0c\x03\x00\x20stable))$fn"
seed invisible-in-not "not(\x07\x00\x30any(\x07\xf0\x00beta)),$fn"
seed oom-deep '\x0e\x07\x06\x02\x00\x10stable\x01fn f() {}'
seed oom-invisible-chain '\x0e\x09\x0c\x03\x00\x28since(1.34))\x01fn f() {}'
# A type of bounds after `&` goes inside parentheses, decided at its first `+`:
# the failing invisible group after it is passed on unfetched.
seed attr-const-bounds-unread 'stable, const\x01fn f() -> &\xc2\xabdyn A + \x0b\x08\xc2\xabSync\xc2\xbb\xc2\xbb {}'
# Sixty lazy invisible chains nested round `fn`, as deep as the input's
# weight lets them go, every level rebuilt: the check walks them without
# recursion, as the library does.
chains=''
for _ in $(seq 60); do chains+='\x0c\x03\xf0\xff'; done
seed attr-const-deep-chains "stable, const\x01${chains}fn f() {}"
echo "wrote $n seeds to $out"
