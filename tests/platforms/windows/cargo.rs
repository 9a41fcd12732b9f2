// cargo, as `cargo toolgate` calls it, for the tool under wine, which cannot
// start Linux's: `metadata` prints the description prepared beside the
// manifest it is given (cargo's own, with Windows paths), and `check`
// passes. Every call is logged beside this program, for the test to read.
use std::env;
use std::fs;
use std::io::Write;
use std::path::PathBuf;
use std::process;

fn main() {
    let args: Vec<String> = env::args().skip(1).collect();
    let here = env::current_exe()
        .ok()
        .and_then(|exe| exe.parent().map(PathBuf::from))
        .unwrap_or_default();
    if let Ok(mut log) = fs::OpenOptions::new()
        .create(true)
        .append(true)
        .open(here.join("cargo.log"))
    {
        let _ = writeln!(log, "{}", args.join(" "));
    }
    let manifest = args
        .iter()
        .position(|a| a == "--manifest-path")
        .and_then(|i| args.get(i + 1));
    match (args.first().map(String::as_str), manifest) {
        (Some("metadata"), Some(manifest)) => {
            let json = PathBuf::from(manifest).with_file_name("metadata.json");
            match fs::read_to_string(&json) {
                Ok(text) => print!("{}", text),
                Err(e) => {
                    eprintln!("error: no {}: {}", json.display(), e);
                    process::exit(101);
                }
            }
        }
        (Some("check"), Some(_)) => {}
        _ => {
            eprintln!("error: this stand-in for cargo does not answer {:?}", args);
            process::exit(101);
        }
    }
}
