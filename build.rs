// Reads the version of the compiler that will load this crate, and builds the
// C++ library, which holds that version, as a static archive for rustc to link.
//
// Every failure ends the build with a message that says what went wrong and
// what to do about it; a panic's backtrace would only hide that message.

#[path = "build/cxx.rs"]
mod cxx;
#[path = "build/probe.rs"]
mod probe;

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process;
use std::thread;

use probe::{Channel, Version};

fn main() {
    let root = PathBuf::from(required("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(required("OUT_DIR"));

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=build");
    for name in &[
        "CXX",
        "CXXFLAGS",
        "AR",
        "RUSTC_WRAPPER",
        "RUSTC_WORKSPACE_WRAPPER",
        "TOOLGATE_FAULT_INJECTION",
    ] {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    let (sources, headers) = cxx_files(&root.join("src").join("core"));
    for path in sources.iter().chain(&headers) {
        println!("cargo:rerun-if-changed={}", path.display());
    }
    if sources.is_empty() {
        fail(&format!(
            "no C++ sources in {}; the package is incomplete",
            root.join("src").join("core").display()
        ));
    }

    let version = probe::probe(&|name| env::var_os(name)).unwrap_or_else(|e| fail(&e.message));

    let target_env = env::var("CARGO_CFG_TARGET_ENV").unwrap_or_default();
    if target_env == "msvc" {
        // The plan for MSVC: cl.exe /nologo /std:c++17 /EHsc /O2 /MD (or /MT
        // when the crt-static target feature is on) /D… /c, then lib.exe
        // /OUT:toolgate_cpp.lib. No runtime library needs naming to the
        // linker: cl.exe records the C++ runtime in every object as a
        // default library.
        fail(
            "toolgate cannot build its C++ library for MSVC targets yet; build with a \
              GNU-like toolchain (x86_64-pc-windows-gnu, or Linux/macOS)",
        );
    }

    let cxx = cxx::find(env::var_os("CXX")).unwrap_or_else(|e| fail(&e));
    let user_flags = env::var_os("CXXFLAGS")
        .map(|f| cxx::words(&f))
        .unwrap_or_default();
    // Every user pays this compile on a clean build, so it is tuned for that.
    // With g++ 12, the whole library as one unit takes 1.4 s at -Og, 1.7 s at
    // -O0, 2.7 s at -O1 and 3.5 s at -O2; a `since` call costs 1.7 us at -Og
    // against 1.1 us at -O1 and 12 us at -O0. 0.6 us on each of 10,000 calls
    // is 6 ms; 1.3 s is every clean build. (clang treats -Og as -O1.)
    let mut flags: Vec<OsString> = ["-std=c++17", "-fPIC", "-Og", "-fvisibility=hidden"]
        .iter()
        .map(OsString::from)
        .collect();
    flags.extend(defines(&version).into_iter().map(OsString::from));
    // The tests' own builds only: lets TOOLGATE_FAULT force the bridge's
    // failure paths at expansion time.
    if env::var_os("TOOLGATE_FAULT_INJECTION").map_or(false, |v| v == "1") {
        flags.push(OsString::from("-DTOOLGATE_FAULT_INJECTION"));
    }
    // Last, so that the user's -O or -g wins over ours.
    flags.extend(user_flags.iter().cloned());

    let jobs = jobs();
    let units = units(&sources, jobs.min(MAX_UNITS), &out_dir);
    let objects = cxx::compile(&cxx, &flags, &units, &out_dir).unwrap_or_else(|e| fail(&e));
    let library = out_dir.join("libtoolgate_cpp.a");
    cxx::archive(env::var_os("AR"), &objects, &library).unwrap_or_else(|e| fail(&e));

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=toolgate_cpp");
    // After the archive, which needs it.
    let runtime = cxx_runtime(&user_flags);
    match static_runtime(&cxx, runtime, &user_flags) {
        Some(dir) => {
            println!("cargo:rustc-link-search=native={}", dir.display());
            println!("cargo:rustc-link-lib=static={}", runtime);
        }
        None => println!("cargo:rustc-link-lib={}", runtime),
    }
    println!("cargo:rustc-env=TOOLGATE_RUSTC_VERSION={}", version);
}

/// What src/core/version.cpp builds TOOLGATE from.
fn defines(version: &Version) -> Vec<String> {
    let (channel, date) = match version.channel {
        Channel::Stable => (0, None),
        Channel::Beta => (1, None),
        Channel::Nightly(date) => (2, Some(date)),
        Channel::Dev => (3, None),
    };
    let (year, month, day) = date.map_or((0, 0, 0), |d| (d.year, d.month, d.day));
    vec![
        format!("-DTOOLGATE_CHANNEL={}", channel),
        format!("-DTOOLGATE_MINOR={}", version.minor),
        format!("-DTOOLGATE_PATCH={}", version.patch),
        format!("-DTOOLGATE_YEAR={}", year),
        format!("-DTOOLGATE_MONTH={}", month),
        format!("-DTOOLGATE_DAY={}", day),
    ]
}

/// The .cpp and .h files of `dir`, each list sorted so that builds repeat.
fn cxx_files(dir: &Path) -> (Vec<PathBuf>, Vec<PathBuf>) {
    let entries = fs::read_dir(dir)
        .unwrap_or_else(|e| fail(&format!("could not list {}: {}", dir.display(), e)));
    let mut sources = Vec::new();
    let mut headers = Vec::new();
    for entry in entries {
        let path = entry
            .unwrap_or_else(|e| fail(&format!("could not list {}: {}", dir.display(), e)))
            .path();
        match path.extension().and_then(|e| e.to_str()) {
            Some("cpp") => sources.push(path),
            Some("h") => headers.push(path),
            _ => {}
        }
    }
    sources.sort();
    headers.sort();
    (sources, headers)
}

/// Past four units, a clean build on many cores gained no wall time and cost
/// twice the CPU time (measured: 4 units 2.7 s wall and 7 s CPU, one unit per
/// source 2.9 s and 13 s), since each unit parses the standard headers again.
const MAX_UNITS: usize = 4;

/// What to hand the compiler: one file per job. With a core for every source
/// each is its own unit; with fewer cores, sources are grouped into as many
/// units as there are jobs, so that the standard headers are parsed once per
/// unit rather than once per source (on one core that is a third of the time).
fn units(sources: &[PathBuf], jobs: usize, out_dir: &Path) -> Vec<PathBuf> {
    if jobs >= sources.len() {
        return sources.to_vec();
    }
    // Largest first, each to the lightest unit, as a stand-in for compile time.
    let mut by_size: Vec<(u64, &PathBuf)> = sources
        .iter()
        .map(|s| (fs::metadata(s).map(|m| m.len()).unwrap_or(0), s))
        .collect();
    by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut groups: Vec<(u64, Vec<&PathBuf>)> = vec![(0, Vec::new()); jobs.max(1)];
    for (size, source) in by_size {
        let lightest = groups
            .iter_mut()
            .min_by_key(|group| group.0)
            .unwrap_or_else(|| fail("no unit to compile"));
        lightest.0 += size;
        lightest.1.push(source);
    }
    groups
        .into_iter()
        .enumerate()
        .map(|(k, (_, members))| {
            let unit = out_dir.join(format!("toolgate_unit{}.cpp", k));
            let mut text = String::new();
            for source in members {
                text.push_str(&format!("#include \"{}\"\n", source.display()));
            }
            if fs::read_to_string(&unit).ok().as_deref() != Some(text.as_str()) {
                fs::write(&unit, text).unwrap_or_else(|e| {
                    fail(&format!("could not write {}: {}", unit.display(), e))
                });
            }
            unit
        })
        .collect()
}

/// How many compilers to run at once: cargo's -j, as it tells build scripts.
fn jobs() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse().ok())
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
}

/// The C++ runtime to link, the platform's own unless CXXFLAGS chose one.
fn cxx_runtime(user_flags: &[OsString]) -> &'static str {
    for flag in user_flags.iter().rev() {
        match flag.to_str() {
            Some("-stdlib=libc++") => return "c++",
            Some("-stdlib=libstdc++") => return "stdc++",
            _ => {}
        }
    }
    match env::var("CARGO_CFG_TARGET_OS").unwrap_or_default().as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    }
}

/// On Linux, where libstdc++ comes as a PIC archive too, the directory that
/// holds it: linked in, the runtime stays private to the macro's .so, and
/// rustc, which carries no libstdc++.so of its own, need not load one when it
/// loads the macro (1.7 ms against 0.5 ms, measured, in every crate that
/// uses toolgate). None means the shared library, as everywhere else.
fn static_runtime(cxx: &cxx::Cxx, runtime: &str, user_flags: &[OsString]) -> Option<PathBuf> {
    if runtime != "stdc++" || env::var("CARGO_CFG_TARGET_OS").ok()? != "linux" {
        return None;
    }
    let archive = cxx.print_file_name(user_flags, "libstdc++.a")?;
    // Without the archive, the compiler answers with the bare name.
    if !archive.is_absolute() || !archive.is_file() {
        return None;
    }
    archive.parent().map(Path::to_path_buf)
}

fn required(name: &str) -> OsString {
    env::var_os(name).unwrap_or_else(|| fail(&format!("{} is not set; build with cargo", name)))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1)
}
