// Reads the version of the compiler that will load this crate, and compiles the
// C++ library, which holds that version, into objects for rustc to link.
//
// Every failure ends the build with a message that says what went wrong and
// what to do about it; a panic's backtrace would only hide that message.
//
// Every clean build of a crate that uses toolgate compiles this script before
// anything of toolgate can start, so it holds what the build needs and no
// more, in code that rustc compiles fast: plain loops and matches rather than
// closures and iterator adapters, each of which would be instantiated and
// compiled anew here, and strings that live until the script exits (`leak`),
// which need no unwinding paths to drop them in every function that holds one.

#[path = "build/cxx.rs"]
mod cxx;
#[path = "build/object.rs"]
mod object;
// The probe also says where it read the version, for `cargo toolgate
// version`; the build needs the version alone.
#[allow(dead_code)]
#[path = "build/probe.rs"]
mod probe;

use std::env;
use std::ffi::OsString;
use std::fmt;
use std::fs;
use std::process;

use probe::Channel;

fn main() {
    let out = var("OUT_DIR");
    let host = var("HOST");
    let core = cat(var("CARGO_MANIFEST_DIR"), "/src/core");
    // The directory as well as each file in it, so that a source added is seen.
    print!(
        "cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=build\n\
         cargo:rerun-if-env-changed=RUSTC_WRAPPER\ncargo:rerun-if-env-changed=RUSTC_WORKSPACE_WRAPPER\n\
         cargo:rerun-if-env-changed=TOOLGATE_FAULT_INJECTION\ncargo:rerun-if-changed={}\n",
        core
    );
    let units = units(core, out);

    let version = match probe::probe(&var_os) {
        Ok(reading) => reading.version,
        Err(e) => fail(&e.message),
    };
    // What src/core/version.cpp builds TOOLGATE from.
    let (channel, year, month, day) = match &version.channel {
        Channel::Stable => (0, 0, 0, 0),
        Channel::Beta => (1, 0, 0, 0),
        Channel::Nightly(date) => (2, date.year, date.month, date.day),
        Channel::Dev => (3, 0, 0, 0),
    };
    // The tests' own builds only: lets TOOLGATE_FAULT force the bridge's
    // failure paths at expansion time.
    let fault = match env::var_os("TOOLGATE_FAULT_INJECTION") {
        Some(value) => value == "1",
        None => false,
    };
    let defines = leak(format!(
        "TOOLGATE_CHANNEL={} TOOLGATE_MINOR={} TOOLGATE_PATCH={} TOOLGATE_YEAR={} \
         TOOLGATE_MONTH={} TOOLGATE_DAY={}{}",
        channel,
        version.minor,
        version.patch,
        year,
        month,
        day,
        if fault {
            " TOOLGATE_FAULT_INJECTION"
        } else {
            ""
        }
    ));

    cxx::build(host, &units, defines);
    println!("cargo:rustc-env=TOOLGATE_RUSTC_VERSION={}", version);
}

/// Writes the units that include every source in `core`, in an order that
/// does not depend on the file system, and returns their paths. One unit on
/// one job; with more, two, compiled at once: each parses the headers again
/// (an eighth more work in all), but the clean build waits only for the
/// larger half (measured with g++: 0.77e9 compiler instructions for one unit,
/// 0.48e9 and 0.43e9 for two). A unit is rewritten only when its text
/// changes, so that a compiler cache finds the very file it saw before.
fn units(core: &str, out: &str) -> Vec<&'static str> {
    let entries = match fs::read_dir(core) {
        Ok(entries) => entries,
        Err(e) => fail_at("could not list", core, &e),
    };
    let mut sources: Vec<&str> = Vec::new();
    for entry in entries {
        let name = match entry {
            Ok(entry) => leak_os(entry.file_name()),
            Err(e) => fail_at("could not list", core, &e),
        };
        let source = name.ends_with(".cpp");
        if source || name.ends_with(".h") {
            println!("cargo:rerun-if-changed={}/{}", core, name);
        }
        if source {
            let mut at = sources.len();
            while at > 0 && sources[at - 1] > name {
                at -= 1;
            }
            sources.insert(at, name);
        }
    }
    if sources.is_empty() {
        fail_at("no C++ sources in", core, &"the package is incomplete");
    }
    let two = match env::var("NUM_JOBS") {
        Ok(jobs) => jobs != "1",
        Err(_) => false,
    };
    // Alternate sources in name order: halves within a tenth of each other.
    let mut texts = [String::new(), String::new()];
    for (i, name) in sources.iter().enumerate() {
        let text = &mut texts[if two { i % 2 } else { 0 }];
        text.push_str("#include \"");
        text.push_str(core);
        text.push('/');
        text.push_str(name);
        text.push_str("\"\n");
    }
    let names = if two {
        ["/toolgate0.cpp", "/toolgate1.cpp"]
    } else {
        ["/toolgate.cpp", ""]
    };
    let mut units = Vec::new();
    for (text, name) in texts.iter().zip(names.iter()) {
        if name.is_empty() {
            break;
        }
        let unit = cat(out, name);
        let same = match fs::read(unit) {
            Ok(old) => old == text.as_bytes(),
            Err(_) => false,
        };
        if !same {
            if let Err(e) = fs::write(unit, text) {
                fail_at("could not write", unit, &e);
            }
        }
        units.push(unit);
    }
    units
}

/// A variable that cargo sets for every build script.
fn var(name: &str) -> &'static str {
    match env::var(name) {
        Ok(value) => leak(value),
        Err(_) => fail_at(
            "cannot read",
            name,
            &"it is not set, or not valid Unicode; build with cargo",
        ),
    }
}

fn var_os(name: &str) -> Option<OsString> {
    env::var_os(name)
}

/// `a` then `b`, kept until the script exits.
fn cat(a: &str, b: &str) -> &'static str {
    let mut text = String::from(a);
    text.push_str(b);
    leak(text)
}

/// `text`, kept until the script exits. Through the bytes, because
/// `into_boxed_str` would shrink the allocation first, and compiling that
/// costs more than checking the bytes again costs at run time.
fn leak(text: String) -> &'static str {
    std::str::from_utf8(text.into_bytes().leak()).unwrap_or_default()
}

/// A file name; one that is not Unicode is not one of ours, and is skipped.
fn leak_os(name: OsString) -> &'static str {
    leak(name.into_string().unwrap_or_default())
}

/// Ends the build: "`what` `at`: `why`".
fn fail_at(what: &str, at: &str, why: &dyn fmt::Display) -> ! {
    eprintln!("error: {} {}: {}", what, at, why);
    process::exit(1)
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1)
}
