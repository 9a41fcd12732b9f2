// toolgate's macros in real code, decided for the compiler that builds this
// test, whose version the runner states (see tests/e2e/expect.rs). Items
// come in pairs under complementary selectors: rustc itself rejects a pair
// of which both or neither survived, and the survivor says which it was.

#![allow(dead_code)]

#[path = "e2e/expect.rs"]
mod expect;

use expect::{expect, Channel, Expect};
use std::fmt::Debug;
use std::marker::PhantomData;
use std::mem::{align_of, size_of};

// Holds on every compiler that can build toolgate, whichever its channel, so
// that these uses need no expectation: a wrong answer fails the build.
const _: () = assert!(toolgate::cfg!(all()) && !toolgate::cfg!(any()) && toolgate::cfg!(not(any())));
const _: () = assert!(toolgate::cfg!(since(1.63)) && !toolgate::cfg!(before(1.63.0)));
const _: () = assert!(toolgate::cfg!(stable) as u8 + toolgate::cfg!(beta) as u8 + toolgate::cfg!(nightly) as u8 == 1);
const _: () = assert!(toolgate::cfg!(since(1.96)) != toolgate::cfg!(before(1.96)));
const _: () = assert!(toolgate::cfg!(since(2026-05-20)) != toolgate::cfg!(before(2026-05-20)));
const _: [(); 1] = [(); toolgate::cfg!(any(beta, since(1.0))) as usize];

const STABLE: bool = toolgate::cfg!(stable);
static NIGHTLY: bool = toolgate::cfg!(nightly);

#[test]
fn cfg_decides_every_selector_form() {
    let e = expect();
    let stable = e.channel == Channel::Stable;
    let beta = e.channel == Channel::Beta;
    let nightly = e.channel == Channel::Nightly || e.channel == Channel::Dev;
    let cases: &[(bool, &str, bool)] = &[
        (toolgate::cfg!(stable), "stable", stable),
        (toolgate::cfg!(beta), "beta", beta),
        (toolgate::cfg!(nightly), "nightly", nightly),
        (STABLE, "const stable", stable),
        (NIGHTLY, "static nightly", nightly),
        (toolgate::cfg!(stable(1.95)), "stable(1.95)", e.stable_release(95, None)),
        (toolgate::cfg!(stable(1.95.0)), "stable(1.95.0)", e.stable_release(95, Some(0))),
        (toolgate::cfg!(stable(1.95.1)), "stable(1.95.1)", e.stable_release(95, Some(1))),
        (toolgate::cfg!(stable(1.095,)), "stable(1.095,)", e.stable_release(95, None)),
        (toolgate::cfg!(stable(1.63)), "stable(1.63)", e.stable_release(63, None)),
        (toolgate::cfg!(stable(1.63.0)), "stable(1.63.0)", e.stable_release(63, Some(0))),
        (toolgate::cfg!(stable(1.96)), "stable(1.96)", e.stable_release(96, None)),
        (toolgate::cfg!(nightly(2026-05-20)), "nightly(2026-05-20)", e.nightly_of("2026-05-20")),
        (toolgate::cfg!(nightly(2026-05-19)), "nightly(2026-05-19)", e.nightly_of("2026-05-19")),
        (toolgate::cfg!(nightly(2026-05-21,)), "nightly(2026-05-21,)", e.nightly_of("2026-05-21")),
        (toolgate::cfg!(nightly(02026-5-20)), "nightly(02026-5-20)", e.nightly_of("2026-05-20")),
        (toolgate::cfg!(since(1.63)), "since(1.63)", e.since(63, 0)),
        (toolgate::cfg!(since(1.95)), "since(1.95)", e.since(95, 0)),
        (toolgate::cfg!(since(1.95.1)), "since(1.95.1)", e.since(95, 1)),
        (toolgate::cfg!(since(1.96)), "since(1.96)", e.since(96, 0)),
        (toolgate::cfg!(since(1.97,)), "since(1.97,)", e.since(97, 0)),
        (toolgate::cfg!(since(1.98)), "since(1.98)", e.since(98, 0)),
        (toolgate::cfg!(since(1.99)), "since(1.99)", e.since(99, 0)),
        (toolgate::cfg!(before(1.95)), "before(1.95)", !e.since(95, 0)),
        (toolgate::cfg!(before(1.96)), "before(1.96)", !e.since(96, 0)),
        (toolgate::cfg!(before(1.63.1)), "before(1.63.1)", !e.since(63, 1)),
        (toolgate::cfg!(since(2026-05-19)), "since(2026-05-19)", e.since_date("2026-05-19")),
        (toolgate::cfg!(since(2026-05-20)), "since(2026-05-20)", e.since_date("2026-05-20")),
        (toolgate::cfg!(since(2026-05-21)), "since(2026-05-21)", e.since_date("2026-05-21")),
        (toolgate::cfg!(before(2026-05-20,)), "before(2026-05-20,)", !e.since_date("2026-05-20")),
        (toolgate::cfg!(before(2026-05-21)), "before(2026-05-21)", !e.since_date("2026-05-21")),
        (toolgate::cfg!(since(2999-12-31)), "since(2999-12-31)", e.channel == Channel::Dev),
        (toolgate::cfg!(before(2000-01-01)), "before(2000-01-01)", stable || beta),
        (toolgate::cfg!(not(stable)), "not(stable)", !stable),
        (toolgate::cfg!(not(nightly,)), "not(nightly,)", !nightly),
        (toolgate::cfg!(not(not(not(beta)))), "not(not(not(beta)))", !beta),
        (toolgate::cfg!(any()), "any()", false),
        (toolgate::cfg!(all()), "all()", true),
        (toolgate::cfg!(not(any())), "not(any())", true),
        (toolgate::cfg!(any(stable, beta)), "any(stable, beta)", stable || beta),
        (toolgate::cfg!(any(beta, nightly,)), "any(beta, nightly,)", beta || nightly),
        (toolgate::cfg!(all(since(1.63), before(1.96))), "all(since(1.63), before(1.96))", !e.since(96, 0)),
        (
            toolgate::cfg!(all(nightly, not(since(2999-12-31)),)),
            "all(nightly, not(since(2999-12-31)),)",
            e.channel == Channel::Nightly,
        ),
        (
            toolgate::cfg!(any(all(beta, since(1.96)), all(nightly, before(2026-05-21)), stable(1.63))),
            "any(all(beta, since(1.96)), all(nightly, before(2026-05-21)), stable(1.63))",
            (beta && e.since(96, 0)) || (nightly && !e.since_date("2026-05-21")) || e.stable_release(63, None),
        ),
    ];
    let wrong: Vec<String> = cases
        .iter()
        .filter(|c| c.0 != c.2)
        .map(|c| format!("cfg!({}) is {}, expected {}", c.1, c.0, c.2))
        .collect();
    assert!(wrong.is_empty(), "on {:?}:\n{}", e, wrong.join("\n"));
}

#[test]
fn cfg_in_expression_positions() {
    let e = expect();
    let which = if toolgate::cfg!(stable) { 1 } else if toolgate::cfg!(beta) { 2 } else { 3 };
    let expected = match e.channel {
        Channel::Stable => 1,
        Channel::Beta => 2,
        Channel::Nightly | Channel::Dev => 3,
    };
    assert_eq!(which, expected);
    match (toolgate::cfg!(since(1.63)), toolgate::cfg!(any())) {
        (true, false) => {}
        other => panic!("{:?}", other),
    }
}

// One definition of `channel` survives on each compiler.
#[toolgate::stable]
fn channel() -> Channel {
    Channel::Stable
}
#[toolgate::beta]
fn channel() -> Channel {
    Channel::Beta
}
#[toolgate::all(nightly, not(since(2999-12-31)))]
fn channel() -> Channel {
    Channel::Nightly
}
#[toolgate::since(2999-12-31)]
fn channel() -> Channel {
    Channel::Dev
}

/// Each function in `gated` is defined twice, under complementary gates,
/// and returns whether the first of the two (the selector named) was kept.
mod gated {
    #[toolgate::stable]
    pub fn stable() -> bool {
        true
    }
    #[toolgate::not(stable)]
    pub fn stable() -> bool {
        false
    }

    #[toolgate::stable()]
    pub fn stable_empty() -> bool {
        true
    }
    #[toolgate::any(beta, nightly)]
    pub fn stable_empty() -> bool {
        false
    }

    #[toolgate::stable(1.95)]
    pub fn stable_1_95() -> bool {
        true
    }
    #[toolgate::not(stable(1.95))]
    pub fn stable_1_95() -> bool {
        false
    }

    #[toolgate::stable(1.63.0)]
    pub fn stable_1_63_0() -> bool {
        true
    }
    #[toolgate::not(stable(1.63.0))]
    pub fn stable_1_63_0() -> bool {
        false
    }

    #[toolgate::beta]
    pub fn beta() -> bool {
        true
    }
    #[toolgate::not(beta,)]
    pub fn beta() -> bool {
        false
    }

    #[toolgate::nightly]
    pub fn nightly() -> bool {
        true
    }
    #[toolgate::any(stable, beta)]
    pub fn nightly() -> bool {
        false
    }

    #[toolgate::nightly(2026-05-20)]
    pub fn nightly_2026_05_20() -> bool {
        true
    }
    #[toolgate::not(nightly(2026-05-20))]
    pub fn nightly_2026_05_20() -> bool {
        false
    }

    #[toolgate::nightly(2026-05-19)]
    pub fn nightly_2026_05_19() -> bool {
        true
    }
    #[toolgate::not(nightly(2026-05-19))]
    pub fn nightly_2026_05_19() -> bool {
        false
    }

    #[toolgate::since(1.96)]
    pub fn since_1_96() -> bool {
        true
    }
    #[toolgate::before(1.96)]
    pub fn since_1_96() -> bool {
        false
    }

    #[toolgate::since(1.95.1,)]
    pub fn since_1_95_1() -> bool {
        true
    }
    #[toolgate::before(1.95.1,)]
    pub fn since_1_95_1() -> bool {
        false
    }

    #[toolgate::since(2026-05-20)]
    pub fn since_2026_05_20() -> bool {
        true
    }
    #[toolgate::before(2026-05-20)]
    pub fn since_2026_05_20() -> bool {
        false
    }

    // The attribute's own delimiters do not matter: its arguments are the
    // selector's.
    #[toolgate::since[1.97]]
    pub fn since_1_97() -> bool {
        true
    }
    #[toolgate::before{1.97}]
    pub fn since_1_97() -> bool {
        false
    }

    #[toolgate::any(stable(1.63), beta)]
    pub fn any_stable_1_63_beta() -> bool {
        true
    }
    #[toolgate::all(not(stable(1.63)), not(beta),)]
    pub fn any_stable_1_63_beta() -> bool {
        false
    }

    // `#[toolgate::not(any())]` would be bare `all`, which needs its parentheses.
    #[toolgate::all(all(), not(any()))]
    pub fn all_empty() -> bool {
        true
    }
    #[toolgate::any(any(), not(all()),)]
    pub fn all_empty() -> bool {
        false
    }
}

#[test]
fn selector_attributes_keep_exactly_one_of_each_pair() {
    let e = expect();
    assert_eq!(channel(), e.channel);
    let stable = e.channel == Channel::Stable;
    let cases: &[(bool, &str, bool)] = &[
        (gated::stable(), "stable", stable),
        (gated::stable_empty(), "stable()", stable),
        (gated::stable_1_95(), "stable(1.95)", e.stable_release(95, None)),
        (gated::stable_1_63_0(), "stable(1.63.0)", e.stable_release(63, Some(0))),
        (gated::beta(), "beta", e.channel == Channel::Beta),
        (gated::nightly(), "nightly", !stable && e.channel != Channel::Beta),
        (gated::nightly_2026_05_20(), "nightly(2026-05-20)", e.nightly_of("2026-05-20")),
        (gated::nightly_2026_05_19(), "nightly(2026-05-19)", e.nightly_of("2026-05-19")),
        (gated::since_1_96(), "since(1.96)", e.since(96, 0)),
        (gated::since_1_95_1(), "since(1.95.1,)", e.since(95, 1)),
        (gated::since_2026_05_20(), "since(2026-05-20)", e.since_date("2026-05-20")),
        (gated::since_1_97(), "since[1.97]", e.since(97, 0)),
        (gated::any_stable_1_63_beta(), "any(stable(1.63), beta)", e.stable_release(63, None) || e.channel == Channel::Beta),
        (gated::all_empty(), "all(all(), not(any()))", true),
    ];
    let wrong: Vec<String> = cases
        .iter()
        .filter(|c| c.0 != c.2)
        .map(|c| format!("#[toolgate::{}] kept: {}, expected {}", c.1, c.0, c.2))
        .collect();
    assert!(wrong.is_empty(), "on {:?}:\n{}", e, wrong.join("\n"));
}

// Other kinds of items, and items inside impls, traits and functions.
#[toolgate::not(any())]
struct Kept(u8);
#[toolgate::not(all())]
struct Kept(u16);

#[toolgate::since(1.63)]
impl Kept {
    #[toolgate::not(all())]
    fn method(&self) -> u32 {
        0
    }
    #[toolgate::not(any())]
    fn method(&self) -> u32 {
        u32::from(self.0) + 1
    }
}

trait Named {
    #[toolgate::since(1.63)]
    const NAME: &'static str = "kept";
}
impl Named for Kept {}

#[toolgate::not(all())]
mod gone {
    compile_error!("a module under a false selector must be gone");
}

#[toolgate::not(any())]
use std::collections::BTreeMap as Kept2;

#[test]
fn gates_other_items() {
    assert_eq!(size_of::<Kept>(), 1);
    assert_eq!(Kept(1).method(), 2);
    assert_eq!(Kept::NAME, "kept");
    let _: Kept2<u8, u8> = Kept2::new();

    #[toolgate::not(any())]
    fn local() -> u8 {
        1
    }
    #[toolgate::not(all())]
    fn local() -> u8 {
        2
    }
    assert_eq!(local(), 1);
}

// Whether a type implements Debug or Clone, without failing to compile when
// it does not: an inherent method whose bounds hold is chosen over a trait's.
struct Probe<T>(PhantomData<T>);
trait Fallback {
    fn debug(&self) -> bool {
        false
    }
    fn clone(&self) -> bool {
        false
    }
}
impl<T> Fallback for Probe<T> {}
impl<T: Debug> Probe<T> {
    fn debug(&self) -> bool {
        true
    }
}
impl<T: Clone> Probe<T> {
    fn clone(&self) -> bool {
        true
    }
}
fn probe<T>() -> Probe<T> {
    Probe(PhantomData)
}

#[toolgate::attr(all(), derive(Debug))]
struct AlwaysDebug;
#[toolgate::attr(any(), derive(Debug))]
struct NeverDebug;
#[toolgate::attr(stable, derive(Debug))]
struct DebugOnStable;
#[toolgate::attr(not(stable), derive(Clone))]
struct CloneUnlessStable;

// Several attributes at once, with a trailing comma; the first has to reach
// the item for the other two to mean anything.
#[toolgate::attr(all(), derive(Clone, Copy, PartialEq, Debug), repr(align(16)),)]
struct Several(u8);

#[toolgate::attr(since(1.96), repr(align(32)))]
struct AlignedSince196(u8);

#[toolgate::attr(all(), inline)]
fn inlined() -> u8 {
    1
}
#[toolgate::attr(nightly, inline(always), must_use)]
fn inlined_on_nightly() -> u8 {
    2
}

// `cfg` applied by `attr` removes the first; the second stays alone.
#[toolgate::attr(all(), cfg(any()))]
fn removed_by_cfg() -> u8 {
    1
}
fn removed_by_cfg() -> u8 {
    2
}

#[test]
fn attr_applies_its_attributes_only_when_the_selector_holds() {
    let e = expect();
    let stable = e.channel == Channel::Stable;
    assert_eq!(format!("{:?}", AlwaysDebug), "AlwaysDebug");
    assert!(!probe::<NeverDebug>().debug());
    assert_eq!(probe::<DebugOnStable>().debug(), stable);
    assert_eq!(probe::<CloneUnlessStable>().clone(), !stable);

    let a = Several(3);
    let b = a;
    assert_eq!(a, b);
    assert_eq!(align_of::<Several>(), 16);
    assert_eq!(align_of::<AlignedSince196>(), if e.since(96, 0) { 32 } else { 1 });

    assert_eq!(inlined() + inlined_on_nightly(), 3);
    assert_eq!(removed_by_cfg(), 2);
}

// `const` where the selector holds on every compiler: used in a constant.
#[toolgate::attr(all(), const)]
fn const_plain() -> u32 {
    1
}
#[toolgate::attr(all(), const,)]
pub fn const_pub() -> u32 {
    2
}
#[toolgate::attr(since(1.63), const)]
pub(crate) unsafe fn const_crate_unsafe() -> u32 {
    3
}
#[toolgate::attr(not(any()), const)]
#[inline]
pub fn const_after_inline() -> u32 {
    4
}
#[toolgate::attr(all(), const)]
extern "C" fn const_extern_c() -> u32 {
    5
}
#[toolgate::attr(all(), const)]
pub unsafe extern "C" fn const_unsafe_extern_c() -> u32 {
    6
}

const ALWAYS: [u32; 6] = unsafe {
    [const_plain(), const_pub(), const_crate_unsafe(), const_after_inline(), const_extern_c(), const_unsafe_extern_c()]
};

// `const` depending on the compiler: the constant that uses each function is
// gated by the same selector, since it could not compile otherwise. Whether
// the function is const where the selector fails is for the diagnostics.
#[toolgate::attr(stable, const)]
pub fn const_on_stable() -> u32 {
    10
}
#[toolgate::stable]
const ON_STABLE: Option<u32> = Some(const_on_stable());
#[toolgate::not(stable)]
const ON_STABLE: Option<u32> = None;

#[toolgate::attr(any(beta, nightly), const)]
pub(crate) unsafe fn const_unless_stable() -> u32 {
    20
}
#[toolgate::any(beta, nightly)]
const UNLESS_STABLE: Option<u32> = Some(unsafe { const_unless_stable() });
#[toolgate::stable]
const UNLESS_STABLE: Option<u32> = None;

#[toolgate::attr(since(1.96), const)]
#[inline]
unsafe extern "C" fn const_since_1_96() -> u32 {
    30
}
#[toolgate::since(1.96)]
const SINCE_1_96: Option<u32> = Some(unsafe { const_since_1_96() });
#[toolgate::before(1.96)]
const SINCE_1_96: Option<u32> = None;

#[test]
fn attr_const_makes_functions_const() {
    let e = expect();
    let stable = e.channel == Channel::Stable;
    assert_eq!(ALWAYS, [1, 2, 3, 4, 5, 6]);
    assert_eq!(ON_STABLE.is_some(), stable);
    assert_eq!(UNLESS_STABLE.is_some(), !stable);
    assert_eq!(SINCE_1_96.is_some(), e.since(96, 0));
    // Present whether or not they became const.
    assert_eq!(const_on_stable() + unsafe { const_unless_stable() + const_since_1_96() }, 60);
}

// Selectors, attributes and items that come through `macro_rules!`, most of
// them inside the invisible groups of captured fragments.
macro_rules! cfg_tts {
    ($($s:tt)*) => {
        toolgate::cfg!($($s)*)
    };
}
macro_rules! cfg_expr {
    ($e:expr) => {
        toolgate::cfg!($e)
    };
}
macro_rules! cfg_since {
    ($e:expr) => {
        toolgate::cfg!(since($e))
    };
}
macro_rules! cfg_nightly_on {
    ($y:literal - $m:literal - $d:literal) => {
        toolgate::cfg!(nightly($y - $m - $d))
    };
}
macro_rules! cfg_any {
    ($($e:expr),*) => {
        toolgate::cfg!(any($($e),*))
    };
}

#[test]
fn selectors_through_macro_rules() {
    let e = expect();
    let stable = e.channel == Channel::Stable;
    let cases: &[(bool, &str, bool)] = &[
        (cfg_tts!(stable), "tt stable", stable),
        (cfg_tts!(all(since(1.63), not(stable))), "tt all(…)", !stable),
        (cfg_expr!(stable), "expr stable", stable),
        (cfg_expr!(since(1.96)), "expr since(1.96)", e.since(96, 0)),
        (cfg_expr!(nightly(2026-05-20)), "expr nightly(2026-05-20)", e.nightly_of("2026-05-20")),
        (cfg_expr!(any(stable, beta)), "expr any(stable, beta)", stable || e.channel == Channel::Beta),
        (cfg_since!(1.96), "since(expr 1.96)", e.since(96, 0)),
        (cfg_since!(1.95.1), "since(expr 1.95.1)", e.since(95, 1)),
        (cfg_since!(2026-05-20), "since(expr 2026-05-20)", e.since_date("2026-05-20")),
        (cfg_nightly_on!(2026 - 05 - 20), "nightly(literals)", e.nightly_of("2026-05-20")),
        (cfg_any!(beta, since(1.97)), "any(exprs)", e.channel == Channel::Beta || e.since(97, 0)),
        (cfg_any!(), "any(no exprs)", false),
    ];
    let wrong: Vec<String> = cases
        .iter()
        .filter(|c| c.0 != c.2)
        .map(|c| format!("{} is {}, expected {}", c.1, c.0, c.2))
        .collect();
    assert!(wrong.is_empty(), "on {:?}:\n{}", e, wrong.join("\n"));
}

macro_rules! gate_meta {
    (#[$m:meta] $name:ident) => {
        #[$m]
        fn $name() -> bool {
            true
        }
    };
}
macro_rules! gate_item {
    ($i:item) => {
        #[toolgate::stable]
        $i
    };
}
macro_rules! with_attr {
    ($a:meta, $i:item) => {
        #[toolgate::attr(not(any()), $a)]
        $i
    };
}
macro_rules! const_with_vis {
    ($v:vis $name:ident -> $t:ty = $e:expr) => {
        #[toolgate::attr(all(), const)]
        $v fn $name() -> $t {
            $e
        }
    };
}
macro_rules! const_item {
    ($i:item) => {
        #[toolgate::attr(since(1.63), const)]
        $i
    };
}

gate_meta!(#[toolgate::since(1.63)] via_meta);
gate_item! {
    fn via_item() -> Channel { Channel::Stable }
}
#[toolgate::not(stable)]
fn via_item() -> Channel {
    Channel::Nightly
}
with_attr!(derive(Debug, Clone), struct WithMeta(u8););
const_with_vis!(pub const_pub_vis -> u32 = 7);
const_with_vis!(const_no_vis -> Option<&'static str> = Some("vis"));
const_item! {
    pub unsafe extern "C" fn const_from_item() -> u32 { 8 }
}
mod inner {
    const_with_vis!(pub(crate) const_crate_vis -> u32 = 9);
}

const THROUGH_MACROS: (u32, Option<&str>, u32, u32) =
    (const_pub_vis(), const_no_vis(), unsafe { const_from_item() }, inner::const_crate_vis());

// Types captured whole by `macro_rules!` keep their meaning in a function
// made const: rustc reads `&'static $t` with `$t` = `dyn A + Sync` as one
// type only while the fragment stays one, and a selector that holds must not
// turn valid code into "ambiguous `+` in a type".
pub trait Shape {
    fn sides(&self) -> u32;
}
pub struct Square;
impl Shape for Square {
    fn sides(&self) -> u32 {
        4
    }
}
const SQUARE: Square = Square;
fn noop() {}
const NOOP: fn() = noop;

macro_rules! const_ref {
    ($name:ident, $t:ty, $e:expr) => {
        #[toolgate::attr(since(1.0), const)]
        fn $name() -> &'static $t {
            $e
        }
    };
}
macro_rules! const_ty {
    ($v:vis $name:ident -> $t:ty = $e:expr) => {
        #[toolgate::attr(all(), const)]
        $v fn $name() -> Option<&'static $t> {
            Some($e)
        }
    };
}
macro_rules! const_meta {
    (#[$m:meta] $name:ident, $t:ty) => {
        #[toolgate::attr(all(), const)]
        #[$m]
        pub unsafe fn $name() -> *const $t {
            &SQUARE
        }
    };
}
macro_rules! const_item_of {
    ($name:ident, $t:ty) => {
        const_item! {
            pub fn $name() -> &'static $t { &SQUARE }
        }
    };
}
macro_rules! const_abi {
    ($abi:literal $name:ident) => {
        #[toolgate::attr(all(), const)]
        pub extern $abi fn $name() -> u32 {
            5
        }
    };
}
const_ref!(shape_sync, dyn Shape + Sync, &SQUARE);
const_ref!(shape_static, dyn Shape + Send + 'static, &SQUARE);
const_ref!(callable, impl Fn() + Sync, &NOOP);
const_ty!(pub shape_vis -> dyn Shape + Sync = &SQUARE);
const_meta!(#[inline] shape_ptr, dyn Shape + Sync);
const_item_of!(shape_item, dyn Shape + Sync);
const_abi!("C" const_c);

const VIS: &dyn Shape = match shape_vis() {
    Some(shape) => shape,
    None => &SQUARE,
};
const SHAPES: [&dyn Shape; 5] = [shape_sync(), shape_static(), VIS, unsafe { &*shape_ptr() }, shape_item()];
const CALLABLE: () = {
    let _ = callable();
};
const ABI: u32 = const_c();

#[test]
fn types_of_bounds_through_macro_rules_in_const_fns() {
    let sides: Vec<u32> = SHAPES.iter().map(|s| s.sides()).collect();
    assert_eq!(sides, [4; 5]);
    callable()();
    let _: () = CALLABLE;
    assert_eq!(ABI, 5);
}

#[test]
fn items_and_arguments_through_macro_rules() {
    let e = expect();
    assert!(via_meta());
    let kept = via_item();
    assert_eq!(kept == Channel::Stable, e.channel == Channel::Stable, "{:?}", kept);
    assert_eq!(format!("{:?}", WithMeta(1).clone()), "WithMeta(1)");
    assert_eq!(THROUGH_MACROS, (7, Some("vis"), 8, 9));
}

#[test]
fn expectation_is_consistent_with_this_build() {
    // The expectation must describe a compiler that can build toolgate; and
    // the build script's own reading, which decided everything above, is
    // shown when it disagrees, as the first thing to look at.
    let e: Expect = expect();
    assert!(e.minor >= 63, "{:?}", e);
    let read = match option_env!("TOOLGATE_RUSTC_VERSION") {
        Some(read) => read,
        None => return,
    };
    let channel = match e.channel {
        Channel::Stable => "stable".to_string(),
        Channel::Beta => "beta".to_string(),
        Channel::Nightly => format!("nightly {}", e.date.unwrap()),
        Channel::Dev => "dev".to_string(),
    };
    let stated = format!("1.{}.{} {}", e.minor, e.patch, channel);
    assert_eq!(read, stated, "build.rs read {:?}; the runner expected {:?}", read, stated);
}

// `select!` over syntax that rustc 1.63 cannot parse, in each position: each
// compiler takes an arm that it can read, and never sees the other.
toolgate::select! {
    since(1.82) => {
        unsafe extern "C" {
            pub safe fn abs(x: i32) -> i32;
        }
        pub fn absolute(x: i32) -> (i32, &'static str) {
            (abs(x), "safe")
        }
    }
    _ => {
        extern "C" {
            fn abs(x: i32) -> i32;
        }
        pub fn absolute(x: i32) -> (i32, &'static str) {
            (unsafe { abs(x) }, "unsafe")
        }
    },
}

// Commas between arms, none holding, no `_`: nothing, so no second `Word`.
toolgate::select! {
    any() => { type Word = u8; },
    before(1.0) => { type Word = u16; },
}
type Word = toolgate::select! { since(1.63) => { u32 } _ => { u8 } };

#[test]
fn select_takes_the_first_arm_that_holds_in_every_position() {
    let e = expect();
    let new = e.since(82, 0);
    assert_eq!(absolute(-3), (3, if new { "safe" } else { "unsafe" }));

    // Items and `let` statements inside a function.
    toolgate::select! {
        since(1.82) => {
            fn addr(x: &u8) -> *const u8 {
                &raw const *x
            }
            let arm = "raw";
        }
        _ => {
            fn addr(x: &u8) -> *const u8 {
                x as *const u8
            }
            let arm = "cast";
        }
    }
    let byte = 5u8;
    assert_eq!(addr(&byte), &byte as *const u8);
    assert_eq!(arm, if new { "raw" } else { "cast" });

    // An expression.
    let n = toolgate::select! { since(1.79) => { (const { 40 + 2 }, "inline const") } _ => { (42, "plain") } };
    assert_eq!(n, (42, if e.since(79, 0) { "inline const" } else { "plain" }));
    let word: Word = 7;
    assert_eq!(size_of::<Word>(), 4);
    assert_eq!(word, 7);
    let which = match 3 {
        toolgate::select! { since(1.63) => { 3 } _ => { 4 } } => "first",
        _ => "other",
    };
    assert_eq!(which, "first");
}

// Through `macro_rules!`: a selector captured as an expression and arms as
// token trees (which 1.63 cannot parse as items), and items captured whole,
// which arrive in invisible groups.
macro_rules! newer_or {
    ($s:expr, { $($new:tt)* }, { $($old:tt)* }) => {
        toolgate::select! { $s => { $($new)* } _ => { $($old)* } }
    };
}
macro_rules! items_since_1_70 {
    ($($i:item)*) => {
        toolgate::select! { since(1.70) => { $($i)* } _ => { pub fn via_items() -> u32 { 0 } } }
    };
}

newer_or!(since(1.82), {
    pub fn via_macro(x: &u8) -> (*const u8, bool) { (&raw const *x, true) }
}, {
    pub fn via_macro(x: &u8) -> (*const u8, bool) { (x as *const u8, false) }
});
items_since_1_70! {
    pub fn via_items() -> u32 { 1 }
    pub struct ViaItems;
}

#[test]
fn select_through_macro_rules() {
    let e = expect();
    let byte = 9u8;
    assert_eq!(via_macro(&byte), (&byte as *const u8, e.since(82, 0)));
    assert_eq!(via_items(), e.since(70, 0) as u32);
    let n = newer_or!(since(1.79), { const { 6 * 7 } }, { 42 });
    assert_eq!(n, 42);
}
