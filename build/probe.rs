// The version of the compiler that builds this crate, which is the compiler
// that will load it as a macro: its release, its channel and, for a nightly,
// the date by which users name that nightly.
//
// `from_output` only reads text, so that real outputs of real compilers can be
// tested as data; `probe` is the thin shell that runs commands and reads files.

use std::ffi::OsString;
use std::fmt;
use std::fs;
use std::path::PathBuf;
use std::process::Command;

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    Nightly(Date),
    Dev,
}

/// 1.minor.patch; the major number is always 1.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub struct Version {
    pub channel: Channel,
    pub minor: u16,
    pub patch: u16,
}

#[derive(Debug, PartialEq, Eq)]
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
        write!(f, "1.{}.{} ", self.minor, self.patch)?;
        match self.channel {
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

const ADVICE: &str = "toolgate must know the version of the compiler that will load it; \
                      make RUSTC (and RUSTC_WRAPPER, RUSTC_WORKSPACE_WRAPPER if set) name a \
                      compiler that answers `-vV` as rustc does";

/// Where a toolchain installed by rustup keeps the manifest it was installed from.
pub const MANIFEST: &str = "lib/rustlib/multirust-channel-manifest.toml";

/// Reads the output of `<compiler> -vV`, obtained by running `command`, which
/// only serves the messages. `manifest` is the text of the toolchain manifest
/// found under the compiler's sysroot, if any; only a nightly looks at it.
pub fn from_output(command: &str, output: &str, manifest: Option<&str>) -> Result<Version, Error> {
    let fail = |problem: String| unreadable(command, output, &problem);
    let release = field(output, "release").ok_or_else(|| fail("no `release:` line".into()))?;
    let (numbers, suffix) = match release.find('-') {
        Some(i) => release.split_at(i),
        None => (release, ""),
    };
    let (minor, patch) = parse_numbers(numbers)
        .ok_or_else(|| fail(format!("release `{}` is not of the form 1.Y.Z", release)))?;
    let channel = match suffix {
        "" => Channel::Stable,
        "-nightly" => Channel::Nightly(nightly_date(output, release, manifest).map_err(fail)?),
        "-dev" => Channel::Dev,
        _ if is_beta(suffix) => Channel::Beta,
        _ => {
            return Err(fail(format!(
                "release `{}` has a channel other than -beta.N, -nightly or -dev",
                release
            )))
        }
    };
    Ok(Version {
        channel,
        minor,
        patch,
    })
}

/// Whether a `-vV` output is a nightly's, which is when the manifest matters.
pub fn is_nightly(output: &str) -> bool {
    field(output, "release").map_or(false, |release| release.ends_with("-nightly"))
}

fn unreadable(command: &str, output: &str, problem: &str) -> Error {
    Error {
        message: format!(
            "could not read the Rust compiler's version: {}\n`{}` printed:\n{}\n{}",
            problem,
            command,
            quote(output),
            ADVICE
        ),
    }
}

fn quote(text: &str) -> String {
    if text.trim().is_empty() {
        return "    (nothing)".to_string();
    }
    let lines: Vec<String> = text.lines().map(|line| format!("    {}", line)).collect();
    lines.join("\n")
}

/// The value of the line `name: value`.
fn field<'a>(output: &'a str, name: &str) -> Option<&'a str> {
    output.lines().find_map(|line| {
        let rest = line.strip_prefix(name)?.strip_prefix(':')?;
        Some(rest.trim())
    })
}

/// "1.Y.Z" into (Y, Z).
fn parse_numbers(numbers: &str) -> Option<(u16, u16)> {
    let mut parts = numbers.split('.');
    let major = parts.next()?;
    let minor = parts.next()?;
    let patch = parts.next()?;
    if parts.next().is_some() || major != "1" {
        return None;
    }
    Some((number(minor)?, number(patch)?))
}

fn number(digits: &str) -> Option<u16> {
    if digits.is_empty() || !digits.bytes().all(|b| b.is_ascii_digit()) {
        return None;
    }
    digits.parse().ok()
}

/// "-beta.N"; the first betas of all printed a bare "-beta".
fn is_beta(suffix: &str) -> bool {
    match suffix.strip_prefix("-beta") {
        Some("") => true,
        Some(rest) => rest.strip_prefix('.').and_then(number).is_some(),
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
fn nightly_date(output: &str, release: &str, manifest: Option<&str>) -> Result<Date, String> {
    let own = output
        .lines()
        .next()
        .and_then(|line| line.trim().strip_prefix("rustc "))
        .filter(|own| own.split(' ').next() == Some(release));
    if let (Some(manifest), Some(own)) = (manifest, own) {
        if let Some(date) = manifest_date(manifest, own) {
            return Ok(date);
        }
    }
    match field(output, "commit-date") {
        None | Some("unknown") => Err("a nightly that names no commit-date, and no toolchain \
                                       manifest of its own that dates it"
            .to_string()),
        Some(text) => match parse_date(text) {
            Some(date) => Ok(next_day(date)),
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
        if let Some(header) = line.strip_prefix('[') {
            section = header.trim_end_matches(']').trim();
            continue;
        }
        match key_value(line) {
            Some(("date", value)) if section.is_empty() => date = Some(value),
            Some(("version", value)) if section == "pkg.rustc" => rustc = Some(value),
            _ => {}
        }
        if date.is_some() && rustc.is_some() {
            break;
        }
    }
    if rustc? != own_version {
        return None;
    }
    parse_date(date?)
}

/// `key = "value"`
fn key_value(line: &str) -> Option<(&str, &str)> {
    let (key, value) = line.split_once('=')?;
    let value = value.trim().strip_prefix('"')?.strip_suffix('"')?;
    Some((key.trim(), value))
}

/// YYYY-MM-DD, a real day of the calendar.
fn parse_date(text: &str) -> Option<Date> {
    let b = text.as_bytes();
    if b.len() != 10 || b[4] != b'-' || b[7] != b'-' {
        return None;
    }
    let year = number(&text[0..4])?;
    let month = number(&text[5..7])? as u8;
    let day = number(&text[8..10])? as u8;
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
fn next_day(date: Date) -> Date {
    if date.day < days_in_month(date.year, date.month) {
        Date {
            day: date.day + 1,
            ..date
        }
    } else if date.month < 12 {
        Date {
            month: date.month + 1,
            day: 1,
            ..date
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
pub fn probe(env: &dyn Fn(&str) -> Option<OsString>) -> Result<Version, Error> {
    let prefix = compiler_command(env);
    let output = run(&prefix, &["-vV"])?;
    let manifest = if is_nightly(&output) {
        run(&prefix, &["--print", "sysroot"])
            .ok()
            .and_then(|sysroot| {
                fs::read_to_string(PathBuf::from(sysroot.trim()).join(MANIFEST)).ok()
            })
    } else {
        None
    };
    from_output(&describe(&prefix, &["-vV"]), &output, manifest.as_deref())
}

/// `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC`, the order in which cargo
/// nests them; an empty variable counts as unset, as it does for cargo.
fn compiler_command(env: &dyn Fn(&str) -> Option<OsString>) -> Vec<OsString> {
    let set = |name: &str| env(name).filter(|value| !value.is_empty());
    let mut prefix = Vec::new();
    prefix.extend(set("RUSTC_WRAPPER"));
    prefix.extend(set("RUSTC_WORKSPACE_WRAPPER"));
    prefix.push(set("RUSTC").unwrap_or_else(|| OsString::from("rustc")));
    prefix
}

fn describe(prefix: &[OsString], args: &[&str]) -> String {
    let mut words: Vec<String> = prefix
        .iter()
        .map(|w| w.to_string_lossy().into_owned())
        .collect();
    words.extend(args.iter().map(|arg| arg.to_string()));
    words.join(" ")
}

fn run(prefix: &[OsString], args: &[&str]) -> Result<String, Error> {
    let command = describe(prefix, args);
    let output = Command::new(&prefix[0])
        .args(&prefix[1..])
        .args(args)
        .output()
        .map_err(|e| Error {
            message: format!("could not run `{}`: {}\n{}", command, e, ADVICE),
        })?;
    let stdout = String::from_utf8_lossy(&output.stdout).into_owned();
    if !output.status.success() {
        let stderr = String::from_utf8_lossy(&output.stderr);
        return Err(Error {
            message: format!(
                "`{}` failed ({})\nits output:\n{}\nits error output:\n{}\n{}",
                command,
                output.status,
                quote(&stdout),
                quote(&stderr),
                ADVICE
            ),
        });
    }
    Ok(stdout)
}
