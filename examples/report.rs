//! Reports what toolgate decided for the compiler that built this program.
//!
//! Run it with several toolchains to see the answers change:
//! `cargo +stable run --example report`, `cargo +nightly run --example report`.

// Exactly one `channel` survives, whichever compiler builds this.
#[toolgate::stable]
fn channel() -> &'static str {
    "stable"
}
#[toolgate::beta]
fn channel() -> &'static str {
    "beta"
}
#[toolgate::all(nightly, not(since(2999-12-31)))]
fn channel() -> &'static str {
    "nightly"
}
#[toolgate::since(2999-12-31)]
fn channel() -> &'static str {
    "dev"
}

// Gated items: each records its name when it was compiled in.
macro_rules! gated {
    ($( #[$gate:meta] $name:ident ),* $(,)?) => {
        $(
            #[$gate]
            fn $name() -> Option<&'static str> { Some(stringify!($gate)) }
        )*
    };
}
gated! {
    #[toolgate::since(1.63)] since_1_63,
    #[toolgate::since(1.80)] since_1_80,
    #[toolgate::before(1.80)] before_1_80,
    #[toolgate::any(beta, nightly)] prerelease,
    #[toolgate::not(any(beta, nightly))] released,
    #[toolgate::nightly(2026-05-20)] nightly_2026_05_20,
}

// Fallbacks for the items that the gates above removed.
#[toolgate::not(since(1.63))]
fn since_1_63() -> Option<&'static str> { None }
#[toolgate::not(since(1.80))]
fn since_1_80() -> Option<&'static str> { None }
#[toolgate::since(1.80)]
fn before_1_80() -> Option<&'static str> { None }
#[toolgate::not(any(beta, nightly))]
fn prerelease() -> Option<&'static str> { None }
#[toolgate::any(beta, nightly)]
fn released() -> Option<&'static str> { None }
#[toolgate::not(nightly(2026-05-20))]
fn nightly_2026_05_20() -> Option<&'static str> { None }

// `attr`: a derive where the selector holds, and a fn made const.
#[toolgate::attr(since(1.31), derive(Debug, Clone, Copy))]
#[allow(dead_code)]
struct Derived(u8);

#[toolgate::attr(since(1.61), const)]
fn doubled(x: u32) -> u32 {
    x * 2
}

#[toolgate::since(1.61)]
const DOUBLED: Option<u32> = Some(doubled(21));
#[toolgate::before(1.61)]
const DOUBLED: Option<u32> = None;

const IS_STABLE: bool = toolgate::cfg!(stable);

fn main() {
    println!("toolgate read the compiler as: {}", env!("TOOLGATE_RUSTC_VERSION"));
    println!("channel item compiled in:      {}", channel());
    println!();
    println!("gated items:");
    let items: [(&str, Option<&str>); 6] = [
        ("since_1_63", since_1_63()),
        ("since_1_80", since_1_80()),
        ("before_1_80", before_1_80()),
        ("prerelease", prerelease()),
        ("released", released()),
        ("nightly_2026_05_20", nightly_2026_05_20()),
    ];
    for (name, gate) in items.iter() {
        match gate {
            Some(gate) => println!("  {:<20} compiled in   ({})", name, gate),
            None => println!("  {:<20} left out", name),
        }
    }
    println!();
    println!("cfg!:");
    println!("  cfg!(stable)               = {} (in a const: {})", toolgate::cfg!(stable), IS_STABLE);
    println!("  cfg!(beta)                 = {}", toolgate::cfg!(beta));
    println!("  cfg!(nightly)              = {}", toolgate::cfg!(nightly));
    println!("  cfg!(since(1.70))          = {}", toolgate::cfg!(since(1.70)));
    println!("  cfg!(stable(1.63))         = {}", toolgate::cfg!(stable(1.63)));
    println!("  cfg!(before(2026-01-01))   = {}", toolgate::cfg!(before(2026-01-01)));
    println!("  cfg!(all(since(1.63), not(nightly))) = {}", toolgate::cfg!(all(since(1.63), not(nightly))));
    println!();
    println!("attr: {:?} derived Debug; doubled(21) in a const = {:?}", Derived(7), DOUBLED);
}
