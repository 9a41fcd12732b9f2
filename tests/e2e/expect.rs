// The compiler version that toolgate ought to have read, as the runner
// (tests/e2e/run.sh) states it for each toolchain, at compile time:
//
//   TOOLGATE_EXPECT_CHANNEL  stable | beta | nightly | dev
//   TOOLGATE_EXPECT_MINOR    Y of 1.Y.Z
//   TOOLGATE_EXPECT_PATCH    Z of 1.Y.Z
//   TOOLGATE_EXPECT_DATE     YYYY-MM-DD, the nightly's publication date
//                            (nightly only)
//
// Nothing here works the version out for itself: the test cannot know which
// rustc cargo used. When the variables are not set (a plain `cargo test`),
// the expectation is what toolgate's build script read, which it hands to
// every target of the package as TOOLGATE_RUSTC_VERSION: the tests then check
// that the macros agree with that reading, and the runner, which states the
// truth, checks the reading itself.

#![allow(dead_code)]

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    Nightly,
    Dev,
}

#[derive(Clone, Copy, Debug)]
pub struct Expect {
    pub channel: Channel,
    pub minor: u16,
    pub patch: u16,
    /// YYYY-MM-DD, so that dates order as strings.
    pub date: Option<&'static str>,
}

const HOW: &str = "set TOOLGATE_EXPECT_CHANNEL (stable|beta|nightly|dev), TOOLGATE_EXPECT_MINOR, \
                   TOOLGATE_EXPECT_PATCH and, for a nightly, TOOLGATE_EXPECT_DATE (YYYY-MM-DD) to the \
                   version of the compiler that builds the tests; tests/e2e/run.sh does so for every \
                   toolchain it runs";

fn number(name: &str, value: Option<&'static str>) -> u16 {
    match value.map(|v| v.parse::<u16>()) {
        Some(Ok(n)) => n,
        Some(Err(_)) => panic!("{} = {:?} is no number; {}", name, value.unwrap(), HOW),
        None => panic!("{} is not set; {}", name, HOW),
    }
}

fn is_date(text: &str) -> bool {
    let b = text.as_bytes();
    b.len() == 10
        && b.iter()
            .enumerate()
            .all(|(i, c)| if i == 4 || i == 7 { *c == b'-' } else { c.is_ascii_digit() })
}

pub fn expect() -> Expect {
    if option_env!("TOOLGATE_EXPECT_CHANNEL").is_none() {
        return read_by_build(env!("TOOLGATE_RUSTC_VERSION"));
    }
    let channel = match option_env!("TOOLGATE_EXPECT_CHANNEL") {
        Some("stable") => Channel::Stable,
        Some("beta") => Channel::Beta,
        Some("nightly") => Channel::Nightly,
        Some("dev") => Channel::Dev,
        Some(other) => panic!("TOOLGATE_EXPECT_CHANNEL = {:?} is no channel; {}", other, HOW),
        None => panic!("TOOLGATE_EXPECT_CHANNEL is not set; {}", HOW),
    };
    let minor = number("TOOLGATE_EXPECT_MINOR", option_env!("TOOLGATE_EXPECT_MINOR"));
    let patch = number("TOOLGATE_EXPECT_PATCH", option_env!("TOOLGATE_EXPECT_PATCH"));
    let date = option_env!("TOOLGATE_EXPECT_DATE").filter(|d| !d.is_empty());
    match (channel, date) {
        (Channel::Nightly, Some(d)) if is_date(d) => {}
        (Channel::Nightly, _) => panic!("TOOLGATE_EXPECT_DATE = {:?} is no YYYY-MM-DD date; {}", date, HOW),
        (_, Some(d)) => panic!("TOOLGATE_EXPECT_DATE = {:?} is set for a {:?} compiler; {}", d, channel, HOW),
        (_, None) => {}
    }
    Expect { channel, minor, patch, date }
}

/// "1.95.0 stable", "1.97.0 nightly 2026-05-20", "1.96.0 beta", "1.98.0 dev".
fn read_by_build(text: &'static str) -> Expect {
    let bad = || -> ! { panic!("TOOLGATE_RUSTC_VERSION = {:?} is not a version; {}", text, HOW) };
    let mut words = text.split(' ');
    let numbers: Vec<&str> = words.next().unwrap_or("").split('.').collect();
    let (minor, patch) = match numbers.as_slice() {
        ["1", minor, patch] => match (minor.parse(), patch.parse()) {
            (Ok(minor), Ok(patch)) => (minor, patch),
            _ => bad(),
        },
        _ => bad(),
    };
    let (channel, date) = match (words.next(), words.next(), words.next()) {
        (Some("stable"), None, None) => (Channel::Stable, None),
        (Some("beta"), None, None) => (Channel::Beta, None),
        (Some("nightly"), Some(date), None) if is_date(date) => (Channel::Nightly, Some(date)),
        (Some("dev"), None, None) => (Channel::Dev, None),
        _ => bad(),
    };
    Expect { channel, minor, patch, date }
}

impl Expect {
    /// The version numbers are this release or a later one, on any channel.
    pub fn since(&self, minor: u16, patch: u16) -> bool {
        (self.minor, self.patch) >= (minor, patch)
    }

    /// A nightly of this date or later; every dev build, no stable or beta.
    pub fn since_date(&self, date: &str) -> bool {
        match self.channel {
            Channel::Stable | Channel::Beta => false,
            Channel::Nightly => self.date.unwrap() >= date,
            Channel::Dev => true,
        }
    }

    /// Exactly the nightly of this date.
    pub fn nightly_of(&self, date: &str) -> bool {
        self.channel == Channel::Nightly && self.date == Some(date)
    }

    pub fn stable_release(&self, minor: u16, patch: Option<u16>) -> bool {
        self.channel == Channel::Stable && self.minor == minor && patch.map_or(true, |p| p == self.patch)
    }
}
