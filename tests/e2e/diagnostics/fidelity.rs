// Items come back from toolgate with the user's own spans: rustc's errors in
// them point at the tokens the user wrote, whichever way the item arrived.
#![allow(dead_code, unused)]

#[toolgate::not(any())]
fn kept() -> u32 {
    let x: u32 = "kept";
    x
}

// Reported only by a stable compiler; elsewhere the item is gone.
#[toolgate::stable]
fn on_stable() -> u32 {
    "stable"
}

#[toolgate::attr(all(), const)]
pub fn made_const() -> u32 {
    "const"
}

#[toolgate::attr(all(), derive(Debug))]
struct Derived {
    field: Missing,
}

macro_rules! gate {
    ($i:item) => {
        #[toolgate::not(any())]
        $i
    };
}
gate! {
    fn through_item() -> u32 { "item" }
}

macro_rules! make_const {
    ($v:vis $name:ident) => {
        #[toolgate::attr(all(), const)]
        $v fn $name() -> u32 { 1 }
    };
}
make_const!(pub through_vis);

fn main() {}
