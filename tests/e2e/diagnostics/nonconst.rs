// Where the selector of `attr(…, const)` does not hold, the function stays
// as written: present, and not const, so using it in a constant is E0015.
// Only const checking may fail here: rustc skips it after earlier errors.
#![allow(dead_code, unused)]

#[toolgate::attr(any(), const)]
fn plain() -> u32 {
    1
}
#[toolgate::attr(any(), const)]
pub(crate) unsafe fn crate_unsafe() -> u32 {
    2
}
#[toolgate::attr(any(), const)]
#[inline]
pub extern "C" fn extern_c() -> u32 {
    3
}
#[toolgate::attr(not(stable), const)]
pub unsafe extern "C" fn unless_stable() -> u32 {
    4
}

const PLAIN: u32 = plain();
const CRATE_UNSAFE: u32 = unsafe { crate_unsafe() };
const EXTERN_C: u32 = extern_c();
// Fails only on a stable compiler.
const UNLESS_STABLE: u32 = unsafe { unless_stable() };

fn main() {
    // Present all the same.
    let _ = plain() + unsafe { crate_unsafe() } + extern_c() + unsafe { unless_stable() };
}
