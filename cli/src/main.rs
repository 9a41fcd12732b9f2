//! `cargo toolgate`: the entry point. Everything the tool decides is decided
//! in C++ (cli/main.cpp and the folders beside it, on the library the macros
//! run); this side lends it the package's version, the version probe that
//! toolgate's build script uses, and process spawning (with the child's
//! stderr captured, or passed through to ours).

// The probe is the one toolgate's build script runs (build/ is a link to the
// repository's), not a copy; the tool uses its entry point and types only.
#[allow(dead_code)]
#[path = "../build/probe.rs"]
mod probe;
// The layout check that the macros' bridge makes of its records; a link to
// bridge/src/layout.rs.
#[macro_use]
mod layout;

use std::env;
use std::ffi::OsString;
use std::os::raw::{c_int, c_void};
use std::panic::{self, AssertUnwindSafe};
use std::process::{self, Command, Stdio};
use std::slice;

use probe::{Channel, DateSource, Reading};

#[repr(C)]
#[derive(Clone, Copy)]
struct Bytes {
    ptr: *const u8,
    len: usize,
}

#[repr(C)]
struct RawVersion {
    channel: u8,
    minor: u16,
    patch: u16,
    year: u16,
    month: u8,
    day: u8,
}

#[repr(C)]
struct RawSource {
    command: Bytes,
    release: Bytes,
    manifest: Bytes,
    dated: u32,
    commit_year: u16,
    commit_month: u8,
    commit_day: u8,
}

#[repr(C)]
struct Host {
    ctx: *mut c_void,
    tool_version: Bytes,
    probe: extern "C" fn(
        *mut c_void,
        *const Bytes,
        usize,
        Bytes,
        *mut RawVersion,
        *mut RawSource,
        *mut Bytes,
    ) -> c_int,
    run: Run,
    run_shown: Run,
}

type Run = extern "C" fn(*mut c_void, *const Bytes, usize, *mut c_int, *mut Bytes, *mut Bytes) -> c_int;

use layout::POINTER;
assert_layout!(Bytes, 2 * POINTER, POINTER, ptr: 0, len: POINTER);
assert_layout!(RawVersion, 10, 2, channel: 0, minor: 2, patch: 4, year: 6, month: 8, day: 9);
assert_layout!(
    RawSource, 6 * POINTER + 8, POINTER,
    command: 0, release: 2 * POINTER, manifest: 4 * POINTER, dated: 6 * POINTER,
    commit_year: 6 * POINTER + 4, commit_month: 6 * POINTER + 6, commit_day: 6 * POINTER + 7
);
assert_layout!(
    Host, 6 * POINTER, POINTER,
    ctx: 0, tool_version: POINTER, probe: 3 * POINTER, run: 4 * POINTER, run_shown: 5 * POINTER
);

extern "C" {
    fn toolgate_cli_main(host: *const Host, argv: *const Bytes, argc: usize) -> c_int;
}

/// What the last callback handed back; C++ copies it before the next call.
#[derive(Default)]
struct Held {
    error: Vec<u8>,
    out: Vec<u8>,
    err: Vec<u8>,
    reading: Option<Reading>,
}

fn bytes(v: &[u8]) -> Bytes {
    Bytes {
        ptr: v.as_ptr(),
        len: v.len(),
    }
}

/// # Safety
/// `b` must point at `b.len` readable bytes, or have length 0.
unsafe fn read(b: Bytes) -> Vec<u8> {
    if b.len == 0 {
        Vec::new()
    } else {
        slice::from_raw_parts(b.ptr, b.len).to_vec()
    }
}

#[cfg(unix)]
fn os_string(v: Vec<u8>) -> OsString {
    use std::os::unix::ffi::OsStringExt;
    OsString::from_vec(v)
}

#[cfg(not(unix))]
fn os_string(v: Vec<u8>) -> OsString {
    OsString::from(String::from_utf8_lossy(&v).into_owned())
}

#[cfg(unix)]
fn os_bytes(s: OsString) -> Vec<u8> {
    use std::os::unix::ffi::OsStringExt;
    s.into_vec()
}

#[cfg(not(unix))]
fn os_bytes(s: OsString) -> Vec<u8> {
    s.to_string_lossy().into_owned().into_bytes()
}

extern "C" fn probe_compiler(
    ctx: *mut c_void,
    command: *const Bytes,
    count: usize,
    advice: Bytes,
    out: *mut RawVersion,
    source: *mut RawSource,
    error: *mut Bytes,
) -> c_int {
    // Nothing may unwind into C++.
    let result = panic::catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: C++ passes `count` strings of its own, and `advice`, alive
        // for the call.
        let mut words: Vec<OsString> = (0..count)
            .map(|i| os_string(unsafe { read(*command.add(i)) }))
            .collect();
        let advice = String::from_utf8_lossy(&unsafe { read(advice) }).into_owned();
        let rustc = words.pop().ok_or("no compiler to probe")?;
        // The probe nests the variables it reads in the order of `command`;
        // C++ has resolved them already, from cargo's configuration too.
        let reading = probe::probe(&|name| match name {
            "RUSTC" => Some(rustc.clone()),
            "RUSTC_WRAPPER" => words.get(0).cloned(),
            "RUSTC_WORKSPACE_WRAPPER" => words.get(1).cloned(),
            _ => None,
        });
        reading.map_err(|e| {
            let message = e.to_string();
            if advice.is_empty() {
                message
            } else {
                message.replace(probe::ADVICE, &advice)
            }
        })
    }))
    .unwrap_or_else(|_| Err("internal error: the version probe panicked".to_string()));
    // SAFETY: `ctx` is the `Held` of `main`, and the pointers are C++'s
    // out-parameters, valid for the call.
    let held = unsafe { &mut *(ctx as *mut Held) };
    match result {
        Ok(reading) => {
            // Held until the next call, as the bytes below point into it.
            let reading = held.reading.insert(reading);
            let v = &reading.version;
            let (channel, year, month, day) = match &v.channel {
                Channel::Stable => (0, 0, 0, 0),
                Channel::Beta => (1, 0, 0, 0),
                Channel::Nightly(date) => (2, date.year, date.month, date.day),
                Channel::Dev => (3, 0, 0, 0),
            };
            let (dated, commit) = match &reading.date {
                DateSource::Undated => (0, None),
                DateSource::Manifest => (1, None),
                DateSource::CommitDate(commit) => (2, Some(commit)),
            };
            let raw = RawSource {
                command: bytes(reading.command.as_bytes()),
                release: bytes(reading.release.as_bytes()),
                manifest: bytes(reading.manifest.as_bytes()),
                dated,
                commit_year: commit.map_or(0, |date| date.year),
                commit_month: commit.map_or(0, |date| date.month),
                commit_day: commit.map_or(0, |date| date.day),
            };
            unsafe {
                *out = RawVersion {
                    channel,
                    minor: v.minor,
                    patch: v.patch,
                    year,
                    month,
                    day,
                };
                *source = raw;
            }
            1
        }
        Err(message) => {
            held.error = message.into_bytes();
            unsafe { *error = bytes(&held.error) };
            0
        }
    }
}

extern "C" fn run_program(
    ctx: *mut c_void,
    argv: *const Bytes,
    argc: usize,
    code: *mut c_int,
    out: *mut Bytes,
    err: *mut Bytes,
) -> c_int {
    spawn(ctx, argv, argc, code, out, err, Stdio::piped)
}

extern "C" fn run_program_shown(
    ctx: *mut c_void,
    argv: *const Bytes,
    argc: usize,
    code: *mut c_int,
    out: *mut Bytes,
    err: *mut Bytes,
) -> c_int {
    spawn(ctx, argv, argc, code, out, err, Stdio::inherit)
}

/// `argv` run with no input, its stdout captured, and its stderr as
/// `stderr` makes it: captured, or ours.
fn spawn(
    ctx: *mut c_void,
    argv: *const Bytes,
    argc: usize,
    code: *mut c_int,
    out: *mut Bytes,
    err: *mut Bytes,
    stderr: fn() -> Stdio,
) -> c_int {
    let result = panic::catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: C++ passes `argc` strings of its own, alive for the call.
        let words: Vec<OsString> = (0..argc)
            .map(|i| os_string(unsafe { read(*argv.add(i)) }))
            .collect();
        let (program, args) = words.split_first().ok_or("nothing to run")?;
        Command::new(program)
            .args(args)
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(stderr())
            .output()
            .map_err(|e| format!("could not run `{}`: {}", program.to_string_lossy(), e))
    }))
    .unwrap_or_else(|_| Err("internal error: spawning panicked".to_string()));
    // SAFETY: as in `probe_compiler`.
    let held = unsafe { &mut *(ctx as *mut Held) };
    match result {
        Ok(output) => {
            held.out = output.stdout;
            held.err = output.stderr;
            unsafe {
                *code = output.status.code().unwrap_or(-1);
                *out = bytes(&held.out);
                *err = bytes(&held.err);
            }
            1
        }
        Err(message) => {
            held.out.clear();
            held.err = message.into_bytes();
            unsafe {
                *out = bytes(&held.out);
                *err = bytes(&held.err);
            }
            0
        }
    }
}

fn main() {
    let args: Vec<Vec<u8>> = env::args_os().skip(1).map(os_bytes).collect();
    let argv: Vec<Bytes> = args.iter().map(|a| bytes(a)).collect();
    let mut held = Held::default();
    let host = Host {
        ctx: &mut held as *mut Held as *mut c_void,
        tool_version: bytes(env!("CARGO_PKG_VERSION").as_bytes()),
        probe: probe_compiler,
        run: run_program,
        run_shown: run_program_shown,
    };
    // SAFETY: the host and the arguments outlive the call, which returns
    // without unwinding (C++ catches everything at its entry).
    let code = unsafe { toolgate_cli_main(&host, argv.as_ptr(), argv.len()) };
    process::exit(code);
}
