//! Keep, drop or annotate Rust code according to the version and release
//! channel of the compiler that builds it, as `cfg` does for targets.
//!
//! ```toml
//! [dependencies]
//! toolgate = "0.1"
//! ```
//!
//! To try it from a clone of its repository instead, name the clone's folder:
//! `toolgate = { path = "../toolgate" }`.
//!
//! Eight attributes keep the item below them when their selector holds and
//! remove it otherwise:
//!
//! ```
//! #[toolgate::since(1.34)]
//! fn modern() -> &'static str { "1.34 or newer" }
//!
//! #[toolgate::before(1.34)]
//! fn modern() -> &'static str { "older than 1.34" }
//!
//! # fn main() {
//! assert_eq!(modern(), "1.34 or newer");
//! # }
//! ```
//!
//! `attr` puts attributes on an item only when its selector holds, or makes a
//! function `const`:
//!
//! ```
//! #[toolgate::attr(stable, derive(Debug, PartialEq))]
//! #[toolgate::attr(not(stable), derive(Debug, PartialEq, Eq))]
//! struct Point { x: i32 }
//!
//! #[toolgate::attr(since(1.46), const)]
//! fn answer() -> u32 { 42 }
//!
//! # fn main() {
//! assert_eq!(Point { x: 1 }, Point { x: 1 });
//! const ANSWER: u32 = answer();
//! assert_eq!(ANSWER, 42);
//! # }
//! ```
//!
//! and `cfg!` tells whether a selector holds, in const context too:
//!
//! ```
//! const NIGHTLY: bool = toolgate::cfg!(nightly);
//! # fn main() {
//! if toolgate::cfg!(since(1.63)) {
//!     println!("nightly: {}", NIGHTLY);
//! }
//! # }
//! ```
//!
//! `select!` takes the tokens of the first arm whose selector holds and
//! never parses them, so that an arm can hold syntax that older compilers
//! cannot read, as no attribute can:
//!
//! ```
//! # fn main() {
//! let n = toolgate::select! { since(1.79) => { const { 40 + 2 } } _ => { 42 } };
//! assert_eq!(n, 42);
//! # }
//! ```
//!
//! # Selectors
//!
//! | selector | holds on |
//! |---|---|
//! | `stable`, `beta`, `nightly` | that channel (a `-dev` build counts as a nightly) |
//! | `stable(1.34)`, `stable(1.34.2)` | that stable release (any patch when none is given) |
//! | `nightly(2019-01-01)` | the nightly of that date |
//! | `since(1.34)`, `since(2019-01-01)` | that release or nightly, or a later one |
//! | `before(1.34)`, `before(2019-01-01)` | anything older |
//! | `not(s)`, `any(s, …)`, `all(s, …)` | as `cfg`'s: `any()` never holds, `all()` always does |
//!
//! A release bound compares the numbers on every channel: a 1.80 nightly or
//! beta is `since(1.80)`, and `since(1.80)` means `since(1.80.0)`. A date
//! bound speaks of nightlies: `since(date)` holds on no stable or beta
//! compiler and `before(date)` on every one. The date of a nightly is the
//! date it was published under, as in
//! `rustup toolchain install nightly-2026-05-20`.
//!
//! A `-dev` build (a compiler built from source, whose version ends in
//! `-dev`) is newer than every nightly: `nightly` and `since(date)` hold on
//! it, `before(date)` and `nightly(date)` do not, and release bounds compare
//! its numbers as for any other channel.
//!
//! Selectors nest at most 64 levels deep through `not`, `any` and `all`; a
//! deeper one is a compile error.
//!
//! # Errors
//!
//! A malformed selector is a compile error at the token where it goes wrong,
//! and the item under it is removed, so that no second error follows from it.
//! An attribute needs its selector: `#[toolgate::since()]` is an error, and so
//! are `#[toolgate::any()]`, `#[toolgate::all()]` and `#[toolgate::not()]`.
//! Only as a selector inside `cfg!`, `not`, `any`, `all` or `attr` is `any()`
//! the selector that never holds and `all()` the one that always does.
//!
//! ```compile_fail
//! #[toolgate::any()] // error: expected `(` after `any`
//! fn never() {}
//! # fn main() {}
//! ```
//!
//! ```
//! #[toolgate::not(any())] // the selector any() never holds: the item stays
//! fn always() {}
//! # fn main() { always(); }
//! ```
//!
//! `attr(selector, const)` takes `const` alone, with no other attribute
//! beside it, and only on a function:
//!
//! ```compile_fail
//! #[toolgate::attr(all(), const, inline)] // error: unexpected token
//! fn f() {}
//! # fn main() {}
//! ```
//!
//! ```compile_fail
//! #[toolgate::attr(all(), const)] // error: only allowed on a fn item
//! struct S;
//! # fn main() {}
//! ```
//!
//! # clippy's MSRV lints
//!
//! Where a gate keeps or drops code whole (the eight selector attributes and
//! the arms of `select!`) and its selector has a lowest release on which it
//! can hold above the package's `rust-version`, the code it keeps carries
//! `#[clippy::msrv = "…"]` of that release, so that clippy's
//! `incompatible_msrv` judges it by the gate's bound, and by nothing lower:
//! with `rust-version = "1.63"`, `std::iter::repeat_n` (1.82) under
//! `#[toolgate::since(1.82)]` draws no warning, and under `since(1.70)` it
//! still does.
//!
//! ```
//! #[toolgate::since(1.82)]
//! pub fn pairs() -> usize { std::iter::repeat_n(1u8, 2).count() }
//! # fn main() {}
//! ```
//!
//! The lowest release is that of `since(1.82)`, `stable(1.82)` or
//! `all(since(1.82), not(nightly))`; `any(since(1.82), nightly)` and date
//! bounds give none, and so does a bound of 1.63 or lower, since no older
//! compiler builds toolgate. Nothing is put when the package sets no
//! `rust-version` (read from `CARGO_PKG_RUST_VERSION`, which cargo sets for
//! rustc), nor for `attr` or `cfg!`; clippy.toml's `msrv` is not read, so set
//! `rust-version`. In an arm of `select!` the attribute goes before each
//! item and `let` statement of its top level that its first tokens show and
//! whose end is found, never on an expression.
//!
//! # Building
//!
//! The compiler's version is read once, when this crate is built, from the
//! compiler that cargo uses; the macros never ask the compiler anything while
//! they expand. The macros' logic is a small C++17 library that this crate's
//! build script compiles, so building toolgate needs a C++17 compiler (g++ or
//! clang++; cl.exe or clang-cl for MSVC), found as the ecosystem's build
//! scripts find one for the host: `CXX_<host triple>`, `HOST_CXX`, `CXX`, or
//! the first of `c++`, `g++` and `clang++`. It uses the C library only, and
//! nothing of it reaches your binaries.

extern crate proc_macro;

// The bridge to the C++ library is a crate of its own, which cargo compiles
// while this crate's build script compiles the library; the library's
// objects, which the build script hands to the linker, are linked here.
use proc_macro::TokenStream;
use toolgate_bridge::{expand, Macro};

// The layout check of the bridge's records (a link to bridge/src/layout.rs).
#[macro_use]
mod layout;

/// The compiler's version as src/core/version.h declares it: `Version`,
/// whose `Channel` and `Date` are laid out flat here, as C lays them out.
#[repr(C)]
struct Version {
    /// 0 stable, 1 beta, 2 nightly, 3 dev.
    channel: u8,
    /// The nightly's date; zero on other channels.
    year: u16,
    month: u8,
    day: u8,
    minor: u16,
    patch: u16,
}

assert_layout!(Version, 10, 2, channel: 0, year: 2, month: 4, day: 5, minor: 6, patch: 8);

// The version that the library decides against, which it finds at link
// time: the build script reads it while the library compiles, and only this
// crate, compiled after both, can hold it.
#[no_mangle]
#[allow(non_upper_case_globals)]
static toolgate_version: Version = read_version(env!("TOOLGATE_RUSTC_VERSION"));

/// The build script's account of the version, "1.95.0 stable", "1.96.0
/// beta", "1.97.0 nightly 2026-05-20" or "1.98.0 dev", read at compile time:
/// what people see of the version and what the library decides against
/// cannot differ.
const fn read_version(text: &str) -> Version {
    let text = text.as_bytes();
    // 1, minor, patch, then a nightly's year, month and day.
    let mut numbers = [0u16; 6];
    let mut count = 0;
    let mut space = 0;
    let mut at = 0;
    while at < text.len() {
        let byte = text[at];
        if byte.is_ascii_digit() {
            if at == 0 || !text[at - 1].is_ascii_digit() {
                assert!(
                    count < numbers.len(),
                    "TOOLGATE_RUSTC_VERSION: too many numbers"
                );
                count += 1;
            }
            numbers[count - 1] = numbers[count - 1] * 10 + (byte - b'0') as u16;
        } else if byte == b' ' && space == 0 {
            space = at + 1;
        }
        at += 1;
    }
    assert!(
        numbers[0] == 1 && space > 0 && space < text.len(),
        "TOOLGATE_RUSTC_VERSION is not a version of the form `1.Y.Z channel`"
    );
    let (channel, dated) = match text[space] {
        b's' => (0, false),
        b'b' => (1, false),
        b'n' => (2, true),
        b'd' => (3, false),
        _ => panic!("TOOLGATE_RUSTC_VERSION names no channel"),
    };
    assert!(
        count == if dated { 6 } else { 3 },
        "TOOLGATE_RUSTC_VERSION: a nightly and only a nightly has a date"
    );
    Version {
        channel,
        year: numbers[3],
        month: numbers[4] as u8,
        day: numbers[5] as u8,
        minor: numbers[1],
        patch: numbers[2],
    }
}

/// Keeps the item on a stable compiler, or on one stable release.
///
/// ```
/// #[toolgate::stable]
/// fn channel() -> &'static str { "stable" }
/// #[toolgate::not(stable)]
/// fn channel() -> &'static str { "not stable" }
/// # fn main() { channel(); }
/// ```
///
/// `#[toolgate::stable(1.63)]` keeps it on every 1.63.x stable compiler,
/// `#[toolgate::stable(1.63.0)]` on 1.63.0 alone.
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Stable, args, item)
}

/// Keeps the item on a beta compiler.
///
/// ```
/// #[toolgate::beta]
/// fn only_on_beta() {}
/// # fn main() {}
/// ```
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Beta, args, item)
}

/// Keeps the item on a nightly (or a development build), or on the nightly
/// of one date.
///
/// ```
/// #[toolgate::nightly]
/// fn unstable_path() {}
/// #[toolgate::nightly(2026-05-20)]
/// fn that_nightly() {}
/// # fn main() {}
/// ```
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Nightly, args, item)
}

/// Keeps the item on a compiler of the given release or nightly date, or
/// newer.
///
/// ```
/// #[toolgate::since(1.60)]
/// fn f() -> u32 { 1 }
/// #[toolgate::before(1.60)]
/// fn f() -> u32 { 0 }
/// # fn main() { assert_eq!(f(), 1); }
/// ```
///
/// A nightly date such as `since(2026-05-01)` holds on nightlies of that
/// date or later and on `-dev` builds, never on stable or beta.
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Since, args, item)
}

/// Keeps the item on a compiler older than the given release or nightly
/// date; the exact opposite of `since`, so that `before(2026-05-01)` holds on
/// every stable and beta compiler, and on no `-dev` build.
///
/// ```
/// #[toolgate::before(1.40)]
/// fn ancient() {}
/// # fn main() {}
/// ```
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Before, args, item)
}

/// Keeps the item when the selector inside does not hold.
///
/// ```
/// #[toolgate::not(nightly)]
/// fn features() -> &'static str { "stable ones" }
/// #[toolgate::nightly]
/// fn features() -> &'static str { "all of them" }
/// # fn main() { features(); }
/// ```
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Not, args, item)
}

/// Keeps the item when at least one of the selectors holds. Inside another
/// selector, `any()` never holds; as an attribute, `#[toolgate::any()]` is an
/// error.
///
/// ```
/// #[toolgate::any(stable, beta)]
/// fn released() {}
/// # fn main() {}
/// ```
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Any, args, item)
}

/// Keeps the item when every one of the selectors holds. Inside another
/// selector, `all()` always holds; as an attribute, `#[toolgate::all()]` is
/// an error.
///
/// ```
/// #[toolgate::all(since(1.31), not(nightly))]
/// fn f() {}
/// # fn main() {}
/// ```
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::All, args, item)
}

/// `attr(selector, attributes…)` puts the attributes on the item when the
/// selector holds; `attr(selector, const)` makes the function `const`.
///
/// ```
/// #[toolgate::attr(since(1.40), derive(Clone, Copy), must_use)]
/// struct Token(u8);
///
/// #[toolgate::attr(since(1.61), const)]
/// pub unsafe fn first(bytes: *const u8) -> u8 { *bytes }
///
/// # fn main() {
/// let t = Token(1);
/// let _copy = t;
/// let _again = t;
/// # }
/// ```
///
/// When the selector does not hold, the item is left as it is. `const` stands
/// alone (`attr(since(1.61), const, inline)` is an error) and only on a
/// function; it goes where the language wants it, after the attributes and
/// `pub`, before `async`, `unsafe`, `extern "C"` and `fn`.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    expand(Macro::Attr, args, item)
}

/// `true` when the selector holds, `false` otherwise; usable anywhere a
/// `bool` literal is, const context included.
///
/// ```
/// const ON_STABLE: bool = toolgate::cfg!(stable);
/// # fn main() {
/// assert_eq!(ON_STABLE, !toolgate::cfg!(any(beta, nightly)));
/// # }
/// ```
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    expand(Macro::Cfg, input, TokenStream::new())
}

/// The tokens of the first arm whose selector holds, as they came: never
/// parsed, so that an arm can hold syntax that older compilers cannot read.
///
/// ```
/// toolgate::select! {
///     since(1.82) => {
///         pub fn addr(x: &u8) -> *const u8 { &raw const *x }
///     }
///     _ => {
///         pub fn addr(x: &u8) -> *const u8 { x as *const u8 }
///     }
/// }
///
/// # fn main() {
/// let n = toolgate::select! { since(1.79) => { const { 40 + 2 } } _ => { 42 } };
/// assert_eq!(n, 42);
/// assert!(!addr(&1).is_null());
/// # }
/// ```
///
/// Arms are `SELECTOR => { TOKENS }`, commas between them optional; a last
/// arm `_ => { TOKENS }` is taken when none before it holds, and without one
/// a `select!` of which no arm holds is nothing. It stands wherever a macro
/// can: among items or statements, in an expression, a type or a pattern.
///
/// ```compile_fail
/// toolgate::select! {
///     _ => { fn f() {} }
///     since(1.63) => { fn f() {} } // error: the `_` arm must come last
/// }
/// # fn main() {}
/// ```
///
/// Where the package sets a `rust-version` below the lowest release on which
/// the taken arm can be chosen, each item and `let` statement at the top of
/// the arm that its first tokens show carries `#[clippy::msrv = "…"]` of that
/// release, as an item kept by a selector attribute does (see the crate's
/// documentation); an arm that is an expression carries none, since rustc
/// takes attributes on expressions on nightly only.
#[proc_macro]
pub fn select(input: TokenStream) -> TokenStream {
    expand(Macro::Select, input, TokenStream::new())
}

// The README's Rust examples run as doc tests, so that what it promises is
// what the macros do.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeExamples;

#[cfg(test)]
mod tests {
    use std::ffi::CStr;
    use std::os::raw::c_char;

    extern "C" {
        fn toolgate_macro_count() -> usize;
        fn toolgate_macro(index: usize, kind: *mut u8, name: *mut *const c_char) -> i32;
    }

    /// The registration table of the C++ library, which the bridge's
    /// `Macro` numbers in the same order.
    fn registrations() -> Vec<(u8, String)> {
        let mut table = Vec::new();
        // SAFETY: the library's table is static; each name in it is a C
        // string literal.
        for index in 0..unsafe { toolgate_macro_count() } {
            let mut kind = 0u8;
            let mut name: *const c_char = std::ptr::null();
            if unsafe { toolgate_macro(index, &mut kind, &mut name) } == 0 && !name.is_null() {
                let name = unsafe { CStr::from_ptr(name) };
                table.push((kind, name.to_string_lossy().into_owned()));
            }
        }
        table
    }

    #[test]
    fn registrations_match_the_library() {
        use toolgate_bridge::Macro;
        // Each macro as the bridge numbers it, and what the library's table
        // must hold at that number.
        let expected = [
            (Macro::Stable as usize, 1, "stable"),
            (Macro::Beta as usize, 1, "beta"),
            (Macro::Nightly as usize, 1, "nightly"),
            (Macro::Since as usize, 1, "since"),
            (Macro::Before as usize, 1, "before"),
            (Macro::Not as usize, 1, "not"),
            (Macro::Any as usize, 1, "any"),
            (Macro::All as usize, 1, "all"),
            (Macro::Attr as usize, 1, "attr"),
            (Macro::Cfg as usize, 2, "cfg"),
            (Macro::Select as usize, 2, "select"),
        ];
        let table = registrations();
        let table: Vec<(usize, u8, &str)> = table
            .iter()
            .enumerate()
            .map(|(i, (k, n))| (i, *k, n.as_str()))
            .collect();
        assert_eq!(table, expected);
    }
}
