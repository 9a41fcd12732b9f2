// Malformed arguments of `attr`, and `const` on items that are no function.
// As in selectors.rs, every failing item has a plain namesake, so that an
// item that survived its error would show as E0428 (or, for an impl, E0119).
#![allow(dead_code, unused)]

mod traces {
    pub fn t1() {}
    pub fn t2() {}
    pub fn t3() {}
    pub fn t4() {}
    pub fn t5() {}
    pub fn t6() {}
    pub fn t7() {}
    pub fn t8() {}
    pub fn t9() {}
    pub struct T10;
    pub const T11: u32 = 0;
    pub mod t12 {}
    pub trait Marker {}
    impl Marker for T10 {}
    pub fn kept() {}

    // The arguments.
    #[toolgate::attr]
    pub fn t1() {}
    #[toolgate::attr()]
    pub fn t2() {}
    #[toolgate::attr(stable)]
    pub fn t3() {}
    #[toolgate::attr(stable inline)]
    pub fn t4() {}
    #[toolgate::attr(stable,)]
    pub fn t5() {}
    #[toolgate::attr(all(), const,,)]
    pub fn t6() {}
    #[toolgate::attr(all(), const, inline)]
    pub fn t7() {}
    #[toolgate::attr(foo, inline)]
    pub fn t8() {}
    #[toolgate::attr(since(1.2.x), inline)]
    pub fn t9() {}

    // `const` where the selector holds and no `fn` is at the top level.
    #[toolgate::attr(all(), const)]
    pub struct T10;
    #[toolgate::attr(all(), const)]
    pub const T11: u32 = 0;
    #[toolgate::attr(all(), const)]
    pub mod t12 {
        pub fn f() {}
    }
    #[toolgate::attr(all(), const)]
    impl Marker for T10 {
        fn f() {}
    }

    // The attribute tokens are rustc's to judge, at the user's spans: a word
    // that merely begins with `const` is an attribute like any other.
    #[toolgate::attr(all(), const_thing)]
    pub fn unknown_attribute() {}
    // The second comma is the first attribute token, handed to rustc as is.
    #[toolgate::attr(all(),, inline)]
    pub fn stray_comma() {}

    // Where the selector does not hold, nothing is checked and the item is
    // kept as written: its duplicate must be reported.
    #[toolgate::attr(any(), const)]
    pub fn kept() {}
    #[toolgate::attr(any(), const)]
    impl Marker for T10 {}
}

// An attribute captured as `$a:meta` reaches rustc with its own span.
macro_rules! with_attr {
    ($a:meta) => {
        #[toolgate::attr(all(), $a)]
        pub fn via_meta() {}
    };
}
with_attr!(no_such_attribute);

fn main() {}
