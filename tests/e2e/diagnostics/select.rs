// select!: each malformed form, by message and span. The package's
// rust-version is 1.63, so that the arms kept under `since(1.70)` carry
// clippy's MSRV before each item and `let`, which rustc must take.
#![allow(dead_code, unused_imports, unused_macros)]

fn main() {
    kept_statements();
}

toolgate::select! { since(1.34) { fn a() {} } }
toolgate::select! { since(1.34) => fn b() {} }
toolgate::select! { since(1.34) => }
toolgate::select! { _ => {} since(1.34) => {} }
toolgate::select! { _ => {} _ => {} }
toolgate::select! { => {} }
toolgate::select! { since(1.34) }
toolgate::select! { since() => {} }
toolgate::select! { since(1.34) => { fn c() {} } stable beta => {} }

macro_rules! select_on {
    ($s:expr) => {
        toolgate::select! { $s => { fn d() {} } }
    };
}
select_on!(since(x));

// Kept, each behind #[clippy::msrv = "1.70"], but on 1.63.
toolgate::select! {
    since(1.70) => {
        extern crate core as kept_core;
        use std::fmt::Debug as KeptDebug;
        pub fn kept_fn() {}
        #[derive(Debug)]
        pub(crate) struct KeptStruct(u8);
        enum KeptEnum { A }
        union KeptUnion { a: u8 }
        trait KeptTrait {}
        impl KeptTrait for KeptStruct {}
        mod kept_mod {}
        type KeptType = u8;
        const KEPT_CONST: u8 = 1;
        static KEPT_STATIC: u8 = 1;
        extern "C" {
            fn abs(x: i32) -> i32;
        }
        macro_rules! kept_macro { () => {} }
    }
    _ => {}
}

fn kept_statements() -> u8 {
    toolgate::select! {
        since(1.70) => {
            let a = 1u8;
            fn inner() -> u8 { 2 }
            let b = inner();
        }
        _ => {
            let a = 1u8;
            let b = 2u8;
        }
    }
    a + b
}
