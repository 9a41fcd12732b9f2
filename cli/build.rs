// Compiles the C++ half of the tool into one archive for rustc to link: the
// library that the macros run (core/, built as users build it, without
// exceptions or RTTI), the native token layer and the lexer (native/), and
// the tool itself (main.cpp here and the folders TOOL_FOLDERS names). The
// last two use the C++ standard library, which is linked too.
//
// core/, native/ and build/ are symbolic links to the repository's src/core,
// native and build, which git keeps as links: one copy of each source, read
// in place by `cargo install --path cli`, and copied into the package as
// files by `cargo package`, so that the tool builds from its .crate alone.
//
// The compiler and the flags are looked up as the macro crate's build looks
// them up, by its own code, for the target that the tool is built for. When
// that is another platform's and nothing names a compiler, the target's
// GNU cross compiler is the default, as Debian and others name it.

#[allow(dead_code)]
#[path = "build/cxx.rs"]
mod cxx;
// The check that build.rs makes of the macro crate's objects, made here of the
// tool's against the target.
#[allow(dead_code)]
#[path = "build/object.rs"]
mod object;

use std::env;
use std::ffi::OsString;
use std::fmt;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command, Stdio};

/// The folders of the tool's C++ beside main.cpp: the commands, the steps
/// in the order its data goes through them, and what the host lends (the
/// repository's README draws them, under Layout).
const TOOL_FOLDERS: &[&str] = &[
    "cmd", "args", "cargo", "read", "decide", "edit", "write", "out", "host",
];

fn main() {
    let here =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let target = var("TARGET");
    let cross = target != var("HOST");
    let kind = if cross { "TARGET" } else { "HOST" };

    println!("cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=build/cxx.rs\ncargo:rerun-if-changed=build/object.rs");
    if env::var("CARGO_CFG_TARGET_ENV").map_or(false, |e| e == "msvc") {
        fail("cargo-toolgate builds with GNU-like C++ compilers only (g++, clang++); MSVC targets are not supported");
    }

    let core = here.join("core");
    let native = here.join("native");
    let mut units = vec![(core.clone(), true), (native.clone(), false)];
    // The tool's own folders, named one by one: core/, native/ and build/
    // beside them are the links, compiled above or not at all, never twice.
    units.push((here.clone(), false));
    for folder in TOOL_FOLDERS {
        units.push((here.join(folder), false));
    }
    // Includes inside the tool are written from here (`read/gate.h`).
    let includes = [&core, &native, &here];

    let (named_by, line) = cxx::lookup("CXX", target, kind);
    let mut cxx = cxx::words(line);
    if cxx.is_empty() && cross {
        cxx.push(cross_compiler(target));
    } else if cxx.is_empty() {
        cxx.push(cxx::default_compiler(false));
    }
    let mut flags: Vec<OsString> = ["-std=c++17", "-O2"].iter().map(OsString::from).collect();
    for dir in &includes {
        flags.push("-iquote".into());
        flags.push(dir.as_os_str().to_owned());
    }
    for flag in cxx::words(cxx::lookup("CXXFLAGS", target, kind).1) {
        flags.push(flag.into());
    }
    // The tool decides selectors against versions it is given, never against
    // the one the library is built for: the fixed one of native/version.cpp
    // does.
    let core_flags: Vec<OsString> = ["-fno-exceptions", "-fno-rtti"]
        .iter()
        .map(OsString::from)
        .collect();

    let mut jobs = Vec::new();
    for (dir, is_core) in &units {
        let (sources, headers) = cxx_files(dir);
        if sources.is_empty() {
            fail(&format!(
                "no C++ sources in {}: the package is incomplete",
                dir.display()
            ));
        }
        for path in sources.iter().chain(&headers) {
            println!("cargo:rerun-if-changed={}", path.display());
        }
        let prefix = dir
            .file_name()
            .map_or("x".into(), |n| n.to_string_lossy().into_owned());
        for source in sources {
            let object = out_dir.join(format!(
                "{}-{}.o",
                prefix,
                source.file_stem().unwrap().to_string_lossy()
            ));
            let mut command = Command::new(cxx[0]);
            command.args(&cxx[1..]).args(&flags);
            if *is_core {
                command.args(&core_flags);
            }
            command.arg("-c").arg(&source).arg("-o").arg(&object);
            jobs.push((source, object, command));
        }
    }

    let parallel = std::thread::available_parallelism().map_or(4, |n| n.get());
    let mut running: Vec<(PathBuf, Child)> = Vec::new();
    let mut objects = Vec::new();
    for (source, object, mut command) in jobs {
        if running.len() >= parallel {
            let (done, child) = running.remove(0);
            finish(&done, child);
        }
        let child = command.stdin(Stdio::null()).spawn().unwrap_or_else(|e| {
            fail(&format!(
                "could not run the C++ compiler `{}`: {}",
                cxx[0], e
            ))
        });
        running.push((source, child));
        objects.push(object);
    }
    for (done, child) in running {
        finish(&done, child);
    }

    // A host's objects in the archive fail the link only with "undefined
    // reference to toolgate_cli_main", which names no compiler.
    for object in &objects {
        if let Some((made, wanted)) = object::foreign(target, &object.to_string_lossy()) {
            fail(&foreign_message(
                target,
                &cxx,
                named_by,
                object,
                &object::describe(&made),
                &object::describe(&wanted),
            ));
        }
    }

    let archive = out_dir.join("libtoolgate_cli.a");
    let _ = fs::remove_file(&archive);
    let mut ar = cxx::words(cxx::lookup("AR", target, kind).1);
    if ar.is_empty() {
        // GNU ar archives any platform's objects; a cross archiver may index
        // them better, and is taken where there is one.
        let prefixed = leak(format!("{}-ar", gnu_prefix(target)));
        ar.push(if cross && runs(prefixed) {
            prefixed
        } else {
            "ar"
        });
    }
    let status = Command::new(ar[0])
        .args(&ar[1..])
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| fail(&format!("could not run `{}`: {}", ar[0], e)));
    if !status.success() {
        fail(&format!(
            "`{}` could not archive the objects ({})",
            ar[0], status
        ));
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=toolgate_cli");
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if os == "windows" {
        // Into the .exe, and the POSIX-threads runtime that mingw's libstdc++
        // needs for std::thread with it, so that the tool runs wherever
        // Windows does: no Windows machine has mingw's DLLs of its own.
        // rustc 1.63 links that runtime statically already; named here so
        // that the .exe does not rest on it.
        println!("cargo:rustc-link-lib=static=stdc++\ncargo:rustc-link-lib=static=winpthread");
        return;
    }
    let stdlib = if os == "macos" || os == "ios" || os.ends_with("bsd") {
        "c++"
    } else {
        "stdc++"
    };
    println!("cargo:rustc-link-lib=dylib={}", stdlib);
}

/// How GNU toolchains prefix their tools for `target`: x86_64-w64-mingw32,
/// aarch64-linux-gnu; the triple itself where no other name is known.
fn gnu_prefix(target: &str) -> String {
    let parts: Vec<&str> = target.split('-').collect();
    match parts.as_slice() {
        [arch, _, "windows", "gnu"] | [arch, _, "windows", "gnullvm"] => {
            format!("{}-w64-mingw32", arch)
        }
        [arch, "unknown", "linux", abi] => format!("{}-linux-{}", arch, abi),
        _ => target.to_string(),
    }
}

fn runs(program: &str) -> bool {
    Command::new(program)
        .arg("--version")
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map_or(false, |status| status.success())
}

/// The target's cross compiler, when nothing names one. mingw-w64 comes with
/// two: the POSIX-threads one first, as the tool's code uses std::thread,
/// which the win32-threads one lacks (Debian's `-posix` and `-win32`; most
/// others build theirs with POSIX threads alone). Where none of those runs,
/// the host's default, as it was before: it builds for a target of the same
/// processor and format (another C library), and the objects' check stops
/// the build where it cannot.
fn cross_compiler(target: &'static str) -> &'static str {
    let prefix = gnu_prefix(target);
    let mut names = Vec::new();
    if target.contains("-windows-") {
        names.push(leak(format!("{}-g++-posix", prefix)));
    }
    names.push(leak(format!("{}-g++", prefix)));
    for name in &names {
        if runs(name) {
            return name;
        }
    }
    cxx::default_compiler(false)
}

/// The end of the build when the compiler `cxx` (its words), named by the
/// variable `named_by` ("" when it is the default), made `object` for
/// another platform than `target`.
fn foreign_message(
    target: &str,
    cxx: &[&str],
    named_by: &str,
    object: &Path,
    made: &str,
    wanted: &str,
) -> String {
    format!(
        "the C++ compiler `{}` ({}) makes code for another platform: it made {} ({}), where \
         cargo-toolgate's target, {}, needs {}; name a C++ compiler for {} in CXX_{} (or \
         TARGET_CXX when cross-compiling, CXX otherwise)",
        cxx.join(" "),
        if named_by.is_empty() {
            String::from("the default")
        } else {
            format!("named by {}", named_by)
        },
        made,
        object.display(),
        target,
        wanted,
        target,
        target
    )
}

fn finish(source: &Path, child: Child) {
    match child.wait_with_output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => fail(&format!(
            "the C++ compiler failed on {} ({})",
            source.display(),
            output.status
        )),
        Err(e) => fail(&format!(
            "the C++ compiler did not finish {}: {}",
            source.display(),
            e
        )),
    }
}

fn cxx_files(dir: &Path) -> (Vec<PathBuf>, Vec<PathBuf>) {
    let mut sources = Vec::new();
    let mut headers = Vec::new();
    if let Ok(entries) = fs::read_dir(dir) {
        for entry in entries.flatten() {
            let path = entry.path();
            match path.extension().and_then(|e| e.to_str()) {
                Some("cpp") => sources.push(path),
                Some("h") => headers.push(path),
                _ => {}
            }
        }
    }
    sources.sort();
    headers.sort();
    (sources, headers)
}

/// A variable that cargo sets for every build script.
fn var(name: &str) -> &'static str {
    match env::var(name) {
        Ok(value) => leak(value),
        Err(_) => fail_at("cannot read", name, &"it is not set; build with cargo"),
    }
}

// What build/cxx.rs takes from the script that includes it.

fn leak(text: String) -> &'static str {
    Box::leak(text.into_boxed_str())
}

fn fail_at(what: &str, at: &str, why: &dyn fmt::Display) -> ! {
    fail(&format!("{} {}: {}", what, at, why))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}
