// The host's C++ compiler, found as the Rust ecosystem's C and C++ build
// scripts find it for a host build (toolgate is always built for the host,
// since rustc loads it), and the compile that makes the library's objects.
// Written as build.rs is, for a fast compile of its own. cargo-toolgate's
// build script takes its compiler lookup from here (`lookup`, `words`,
// `default_compiler`), so that both read the same variables; only the macro
// crate, whose compile every user's clean build waits for, tries clang++
// first (`build`).
//
// The objects go to rustc's linker as they are, with no archive between. An
// archive needs an archiver that users must have and the build must find
// (lib.exe, or the llvm-lib beside clang-cl), and GNU ar loads every linker
// plugin it finds to index one, LLVM's gold plugin among them wherever clang
// is installed: about 60 ms for an `ar crs` of these objects that takes 9 ms
// without it. The linker takes each object whole, as it would take each
// member of the archive: the entry point needs every unit. Cargo passes
// `rustc-link-arg` to every target of the package that is linked, the macro
// crate among them, though its book names only binaries, tests and cdylibs;
// it has since before 1.63, and the end-to-end suites would fail to load
// the macro on any cargo that stopped.

use std::env;
use std::path::Path;
use std::process::{Command, Stdio};

use crate::{fail, fail_at, leak, object};

// No optimisation: every clean build of every user pays this compile, and a
// macro call pays the difference only in microseconds. Measured on the whole
// library as one unit (compiler instructions under callgrind, which the
// machine's load leaves alone; 1e9 is about 0.45 s here): g++ 12 needs 0.77e9
// at -O0, 1.06e9 at -Og and 1.45e9 at -O1; clang++ 14 0.40e9 at -O0 and
// 2.0e9 at -O1. A `since` through the C ABI costs 1.9 us at -O0 against
// 0.8 us at -O1, `attr(…, const)` 6.2 us against 1.9 us: -O1 pays for its
// compile only past 250,000 `since` or 65,000 `const` calls in one build.
const OPTIMISE: &str = "-O0";
const OPTIMISE_CL: &str = "/Od";

/// Compiles `units`, all at once, with `defines` (separated by spaces), and
/// has rustc link each object into the macro crate on `host`.
pub fn build(host: &'static str, units: &[&str], defines: &str) {
    let msvc = host.ends_with("-msvc");
    let (named_by, line) = lookup("CXX", host, "HOST");
    let mut cxx = words(line);
    // clang++ when none is named, where the ecosystem takes `c++`: it does
    // half g++'s work on this library (compiler instructions, callgrind, the
    // whole library as one unit at -O0: clang++ 14 0.427e9, g++ 12 0.896e9;
    // as the two units compiled at once, the larger 0.301e9 against 0.572e9),
    // though it starts up slower (about 20 ms more CPU). Whatever else runs
    // is taken when it fails, as if it were not there: a clang++ not
    // installed fails to start, which costs no more than looking for it on
    // PATH would. Not on Windows, where a clang++ may make code for MSVC's
    // ABI on a GNU host.
    let clang = cxx.is_empty() && !is_windows(host);
    if cxx.is_empty() {
        cxx.push(if clang {
            "clang++"
        } else {
            default_compiler(msvc)
        });
    }
    let mut objects = compile(host, &cxx, units, defines);
    if clang && objects.is_err() {
        let other = default_compiler(msvc);
        if other != "clang++" {
            cxx[0] = other;
            objects = compile(host, &cxx, units, defines);
        }
    }
    let objects = match objects {
        Ok(objects) => objects,
        Err(mut problem) => {
            if cxx[0] != "clang++" && clang {
                problem.push_str("(before it, `clang++` did not build it either)\n");
            }
            problem.push_str(
                "toolgate needs a C++17 compiler: install one (g++ or clang++; cl.exe or \
                 clang-cl for MSVC), or set CXX (or HOST_CXX, CXX_<host triple>) to the one to \
                 use, and CXXFLAGS for its flags",
            );
            fail(&problem)
        }
    };

    if let Some(message) = object::check(host, &cxx, named_by, &objects) {
        fail(&message);
    }
    // After every compile has succeeded: a failed build names no objects.
    for object in &objects {
        println!("cargo:rustc-link-arg={}", object);
    }
}

/// Compiles `units` with `cxx`, all at once, into the objects it returns, or
/// says how the first that failed did.
fn compile(
    host: &str,
    cxx: &[&str],
    units: &[&str],
    defines: &str,
) -> Result<Vec<&'static str>, String> {
    // The flag dialect follows the compiler's name, after any compiler cache
    // or distributor in front of it, as the ecosystem decides it: asking the
    // compiler would cost a run, and clang and clang-cl answer alike.
    let mut cl = false;
    for word in cxx {
        let name = program_name(word);
        if name != "ccache" && name != "sccache" && name != "distcc" && name != "icecc" {
            cl = name == "cl" || name.starts_with("clang-cl");
            break;
        }
    }

    // Arrays of their own, not temporaries: rustc 1.63 does not extend the
    // life of a temporary behind an `if`.
    let cl_flags = [
        // /utf-8: the sources are UTF-8, which cl.exe would otherwise read in
        // the machine's code page. The C runtime is the one Rust links.
        "/nologo",
        "/c",
        "/std:c++17",
        "/EHs-c-",
        "/GR-",
        "/utf-8",
        OPTIMISE_CL,
        if crt_static() { "/MT" } else { "/MD" },
    ];
    let gnu_flags = [
        "-std=c++17",
        "-fvisibility=hidden",
        "-fno-exceptions",
        "-fno-rtti",
        OPTIMISE,
        // No unwind tables: nothing unwinds through the library (it throws
        // nothing, and the bridge catches every panic before it could cross
        // into C++), and making them costs the compile 2 % (g++ 12: 0.914e9
        // compiler instructions for the library as one unit, 0.896e9
        // without; clang++ 14: 0.437e9, 0.427e9).
        "-fno-asynchronous-unwind-tables",
        // Where all code is position-independent, clang refuses it.
        if is_windows(host) { "" } else { "-fPIC" },
    ];
    let flags: &[&str] = if cl { &cl_flags } else { &gnu_flags };
    let user_flags = words(lookup("CXXFLAGS", host, "HOST").1);
    let mut objects = Vec::new();
    let mut running = Vec::new();
    for unit in units {
        let object = leak(format!(
            "{}.{}",
            &unit[..unit.len() - 4],
            if cl { "obj" } else { "o" }
        ));
        let mut compile = command(cxx);
        for flag in flags {
            if !flag.is_empty() {
                compile.arg(flag);
            }
        }
        for define in defines.split(' ') {
            compile.arg(format!("{}{}", if cl { "/D" } else { "-D" }, define));
        }
        // Last, so that the user's -O or -g wins over ours.
        compile.args(&user_flags);
        if cl {
            // Joined to their flags: clang-cl takes a lone /path that starts
            // like one of its options (/work/… as /w) for that option.
            compile
                .arg(format!("/Fo{}", object))
                .arg(format!("/Tp{}", unit));
        } else {
            compile.arg("-c").arg(unit).arg("-o").arg(object);
        }
        compile.stdout(Stdio::piped()).stderr(Stdio::piped());
        let child = compile.spawn();
        running.push((compile, child));
        objects.push(object);
    }
    // Each child's output is read in turn; one that fills its pipe meanwhile
    // only waits, since none of them waits on another.
    let mut problem = None;
    for (compile, child) in running {
        let failed = failure(compile, child.and_then(|child| child.wait_with_output()));
        if problem.is_none() {
            problem = failed;
        }
    }
    match problem {
        Some(problem) => Err(problem),
        None => Ok(objects),
    }
}

/// The first of `NAME_<triple>`, `NAME_<triple with underscores>`,
/// `<KIND>_NAME` and `NAME` that is set, and its value (none and "" when none
/// is), each watched for changes, so that a value meant for a cross-compiled
/// target does not reach a host build. `kind` is `HOST` for a build for the
/// machine that builds, `TARGET` for another. Set to nothing still counts: an
/// empty `HOST_CXXFLAGS` means no flags, not those of `CXXFLAGS`.
pub fn lookup(name: &str, triple: &str, kind: &str) -> (&'static str, &'static str) {
    let hyphens = format!("{}_{}", name, triple);
    let mut underscores = String::new();
    for c in hyphens.chars() {
        underscores.push(if c == '-' { '_' } else { c });
    }
    let names = [&hyphens, &underscores, &format!("{}_{}", kind, name), name];
    print!(
        "cargo:rerun-if-env-changed={}\ncargo:rerun-if-env-changed={}\n\
         cargo:rerun-if-env-changed={}\ncargo:rerun-if-env-changed={}\n",
        names[0], names[1], names[2], names[3]
    );
    for name in &names {
        match env::var(name) {
            Ok(value) => return (leak(String::from(*name)), leak(value)),
            Err(env::VarError::NotPresent) => {}
            Err(_) => fail_at("cannot read", name, &"it is not valid Unicode"),
        }
    }
    ("", "")
}

/// A command line split at white space, except that one naming a file is one
/// word, so that a compiler under `C:\Program Files\…` needs no quoting.
pub fn words(line: &'static str) -> Vec<&'static str> {
    let mut words = Vec::new();
    if !line.is_empty() && Path::new(line).is_file() {
        words.push(line);
    } else {
        for word in line.split_whitespace() {
            words.push(word);
        }
    }
    words
}

/// The first of the usual names that runs.
pub fn default_compiler(msvc: bool) -> &'static str {
    let names: &[&'static str] = if msvc {
        &["cl.exe", "c++", "g++", "clang++"]
    } else {
        &["c++", "g++", "clang++"]
    };
    for name in names {
        let status = Command::new(name)
            .arg("--version")
            .stdin(Stdio::null())
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .status();
        // cl.exe knows no --version and fails on it: that it starts is enough.
        match status {
            Ok(status) if status.success() || *name == "cl.exe" => return name,
            _ => {}
        }
    }
    fail(if msvc {
        "toolgate is written in C++ and needs a C++17 compiler, but none of `cl.exe`, `c++`, \
         `g++` and `clang++` runs here; build from a Visual Studio developer prompt, where \
         cl.exe is on PATH, or set CXX (or HOST_CXX) to the compiler to use"
    } else {
        "toolgate is written in C++ and needs a C++17 compiler, but none of `c++`, `g++` and \
         `clang++` runs here; install one (g++ or clang++, e.g. from your system's packages), \
         or set CXX (or HOST_CXX) to the compiler to use"
    })
}

fn is_windows(host: &str) -> bool {
    for part in host.split('-') {
        if part == "windows" {
            return true;
        }
    }
    false
}

/// Whether Rust links the C runtime statically here, as cl.exe's /MT does.
fn crt_static() -> bool {
    let features = match env::var("CARGO_CFG_TARGET_FEATURE") {
        Ok(features) => features,
        Err(_) => return false,
    };
    for feature in features.split(',') {
        if feature == "crt-static" {
            return true;
        }
    }
    false
}

/// The lowercase file name of a program, after either separator, without
/// `.exe`.
fn program_name(word: &str) -> String {
    let bytes = word.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    let mut name = word[start..].to_ascii_lowercase();
    if name.ends_with(".exe") {
        name.truncate(name.len() - 4);
    }
    name
}

fn command(words: &[&str]) -> Command {
    let mut command = Command::new(words[0]);
    command.args(&words[1..]).stdin(Stdio::null());
    command
}

/// What went wrong with `command`, which must have succeeded, with what it
/// printed; `None` when nothing did.
fn failure(command: Command, output: std::io::Result<std::process::Output>) -> Option<String> {
    Some(match output {
        Ok(output) if output.status.success() => return None,
        Ok(output) => format!(
            "the C++ compiler failed ({}):\n    {:?}\n{}{}",
            output.status,
            command,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ),
        Err(e) => format!(
            "could not run the C++ compiler ({}):\n    {:?}\n",
            e, command
        ),
    })
}
