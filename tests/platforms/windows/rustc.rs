// A nightly rustc, as `cargo toolgate version --rustc` reads it: `-vV`, and
// a sysroot beside this program whose toolchain manifest names this very
// compiler, so that its date is read from there, through a Windows path.
use std::env;
use std::path::PathBuf;
use std::process;

fn main() {
    let args: Vec<String> = env::args().skip(1).collect();
    let here = env::current_exe()
        .ok()
        .and_then(|exe| exe.parent().map(PathBuf::from))
        .unwrap_or_default();
    match args.join(" ").as_str() {
        "-vV" => print!(
            "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc\n\
             commit-hash: e50aa6fba\ncommit-date: 2026-05-19\nhost: x86_64-pc-windows-gnu\n\
             release: 1.97.0-nightly\nLLVM version: 20.1.5\n"
        ),
        "--print sysroot" => println!("{}", here.join("sysroot").display()),
        _ => {
            eprintln!("error: this stand-in for rustc does not answer {:?}", args);
            process::exit(1);
        }
    }
}
