// The version of the compiler that builds this crate, which is the compiler
// that will load it as a macro: its release, its channel and, for a nightly,
// the date by which users name that nightly.
//
// `from_output` only reads text, so that real outputs of real compilers can be
// tested as data; `probe` is the thin shell that runs commands and reads files.
// Both say where they read the version too, which `cargo toolgate version`
// shows: the command, its `release:` line, and what dated a nightly.
//
// This file is compiled into the build script, whose own compile every clean
// build waits for: it is written with plain loops and matches rather than
// closures, iterator adapters and generic helpers, each of which would be
// instantiated and compiled anew in the build script. The derived traits are
// for the tests' comparisons only: deriving them in the build script cost
// about a sixth of its compile time beyond the floor's (rustc checks each
// derived impl against every impl of its trait in the standard library).

// Plain matches where clippy would have `?` and `Option::map`: each `?`
// instantiates the `Try` impls of its types, each `map` its closure.
#![allow(clippy::question_mark, clippy::manual_map)]

use std::ffi::OsString;
use std::fmt;
use std::fs;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::Command;

#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub enum Channel {
    Stable,
    Beta,
    Nightly(Date),
    Dev,
}

/// 1.minor.patch; the major number is always 1.
#[cfg_attr(test, derive(Clone, Copy, Debug, PartialEq, Eq))]
pub struct Version {
    pub channel: Channel,
    pub minor: u16,
    pub patch: u16,
}

/// Where a nightly's date came from. It owns no text (the manifest's path
/// is `Reading::manifest`): an enum that owns a string would need drop glue
/// of its own in the build script, whose every clean build compiles it.
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum DateSource {
    /// Not a nightly: there is no date.
    Undated,
    /// The top-level `date` of the toolchain manifest, which names this very
    /// compiler.
    Manifest,
    /// The day after this day, the `commit-date:` of `-vV`; a manifest
    /// found under the compiler's sysroot does not date it.
    CommitDate(Date),
}

/// The version, and what it was read from, for people who ask.
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub struct Reading {
    pub version: Version,
    /// The command that printed it, as people would type it.
    pub command: String,
    /// The value of its `release:` line.
    pub release: String,
    pub date: DateSource,
    /// For a nightly, the toolchain manifest found under the compiler's
    /// sysroot, which dated it or not (`date` says); "" when none was.
    pub manifest: String,
}

/// A toolchain manifest found under the compiler's sysroot.
pub struct Manifest<'a> {
    pub path: &'a str,
    pub text: &'a str,
}

#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub struct Error {
    pub message: String,
}

impl fmt::Display for Date {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

/// "1.95.0 stable", "1.97.0 nightly 2026-05-20": what the build read, for people.
impl fmt::Display for Version {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        if let Err(e) = write!(f, "1.{}.{} ", self.minor, self.patch) {
            return Err(e);
        }
        match &self.channel {
            Channel::Stable => f.write_str("stable"),
            Channel::Beta => f.write_str("beta"),
            Channel::Nightly(date) => write!(f, "nightly {}", date),
            Channel::Dev => f.write_str("dev"),
        }
    }
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(&self.message)
    }
}

/// The close of every message of `probe`'s, which the tool replaces with its
/// own where the compiler came from elsewhere than these variables.
pub const ADVICE: &str = "toolgate must know the version of the compiler that will load it; \
                      make RUSTC (and RUSTC_WRAPPER, RUSTC_WORKSPACE_WRAPPER if set) name a \
                      compiler that answers `-vV` as rustc does";

/// Where a toolchain installed by rustup keeps the manifest it was installed from.
pub const MANIFEST: &str = "lib/rustlib/multirust-channel-manifest.toml";

/// Reads the output of `<compiler> -vV`, obtained by running `command`.
/// `manifest` is the toolchain manifest found under the compiler's sysroot,
/// if any; only a nightly looks at it.
pub fn from_output(
    command: &str,
    output: &str,
    manifest: Option<Manifest>,
) -> Result<Reading, Error> {
    match read(command, output, manifest) {
        Ok(reading) => Ok(reading),
        Err(problem) => Err(Error {
            message: format!(
                "could not read the Rust compiler's version: {}\n`{}` printed:\n{}\n{}",
                problem,
                command,
                quote(output),
                ADVICE
            ),
        }),
    }
}

fn read(command: &str, output: &str, manifest: Option<Manifest>) -> Result<Reading, String> {
    let release = match field(output, "release") {
        Some(release) => release,
        None => return Err(String::from("no `release:` line")),
    };
    let dash = match release.find('-') {
        Some(dash) => dash,
        None => release.len(),
    };
    let (minor, patch) = match parse_numbers(&release[..dash]) {
        Some(numbers) => numbers,
        None => return Err(format!("release `{}` is not of the form 1.Y.Z", release)),
    };
    let mut date = DateSource::Undated;
    let mut found = "";
    let channel = match &release[dash..] {
        "" => Channel::Stable,
        "-nightly" => {
            if let Some(manifest) = &manifest {
                found = manifest.path;
            }
            let (nightly, source) = match nightly_date(output, release, manifest) {
                Ok(dated) => dated,
                Err(problem) => return Err(problem),
            };
            date = source;
            Channel::Nightly(nightly)
        }
        "-dev" => Channel::Dev,
        suffix if is_beta(suffix) => Channel::Beta,
        _ => {
            return Err(format!(
                "release `{}` has a channel other than -beta.N, -nightly or -dev",
                release
            ))
        }
    };
    Ok(Reading {
        version: Version {
            channel,
            minor,
            patch,
        },
        command: String::from(command),
        release: String::from(release),
        date,
        manifest: String::from(found),
    })
}

/// Whether a `-vV` output is a nightly's, which is when the manifest matters.
pub fn is_nightly(output: &str) -> bool {
    match field(output, "release") {
        Some(release) => release.ends_with("-nightly"),
        None => false,
    }
}

/// `text` indented, one line at a time, or a note that it is empty.
fn quote(text: &str) -> String {
    if text.trim().is_empty() {
        return String::from("    (nothing)");
    }
    let mut quoted = String::new();
    for line in text.lines() {
        // Every line pushes its indent, so only the first finds nothing
        // before it: no leading "\n" to cut off with `split_off`, whose
        // instantiation cost the build script's compile 7e6 instructions.
        if !quoted.is_empty() {
            quoted.push('\n');
        }
        quoted.push_str("    ");
        quoted.push_str(line);
    }
    quoted
}

/// The value of the line `name: value`.
fn field<'a>(output: &'a str, name: &str) -> Option<&'a str> {
    for line in output.lines() {
        if let Some(rest) = line.strip_prefix(name) {
            if let Some(value) = rest.strip_prefix(":") {
                return Some(value.trim());
            }
        }
    }
    None
}

/// "1.Y.Z" into (Y, Z).
fn parse_numbers(numbers: &str) -> Option<(u16, u16)> {
    let rest = match numbers.strip_prefix("1.") {
        Some(rest) => rest.as_bytes(),
        None => return None,
    };
    let mut dot = 0;
    while dot < rest.len() && rest[dot] != b'.' {
        dot += 1;
    }
    if dot == rest.len() {
        return None;
    }
    match (number(&rest[..dot]), number(&rest[dot + 1..])) {
        (Some(minor), Some(patch)) => Some((minor, patch)),
        _ => None,
    }
}

/// Decimal digits, at most u16::MAX.
fn number(digits: &[u8]) -> Option<u16> {
    if digits.is_empty() {
        return None;
    }
    let mut n: u32 = 0;
    for &b in digits {
        if !b.is_ascii_digit() {
            return None;
        }
        n = n * 10 + (b - b'0') as u32;
        if n > u16::MAX as u32 {
            return None;
        }
    }
    Some(n as u16)
}

/// "-beta.N"; the first betas of all printed a bare "-beta".
fn is_beta(suffix: &str) -> bool {
    match suffix.strip_prefix("-beta") {
        Some("") => true,
        Some(rest) => match rest.strip_prefix(".") {
            Some(n) => number(n.as_bytes()).is_some(),
            None => false,
        },
        None => false,
    }
}

// rustup names a nightly by the day it was published, and that is the name
// users write; `-vV` gives the day of its newest commit, almost always the day
// before. The manifest that rustup installed the toolchain from carries the
// publication date, but a wrapper or a stand-in script can answer for one
// compiler while pointing at another's sysroot, so the manifest counts only
// when its rustc is this very compiler: the version line of `-vV`, which must
// itself agree with `release:` (a stand-in may rewrite one and not the other).
fn nightly_date(
    output: &str,
    release: &str,
    manifest: Option<Manifest>,
) -> Result<(Date, DateSource), String> {
    if let Some(manifest) = manifest {
        let first = match output.lines().next() {
            Some(line) => line.trim(),
            None => "",
        };
        if let Some(own) = first.strip_prefix("rustc ") {
            let word = match own.find(' ') {
                Some(i) => &own[..i],
                None => own,
            };
            if word == release {
                if let Some(date) = manifest_date(manifest.text, own) {
                    return Ok((date, DateSource::Manifest));
                }
            }
        }
    }
    match field(output, "commit-date") {
        None | Some("unknown") => Err(String::from(
            "a nightly that names no commit-date, and no toolchain manifest of its own that \
             dates it",
        )),
        Some(text) => match parse_date(text) {
            Some(commit) => Ok((next_day(&commit), DateSource::CommitDate(commit))),
            None => Err(format!(
                "commit-date `{}` is not a date of the form YYYY-MM-DD",
                text
            )),
        },
    }
}

/// The manifest's top-level `date`, if its `[pkg.rustc]` is `own_version`.
fn manifest_date(manifest: &str, own_version: &str) -> Option<Date> {
    let mut section = "";
    let mut date = None;
    let mut rustc = None;
    for line in manifest.lines() {
        let line = line.trim();
        if let Some(mut header) = line.strip_prefix("[") {
            while let Some(rest) = header.strip_suffix("]") {
                header = rest;
            }
            section = header.trim();
            continue;
        }
        if let Some((key, value)) = key_value(line) {
            if key == "date" && section.is_empty() {
                date = Some(value);
            } else if key == "version" && section == "pkg.rustc" {
                rustc = Some(value);
            }
        }
        if date.is_some() && rustc.is_some() {
            break;
        }
    }
    match (rustc, date) {
        (Some(rustc), Some(date)) if rustc == own_version => parse_date(date),
        _ => None,
    }
}

/// `key = "value"`
fn key_value(line: &str) -> Option<(&str, &str)> {
    let equals = match line.find('=') {
        Some(equals) => equals,
        None => return None,
    };
    let value = line[equals + 1..].trim();
    if value.len() < 2 || !value.starts_with('"') || !value.ends_with('"') {
        return None;
    }
    Some((line[..equals].trim(), &value[1..value.len() - 1]))
}

/// YYYY-MM-DD, a real day of the calendar.
fn parse_date(text: &str) -> Option<Date> {
    let b = text.as_bytes();
    if b.len() != 10 || b[4] != b'-' || b[7] != b'-' {
        return None;
    }
    let (year, month, day) = match (number(&b[0..4]), number(&b[5..7]), number(&b[8..10])) {
        (Some(year), Some(month), Some(day)) => (year, month as u8, day as u8),
        _ => return None,
    };
    if year == 0 || month == 0 || month > 12 || day == 0 || day > days_in_month(year, month) {
        return None;
    }
    Some(Date { year, month, day })
}

fn days_in_month(year: u16, month: u8) -> u8 {
    match month {
        2 if year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) => 29,
        2 => 28,
        4 | 6 | 9 | 11 => 30,
        _ => 31,
    }
}

/// The day after a valid date of at most four-digit year.
fn next_day(date: &Date) -> Date {
    if date.day < days_in_month(date.year, date.month) {
        Date {
            day: date.day + 1,
            ..*date
        }
    } else if date.month < 12 {
        Date {
            month: date.month + 1,
            day: 1,
            ..*date
        }
    } else {
        Date {
            year: date.year + 1,
            month: 1,
            day: 1,
        }
    }
}

/// Asks the compiler that cargo names, as cargo would run it, for its version.
/// `env` reads the build's environment, so that tests can supply their own.
pub fn probe(env: &dyn Fn(&str) -> Option<OsString>) -> Result<Reading, Error> {
    // `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC`, the order in which
    // cargo nests them; an empty variable counts as unset, as it does for cargo.
    let mut prefix = Vec::new();
    for name in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "RUSTC"] {
        match env(name) {
            Some(value) if !value.is_empty() => prefix.push(value),
            _ if *name == "RUSTC" => prefix.push(OsString::from("rustc")),
            _ => {}
        }
    }
    let output = match run(&prefix, "-vV") {
        Ok(output) => output,
        Err(e) => return Err(e),
    };
    let mut path = String::new();
    let mut text = None;
    if is_nightly(&output) {
        if let Ok(sysroot) = run(&prefix, "--print sysroot") {
            // Part by part, so that a Windows sysroot's path shows one separator.
            let mut at = Path::new(sysroot.trim()).to_path_buf();
            for part in MANIFEST.split('/') {
                at.push(part);
            }
            text = fs::read_to_string(&at).ok();
            path = at.to_string_lossy().into_owned();
        }
    }
    let manifest = match &text {
        Some(text) => Some(Manifest { path: &path, text }),
        None => None,
    };
    from_output(&describe(&prefix, "-vV"), &output, manifest)
}

/// The command as people would type it.
fn describe(prefix: &[OsString], args: &str) -> String {
    let mut line = String::new();
    for word in prefix {
        line.push_str(&word.to_string_lossy());
        line.push(' ');
    }
    line.push_str(args);
    line
}

/// Runs `prefix` with `args`, words split at spaces, for its standard output.
/// The command and its output are never dropped, which the build script's
/// compile would pay for in their drop glue; a probe runs them once or twice.
fn run(prefix: &[OsString], args: &str) -> Result<String, Error> {
    let mut command = ManuallyDrop::new(Command::new(&prefix[0]));
    command.args(&prefix[1..]).args(args.split(' '));
    let output = ManuallyDrop::new(command.output());
    let message = match &*output {
        Ok(output) if output.status.success() => {
            return Ok(String::from_utf8_lossy(&output.stdout).into_owned())
        }
        Ok(output) => format!(
            "`{}` failed ({})\nits output:\n{}\nits error output:\n{}\n{}",
            describe(prefix, args),
            output.status,
            quote(&String::from_utf8_lossy(&output.stdout)),
            quote(&String::from_utf8_lossy(&output.stderr)),
            ADVICE
        ),
        Err(e) => format!(
            "could not run `{}`: {}\n{}",
            describe(prefix, args),
            e,
            ADVICE
        ),
    };
    Err(Error { message })
}
