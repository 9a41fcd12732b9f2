// Compiles the C++ library into objects for rustc to link, and meanwhile reads
// the version of the compiler that will load this crate, which it hands to
// the crate's Rust (src/lib.rs): the library finds it there at link time.
//
// Every failure ends the build with a message that says what went wrong and
// what to do about it; a panic's backtrace would only hide that message.
//
// Every clean build of a crate that uses toolgate compiles and runs this
// script before the macro crate can start (only the bridge, a crate of its
// own, compiles meanwhile), so it holds what the build needs and no more, in
// code that rustc compiles fast: plain loops and matches rather than closures
// and iterator adapters, each of which would be instantiated and compiled
// anew here, and strings that live until the script exits (`leak`), which
// need no unwinding paths to drop them in every function that holds one.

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
use std::process;

fn main() {
    let host = var("HOST");
    let root = var("CARGO_MANIFEST_DIR");
    // Folders, whose every file cargo watches: a source added is seen too.
    print!(
        "cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=build\n\
         cargo:rerun-if-changed={}/src/core\ncargo:rerun-if-changed={}/src/units\n\
         cargo:rerun-if-env-changed=RUSTC_WRAPPER\ncargo:rerun-if-env-changed=RUSTC_WORKSPACE_WRAPPER\n\
         cargo:rerun-if-env-changed=TOOLGATE_FAULT_INJECTION\n",
        root, root
    );
    // The tests' own builds only: lets TOOLGATE_FAULT force the bridge's
    // failure paths at expansion time.
    let fault = match env::var_os("TOOLGATE_FAULT_INJECTION") {
        Some(value) if value == "1" => " TOOLGATE_FAULT_INJECTION",
        _ => "",
    };
    // The library's units, which src/units ships: one on one job; with
    // more, two, compiled at once. Each parses the headers again, but the
    // clean build waits only for the larger half (with clang++ 14: 0.519e9
    // compiler instructions as one unit, 0.322e9 and 0.314e9 as two). None
    // needs the version, which src/lib.rs hands to the library at link
    // time: every unit compiles while the probe runs.
    let two = match env::var("NUM_JOBS") {
        Ok(jobs) => jobs != "1",
        Err(_) => false,
    };
    let units: &[&str] = if two {
        &["toolgate0", "toolgate1"]
    } else {
        &["toolgate"]
    };
    let dir = cat(root, "/src/units/");
    let out = cat(var("OUT_DIR"), "/");
    let compiler = cxx::compiler(host);
    let mut jobs = Vec::new();
    for unit in units {
        jobs.push(cxx::start(&compiler, dir, unit, out, fault));
    }

    let version = match probe::probe(&var_os) {
        Ok(reading) => reading.version,
        Err(e) => {
            cxx::stop(jobs);
            fail(&e.message)
        }
    };

    let (compiler, objects) = cxx::finish(compiler, host, jobs, dir, units, out, fault);
    if let Some(message) = object::check(host, &compiler.words, compiler.named_by, &objects) {
        fail(&message);
    }
    // After every compile has succeeded: a failed build names no objects.
    for object in &objects {
        println!("cargo:rustc-link-arg={}", object);
    }
    // For people, and for src/lib.rs, which gives it to the library.
    println!("cargo:rustc-env=TOOLGATE_RUSTC_VERSION={}", version);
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

/// Ends the build: "`what` `at`: `why`".
fn fail_at(what: &str, at: &str, why: &dyn fmt::Display) -> ! {
    eprintln!("error: {} {}: {}", what, at, why);
    process::exit(1)
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1)
}
