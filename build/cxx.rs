// The host's C++ compiler, found as the Rust ecosystem's C and C++ build
// scripts find it for a host build (toolgate is always built for the host,
// since rustc loads it), and the compile that makes the library's objects.
// Written as build.rs is, for a fast compile of its own. cargo-toolgate's
// build script takes its compiler lookup from here (`lookup`, `words`,
// `default_compiler`), so that both read the same variables; only the macro
// crate, whose compile every user's clean build waits for, tries clang++
// first (`compiler`).
//
// What the clean build of a crate that uses toolgate pays here, and what
// was chosen for it (compiler instructions under callgrind, which the load
// of a shared machine leaves alone; bench/RESULTS.md has the whole run):
// - clang++ when no variable names a compiler: the whole library as one
//   unit 0.427e9 against g++'s 0.896e9, the larger of two units 0.301e9
//   against 0.572e9. The one lever that halves this step.
// - no unwind tables: -2 % with either compiler.
// - two units at once on more than one job, one on one: on all cores the
//   build script's run took 141 ms wall and 259 ms CPU with two, 189 and
//   184 ms with one (21 rounds interleaved); the wall time is what a user
//   waits for, so two, at the cost of the CPU ratio.
// - the units shipped in src/units rather than written by the script, and
//   the version probe run while the half that needs no version compiles:
//   the script's own compile 4.7 % fewer rustc instructions, which is the
//   other step of the critical path that this code decides.
// - the bridge, the Rust that carries tokens to the library and back, in a
//   crate of its own (toolgate-bridge, bridge/) with no build script, which
//   cargo compiles while this script compiles and runs: the macro crate
//   that waits for the script is the registrations alone, 0.572e9 rustc
//   instructions before, 0.250e9 now, with the bridge's 0.381e9 beside it.
//   On all cores, three runs of 9 rounds with the single crate interleaved:
//   0.90 of its wall time (0.08 to 0.09 s less) for 1.01 to 1.04 of its
//   CPU; on one job +0.06e9 instructions (+2.7 %), of which 0.017e9 are the
//   records' offsets, now checked in every build. Taken: the wall again.
// Left alone: -O1 (+0.70e9 with g++, against a few thousand instructions
// saved per macro call), one unit spread over many cores (less CPU, more
// wall), and a third unit for the probe to overlap with (each unit parses
// the headers again: +0.08e9 for about 20 ms).
// Also left alone: forcing the library's one-line helpers inline
// (`always_inline`: constructors of plain values, `Result` from a value),
// which clang++ honours at -O0. It saves calls, not compile: emitting a
// function costs this compile less than inlining its body at every use, so
// all of them inline took the library's compile from 0.426e9 to 0.451e9
// clang++ instructions, for 20 % fewer library instructions per `since`
// call (5,700 to 4,560); the dozen smallest alone +0.008e9 for 6 %. Neither
// pays on a build with fewer than tens of thousands of calls.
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
// the macro on any cargo that stopped. The code that calls the library is
// in toolgate-bridge's rlib, which rustc names to the linker before these
// arguments (1.63 and today's alike, with cc and GNU ld or with rust-lld).
// An archive would have to come after the rlib for GNU ld, which looks in
// an archive only for what is undefined by then; an object is taken whole
// wherever it stands, so its definitions resolve the rlib's calls in either
// order, as they do for lld, link.exe and ld64.

use std::env;
use std::io;
use std::mem::ManuallyDrop;
use std::path::Path;
use std::process::{Child, Command, Output, Stdio};

use crate::{fail, fail_at, leak};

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

// /utf-8: the sources are UTF-8, which cl.exe would otherwise read in the
// machine's code page.
const CL_FLAGS: [&str; 7] = [
    "/nologo",
    "/c",
    "/std:c++17",
    "/EHs-c-",
    "/GR-",
    "/utf-8",
    OPTIMISE_CL,
];

const GNU_FLAGS: [&str; 7] = [
    "-std=c++17",
    "-fvisibility=hidden",
    "-fno-exceptions",
    "-fno-rtti",
    // The library includes C headers only, so the C++ library's folders need
    // not be searched for them: clang++ 14 2.3 % fewer instructions for each
    // of the two units, g++ 12 1.1 % (callgrind). It also makes a C++ header
    // that slips into the library fail to compile here, not only in tests.
    "-nostdinc++",
    OPTIMISE,
    // No unwind tables: nothing unwinds through the library (it throws
    // nothing, and the bridge catches every panic before it could cross into
    // C++), and making them costs the compile 2 % (g++ 12: 0.914e9 compiler
    // instructions for the library as one unit, 0.896e9 without; clang++ 14:
    // 0.437e9, 0.427e9).
    "-fno-asynchronous-unwind-tables",
];

/// The C++ compiler that builds the library, and how it is called.
pub struct Compiler {
    /// Its command line, any wrapper first.
    pub words: Vec<&'static str>,
    /// The variable that named it; "" when found on PATH.
    pub named_by: &'static str,
    /// Whether it takes cl.exe's flags.
    cl: bool,
    /// clang++, taken when none was named: another is tried if it fails.
    clang: bool,
    flags: Vec<&'static str>,
    /// The user's, which come after the defines.
    user_flags: Vec<&'static str>,
}

/// The compiler for `host`, and its flags.
pub fn compiler(host: &'static str) -> Compiler {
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
    // The flag dialect follows the compiler's name, after any compiler cache
    // or distributor in front of it, as the ecosystem decides it: asking the
    // compiler would cost a run, and clang and clang-cl answer alike.
    let mut cl = false;
    for word in &cxx {
        let name = program_name(word);
        if name != "ccache" && name != "sccache" && name != "distcc" && name != "icecc" {
            cl = name == "cl" || name.starts_with("clang-cl");
            break;
        }
    }
    let mut flags: Vec<&'static str> = Vec::new();
    flags.extend_from_slice(if cl { &CL_FLAGS } else { &GNU_FLAGS });
    // The C runtime is the one Rust links. Where all code is
    // position-independent, clang refuses -fPIC.
    if cl {
        flags.push(if crt_static() { "/MT" } else { "/MD" });
    } else if !is_windows(host) {
        flags.push("-fPIC");
    }
    Compiler {
        words: cxx,
        named_by,
        cl,
        clang,
        flags,
        user_flags: words(lookup("CXXFLAGS", host, "HOST").1),
    }
}

/// A compile under way: the command, the child running it, and the object
/// that it makes. The command and the child are never dropped: they live
/// until the script exits anyway, and the drop glue of `Command` alone costs
/// this script's compile about 68e6 rustc instructions (a tenth of it).
pub struct Job {
    command: ManuallyDrop<Command>,
    child: ManuallyDrop<io::Result<Child>>,
    object: &'static str,
}

/// Starts compiling the unit `dir``name`.cpp into `out``name`.o (`.obj`
/// for cl.exe's dialect) with `defines` (separated by spaces).
pub fn start(compiler: &Compiler, dir: &str, name: &str, out: &str, defines: &str) -> Job {
    let cl = compiler.cl;
    let mut unit = String::from(if cl { "/Tp" } else { "" });
    unit.push_str(dir);
    unit.push_str(name);
    unit.push_str(".cpp");
    let mut object = String::from(if cl { "/Fo" } else { "" });
    object.push_str(out);
    object.push_str(name);
    object.push_str(if cl { ".obj" } else { ".o" });
    let object = leak(object);
    let mut command = ManuallyDrop::new(Command::new(compiler.words[0]));
    command.args(&compiler.words[1..]).args(&compiler.flags);
    for define in defines.split(' ') {
        if !define.is_empty() {
            let mut flag = String::from(if cl { "/D" } else { "-D" });
            flag.push_str(define);
            command.arg(flag);
        }
    }
    // Last, so that the user's -O or -g wins over ours.
    command.args(&compiler.user_flags);
    if cl {
        // Joined to their flags: clang-cl takes a lone /path that starts
        // like one of its options (/work/… as /w) for that option.
        command.arg(object).arg(unit);
    } else {
        command.arg("-c").arg(unit).arg("-o").arg(object);
    }
    command
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped());
    let child = ManuallyDrop::new(command.spawn());
    Job {
        command,
        child,
        // The path alone, after cl.exe's /Fo.
        object: &object[if cl { 3 } else { 0 }..],
    }
}

/// Ends the compiles under way, for a build that fails before they finish.
pub fn stop(jobs: Vec<Job>) {
    for mut job in jobs {
        if let Ok(child) = &mut *job.child {
            let _ = child.kill();
            let _ = child.wait();
        }
    }
}

/// Waits for `jobs`, the compiles of `units` of `dir` into `out`, and returns the
/// compiler that made the objects and the objects. If clang++ was taken for
/// want of a named compiler and failed, the units are compiled again, with
/// all of `defines`, by the first of the usual names that runs.
pub fn finish(
    mut compiler: Compiler,
    host: &'static str,
    jobs: Vec<Job>,
    dir: &str,
    units: &[&str],
    out: &str,
    defines: &str,
) -> (Compiler, Vec<&'static str>) {
    let mut done = wait(jobs);
    if compiler.clang && done.is_err() {
        let other = default_compiler(host.ends_with("-msvc"));
        if other != "clang++" {
            compiler.words[0] = other;
            let mut jobs = Vec::new();
            for unit in units {
                jobs.push(start(&compiler, dir, unit, out, defines));
            }
            done = wait(jobs);
        }
    }
    match done {
        Ok(objects) => (compiler, objects),
        Err(mut problem) => {
            if compiler.clang && compiler.words[0] != "clang++" {
                problem.push_str("(before it, `clang++` did not build it either)\n");
            }
            problem.push_str(
                "toolgate needs a C++17 compiler: install one (g++ or clang++; cl.exe or \
                 clang-cl for MSVC), or set CXX (or HOST_CXX, CXX_<host triple>) to the one to \
                 use, and CXXFLAGS for its flags",
            );
            fail(&problem)
        }
    }
}

/// The objects of `jobs`, or how the first that failed did. Each child's
/// output is read in turn; one that fills its pipe meanwhile only waits,
/// since none of them waits on another.
fn wait(jobs: Vec<Job>) -> Result<Vec<&'static str>, String> {
    let mut objects = Vec::new();
    let mut problem = None;
    for job in jobs {
        let output = match ManuallyDrop::into_inner(job.child) {
            Ok(child) => child.wait_with_output(),
            Err(e) => Err(e),
        };
        let failed = failure(&job.command, &ManuallyDrop::new(output));
        if problem.is_none() {
            problem = failed;
        }
        objects.push(job.object);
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
        // By hand: `split_whitespace`'s adapters cost this script's compile
        // 1.4 % (8.9e6 rustc instructions).
        let mut start = None;
        for (at, c) in line.char_indices() {
            match start {
                Some(from) if c.is_whitespace() => {
                    words.push(&line[from..at]);
                    start = None;
                }
                None if !c.is_whitespace() => start = Some(at),
                _ => {}
            }
        }
        if let Some(from) = start {
            words.push(&line[from..]);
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
        let mut command = ManuallyDrop::new(Command::new(name));
        let status = command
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

/// What went wrong with `command`, which must have succeeded, with what it
/// printed; `None` when nothing did.
fn failure(command: &Command, output: &io::Result<Output>) -> Option<String> {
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
