// Malformed selectors, written as attributes and as `cfg!`. Every failing
// item is named after a plain item of `traces`: had the item survived the
// error, rustc would report it as defined twice (E0428).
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
    pub fn t10() {}
    pub fn t11() {}
    pub fn t12() {}
    pub fn t13() {}
    pub fn t14() {}
    pub fn t15() {}
    pub fn t16() {}
    pub fn t17() {}
    pub fn t18() {}
    pub fn t19() {}
    pub fn t20() {}
    pub fn t21() {}
    pub fn t22() {}
    pub fn t23() {}
    pub fn t24() {}
    pub fn t25() {}
    pub fn t26() {}
    pub fn t27() {}
    pub fn t28() {}
    pub fn t29() {}
    pub fn t30() {}
    pub fn kept() {}

    // A selector that holds keeps its item: the duplicate shows that rustc
    // reports a leaked item even among the errors of this file.
    #[toolgate::not(any())]
    pub fn kept() {}

    // Keywords that need their parentheses, written without them.
    #[toolgate::since]
    pub fn t1() {}
    #[toolgate::before()]
    pub fn t2() {}
    #[toolgate::not]
    pub fn t3() {}
    #[toolgate::any()]
    pub fn t4() {}
    #[toolgate::all]
    pub fn t5() {}
    // `beta` takes no arguments: its group is left over.
    #[toolgate::beta(1.34)]
    pub fn t6() {}

    // Release numbers, dates and bounds.
    #[toolgate::since(stable)]
    pub fn t7() {}
    #[toolgate::stable(1.3_4)]
    pub fn t8() {}
    #[toolgate::stable(1.34 1.35)]
    pub fn t9() {}
    #[toolgate::stable(1.34,,)]
    pub fn t10() {}
    #[toolgate::nightly(2019-01)]
    pub fn t11() {}
    #[toolgate::nightly(2019-13-01)]
    pub fn t12() {}
    #[toolgate::since(1)]
    pub fn t13() {}
    #[toolgate::since(2019.01)]
    pub fn t14() {}
    #[toolgate::before("1.34")]
    pub fn t15() {}
    #[toolgate::since(-1)]
    pub fn t16() {}
    #[toolgate::stable(1.65536)]
    pub fn t17() {}
    #[toolgate::since(1.34.)]
    pub fn t18() {}
    #[toolgate::nightly(2019-01-01u8)]
    pub fn t19() {}
    #[toolgate::stable(1.34.2.5)]
    pub fn t20() {}

    // Combinators.
    #[toolgate::not(stable, beta)]
    pub fn t21() {}
    #[toolgate::any(,stable)]
    pub fn t22() {}
    #[toolgate::any(stable,,beta)]
    pub fn t23() {}
    #[toolgate::any(stable beta)]
    pub fn t24() {}
    #[toolgate::all(stable, foo)]
    pub fn t25() {}
    #[toolgate::any(Stable, r#stable)]
    pub fn t26() {}
    #[toolgate::all(r#stable)]
    pub fn t27() {}
    #[toolgate::not(since 1.34)]
    pub fn t28() {}
    #[toolgate::not(since[1.34])]
    pub fn t29() {}
    #[toolgate::any(stable, not(before))]
    pub fn t30() {}
}

// Selectors that reach toolgate through a declarative macro, some of them
// inside the invisible groups of captured fragments, are judged as if
// written in place, and their errors point at the tokens of the invocation.
macro_rules! cfg_expr {
    ($e:expr) => {
        toolgate::cfg!($e)
    };
}
macro_rules! since_expr {
    ($e:expr) => {
        toolgate::cfg!(since($e))
    };
}
macro_rules! gate_tts {
    ($name:ident, $($s:tt)*) => {
        #[toolgate::any($($s)*)]
        pub fn $name() {}
    };
}
mod fragments {
    pub fn t31() {}
    pub fn t32() {}
    gate_tts!(t31, stable beta);
    gate_tts!(t32, since(1.2.3.4));
}

fn main() {
    let _ = [
        toolgate::cfg!(),
        toolgate::cfg!(stable, beta),
        toolgate::cfg!(stable[1.34]),
        toolgate::cfg!(beta(1.2)),
        toolgate::cfg!(1.34),
        toolgate::cfg!((stable)),
        toolgate::cfg!(since),
        toolgate::cfg!(since{1.34}),
        toolgate::cfg!(nightly()),
        toolgate::cfg!(not()),
        toolgate::cfg!(since()),
        toolgate::cfg!(STABLE),
        cfg_expr!(since(stable)),
        cfg_expr!(stable + 1),
        since_expr!(x),
        since_expr!(2019 - 01),
    ];
}
