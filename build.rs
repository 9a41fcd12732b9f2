// Reads the version of the compiler that will load this crate, and builds the
// C++ library, which holds that version, as a static archive for rustc to link.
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
        Ok(version) => version,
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

    cxx::build(host, &units, out, defines);
    print!(
        "cargo:rustc-link-search=native={}\ncargo:rustc-link-lib=static=toolgate_cpp\n\
         cargo:rustc-env=TOOLGATE_RUSTC_VERSION={}\n",
        out, version
    );
}

/// Writes the units that include every source in `core`, in an order that
/// does not depend on the file system, and returns their paths. One unit on
/// one job; with more, two, compiled at once: each parses the headers again
/// (an eighth more work in all), but the clean build waits only for the
/// larger half (measured with g++: 0.77e9 compiler instructions for one unit,
/// 0.45e9 and 0.46e9 for two). A unit is rewritten only when its text
/// changes, so that a compiler cache finds the very file it saw before.
fn units(core: &str, out: &str) -> Vec<&'static str> {
    let entries = match fs::read_dir(core) {
        Ok(entries) => entries,
        Err(e) => fail_at("could not list", core, &e),
    };
    // (size, name), largest first, then by name.
    let mut sources: Vec<(u64, &str)> = Vec::new();
    for entry in entries {
        let entry = match entry {
            Ok(entry) => entry,
            Err(e) => fail_at("could not list", core, &e),
        };
        let name = leak_os(entry.file_name());
        let source = name.ends_with(".cpp");
        if source || name.ends_with(".h") {
            println!("cargo:rerun-if-changed={}/{}", core, name);
        }
        if source {
            let size = match entry.metadata() {
                Ok(meta) => meta.len(),
                Err(_) => 0,
            };
            let mut at = sources.len();
            while at > 0
                && (sources[at - 1].0 < size
                    || (sources[at - 1].0 == size && sources[at - 1].1 > name))
            {
                at -= 1;
            }
            sources.insert(at, (size, name));
        }
    }
    if sources.is_empty() {
        fail_at("no C++ sources in", core, &"the package is incomplete");
    }
    let jobs = match env::var("NUM_JOBS") {
        Ok(jobs) => jobs.parse().unwrap_or(1),
        Err(_) => 1,
    };
    let count = if jobs > 1 && sources.len() > 1 { 2 } else { 1 };
    // Each source to the lighter unit, by size as a stand-in for its cost.
    let mut texts = vec![String::new(); count];
    let mut weights = vec![0u64; count];
    for (size, name) in sources {
        let k = if count == 2 && weights[1] < weights[0] {
            1
        } else {
            0
        };
        weights[k] += size;
        texts[k].push_str("#include \"");
        texts[k].push_str(core);
        texts[k].push('/');
        texts[k].push_str(name);
        texts[k].push_str("\"\n");
    }
    let mut units = Vec::new();
    for (k, text) in texts.into_iter().enumerate() {
        let unit = if count == 1 {
            leak(format!("{}/toolgate.cpp", out))
        } else {
            leak(format!("{}/toolgate{}.cpp", out, k))
        };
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
