//! Uses of APIs newer than this package's rust-version (1.63): `repeat_n`
//! (stable since 1.82) and `Option::expect` in a const fn (1.83). Where a
//! gate's bound covers the use, clippy must stay quiet; where it does not,
//! or nothing gates it, clippy's `incompatible_msrv` must warn, on exactly
//! the lines marked `// warns`. Built by rustup's stable and nightly clippy,
//! which take every `since(1.8x)` arm here.

use std::iter::repeat_n;

#[toolgate::since(1.82)]
pub fn covered() -> usize {
    repeat_n(1u8, 2).count()
}

#[toolgate::all(since(1.82), not(nightly(2000-01-01)))]
pub fn covered_all() -> usize {
    repeat_n(1u8, 2).count()
}

#[toolgate::since(1.70)]
pub fn short() -> usize {
    repeat_n(1u8, 2).count() // warns
}

pub fn ungated() -> usize {
    repeat_n(1u8, 2).count() // warns
}

#[toolgate::since(1.83)]
pub const fn covered_const(x: Option<u8>) -> u8 {
    x.expect("x")
}

#[toolgate::since(1.82)]
pub const fn short_const(x: Option<u8>) -> u8 {
    x.expect("x") // warns
}

pub struct S;

toolgate::select! {
    since(1.82) => {
        pub fn arm() -> usize {
            repeat_n(1u8, 2).count()
        }
        impl S {
            pub fn method() -> usize {
                repeat_n(1u8, 2).count()
            }
        }
    }
    _ => {
        pub fn arm() -> usize { 2 }
    }
}

toolgate::select! {
    since(1.70) => {
        pub fn arm_short() -> usize {
            repeat_n(1u8, 2).count() // warns
        }
    }
}

// The `_` arm holds where `before(1.82)` does not.
toolgate::select! {
    before(1.82) => {
        pub fn fallback() -> usize { 2 }
    }
    _ => {
        pub fn fallback() -> usize {
            repeat_n(1u8, 2).count()
        }
    }
}

pub fn statements() -> usize {
    toolgate::select! {
        since(1.82) => {
            let n = repeat_n(1u8, 2).count();
            let m = repeat_n(1u8, 3).count();
        }
        _ => {
            let n = 2;
            let m = 3;
        }
    }
    // Expressions carry no attribute: clippy judges them by the package.
    let k = toolgate::select! { since(1.82) => { repeat_n(1u8, 4).count() } _ => { 4 } }; // warns
    n + m + k
}

macro_rules! gated {
    ($($i:item)*) => {
        toolgate::select! { since(1.82) => { $($i)* } }
    };
}

gated! {
    pub fn through_macro() -> usize {
        repeat_n(1u8, 2).count()
    }
}
