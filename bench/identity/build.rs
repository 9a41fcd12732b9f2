// The same kind of work as toolgate's build script does before its C++ build:
// run the compiler cargo builds with and read its `release:` line. With it the
// floor pays for a build script and one `rustc -vV`, as a pure-Rust macro crate
// that knew the compiler's version would.

use std::env;
use std::ffi::OsString;
use std::process::{self, Command};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");

    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let mut command = match env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty()) {
        Some(wrapper) => {
            let mut c = Command::new(wrapper);
            c.arg(&rustc);
            c
        }
        None => Command::new(&rustc),
    };
    let output = command.arg("-vV").output().unwrap_or_else(|e| {
        eprintln!("error: could not run {:?} -vV: {}", rustc, e);
        process::exit(1)
    });
    let text = String::from_utf8_lossy(&output.stdout);
    let release = text
        .lines()
        .find_map(|line| line.strip_prefix("release: "))
        .map(str::trim)
        .unwrap_or_else(|| {
            eprintln!("error: {:?} -vV printed no `release:` line:\n{}", rustc, text);
            process::exit(1)
        });
    let minor = release
        .split('.')
        .nth(1)
        .and_then(|m| m.parse::<u16>().ok())
        .unwrap_or_else(|| {
            eprintln!("error: unreadable release {:?}", release);
            process::exit(1)
        });
    println!("cargo:rustc-env=IDENTITY_RUSTC_RELEASE={}", release);
    println!("cargo:rustc-env=IDENTITY_RUSTC_MINOR={}", minor);
}
