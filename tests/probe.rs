// The build's reading of the compiler version: first the text of real `-vV`
// outputs and toolchain manifests, then the commands around it, through
// stand-in compilers and wrappers.

#[path = "../build/probe.rs"]
mod probe;

use probe::{from_output, Channel, Date, DateSource, Manifest, Reading, Version};

const STABLE: &str = "rustc 1.95.0 (59807616e 2026-04-14)
binary: rustc
commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860
commit-date: 2026-04-14
host: x86_64-unknown-linux-gnu
release: 1.95.0
LLVM version: 22.1.2
";

// Debian's own build knows neither its commit nor its date.
const DEBIAN: &str = "rustc 1.63.0
binary: rustc
commit-hash: unknown
commit-date: unknown
host: x86_64-unknown-linux-gnu
release: 1.63.0
LLVM version: 14.0.6
";

const BETA: &str = "rustc 1.96.0-beta.3 (1a2b3c4d5 2026-05-12)
binary: rustc
commit-hash: 1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d
commit-date: 2026-05-12
host: x86_64-unknown-linux-gnu
release: 1.96.0-beta.3
LLVM version: 22.1.4
";

const DEV: &str = "rustc 1.98.0-dev
binary: rustc
commit-hash: unknown
commit-date: unknown
host: x86_64-unknown-linux-gnu
release: 1.98.0-dev
LLVM version: 22.1.4
";

// `clippy-driver -vV` answers for the rustc it is built on; its `-V` does not.
const CLIPPY_VV: &str = "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)
binary: rustc
commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a
commit-date: 2026-05-19
host: x86_64-unknown-linux-gnu
release: 1.97.0-nightly
LLVM version: 22.1.4
";
const CLIPPY_V: &str = "clippy 0.1.97 (e50aa6fba4 2026-05-19)\n";

/// A nightly's `-vV` output with the given `commit-date:` line, if any.
fn nightly(commit_date: Option<&str>) -> String {
    let mut out = String::from(
        "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc\n\
         commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a\n",
    );
    if let Some(date) = commit_date {
        out.push_str(&format!("commit-date: {}\n", date));
    }
    out.push_str("host: x86_64-unknown-linux-gnu\nrelease: 1.97.0-nightly\nLLVM version: 22.1.4\n");
    out
}

/// The head of a rustup channel manifest. Cargo's section comes first and a
/// target section follows rustc's, as in the real files; both carry
/// `version` lines that must not be taken for rustc's.
fn manifest(date: &str, cargo: &str, rustc: &str) -> String {
    format!(
        "manifest-version = \"2\"\ndate = \"{}\"\n\n[pkg.cargo]\nversion = \"{}\"\n\n\
         [pkg.cargo.target.x86_64-unknown-linux-gnu]\navailable = true\n\n\
         [pkg.rustc]\nversion = \"{}\"\n\n[pkg.rustc.target.x86_64-unknown-linux-gnu]\n\
         available = true\nurl = \"https://static.rust-lang.org/dist/{}/rustc.tar.gz\"\n",
        date, cargo, rustc, date
    )
}

const OWN: &str = "1.97.0-nightly (e50aa6fba 2026-05-19)";

fn date(year: u16, month: u8, day: u8) -> Date {
    Date { year, month, day }
}

fn version(channel: Channel, minor: u16, patch: u16) -> Version {
    Version {
        channel,
        minor,
        patch,
    }
}

/// Where the cases below find a manifest.
const AT: &str = "/opt/rust/lib/rustlib/multirust-channel-manifest.toml";

fn at(text: &str) -> Option<Manifest<'_>> {
    Some(Manifest { path: AT, text })
}

/// What dated a reading, and the manifest it found.
fn by_commit(commit: Date, found: bool) -> (DateSource, &'static str) {
    (DateSource::CommitDate(commit), if found { AT } else { "" })
}

fn undated() -> (DateSource, &'static str) {
    (DateSource::Undated, "")
}

/// A case's name, `-vV` output and manifest; the version read, its
/// `release:`, what dated it and the manifest found; the version shown.
type Case<'a> = (
    &'a str,
    String,
    Option<&'a str>,
    Version,
    &'a str,
    (DateSource, &'a str),
    &'a str,
);

#[test]
fn reads_versions() {
    // Publication dates that are not commit-date + 1, so that only a manifest
    // read as this compiler's own can give them.
    let own = manifest("2026-05-23", "0.98.0-nightly (4d1f98451 2026-05-15)", OWN);
    // Another nightly's manifest whose cargo line happens to read like our
    // rustc: a reader that ignores sections would take its date.
    let other = manifest("2026-05-23", OWN, "1.97.0-nightly (0123abcde 2026-05-22)");
    let stable_manifest = manifest(
        "2026-04-16",
        "1.95.0 (59807616e 2026-04-14)",
        "1.95.0 (59807616e 2026-04-14)",
    );
    let crlf = STABLE.replace('\n', "\r\n");
    let nightly_crlf = nightly(Some("2026-05-19")).replace('\n', "\r\n");
    let own_crlf = own.replace('\n', "\r\n");

    let by_manifest = || (DateSource::Manifest, AT);
    let commit = date(2026, 5, 19);

    // What was read, where from (the `release:` line, what dated a nightly),
    // and the version as the build shows it.
    let cases: Vec<Case> = vec![
        (
            "stable",
            STABLE.into(),
            None,
            version(Channel::Stable, 95, 0),
            "1.95.0",
            undated(),
            "1.95.0 stable",
        ),
        (
            "debian",
            DEBIAN.into(),
            None,
            version(Channel::Stable, 63, 0),
            "1.63.0",
            undated(),
            "1.63.0 stable",
        ),
        (
            "beta",
            BETA.into(),
            None,
            version(Channel::Beta, 96, 0),
            "1.96.0-beta.3",
            undated(),
            "1.96.0 beta",
        ),
        (
            "dev",
            DEV.into(),
            None,
            version(Channel::Dev, 98, 0),
            "1.98.0-dev",
            undated(),
            "1.98.0 dev",
        ),
        // A stable compiler never looks at a manifest, even a matching one.
        (
            "stable, manifest",
            STABLE.into(),
            Some(&own),
            version(Channel::Stable, 95, 0),
            "1.95.0",
            undated(),
            "1.95.0 stable",
        ),
        (
            "nightly, own manifest",
            nightly(Some("2026-05-19")),
            Some(&own),
            version(Channel::Nightly(date(2026, 5, 23)), 97, 0),
            "1.97.0-nightly",
            by_manifest(),
            "1.97.0 nightly 2026-05-23",
        ),
        (
            "nightly without commit-date, own manifest",
            nightly(Some("unknown")),
            Some(&own),
            version(Channel::Nightly(date(2026, 5, 23)), 97, 0),
            "1.97.0-nightly",
            by_manifest(),
            "1.97.0 nightly 2026-05-23",
        ),
        (
            "nightly, another compiler's manifest",
            nightly(Some("2026-05-19")),
            Some(&other),
            version(Channel::Nightly(date(2026, 5, 20)), 97, 0),
            "1.97.0-nightly",
            by_commit(commit, true),
            "1.97.0 nightly 2026-05-20",
        ),
        (
            // A stand-in that rewrote `release:` only: the stable manifest
            // that matches its first line is not a nightly's.
            "nightly release under a stable version line",
            STABLE.replace("release: 1.95.0", "release: 1.95.0-nightly"),
            Some(&stable_manifest),
            version(Channel::Nightly(date(2026, 4, 15)), 95, 0),
            "1.95.0-nightly",
            by_commit(date(2026, 4, 14), true),
            "1.95.0 nightly 2026-04-15",
        ),
        (
            "nightly, no manifest",
            nightly(Some("2026-05-19")),
            None,
            version(Channel::Nightly(date(2026, 5, 20)), 97, 0),
            "1.97.0-nightly",
            by_commit(commit, false),
            "1.97.0 nightly 2026-05-20",
        ),
        (
            "clippy-driver -vV",
            CLIPPY_VV.into(),
            None,
            version(Channel::Nightly(date(2026, 5, 20)), 97, 0),
            "1.97.0-nightly",
            by_commit(commit, false),
            "1.97.0 nightly 2026-05-20",
        ),
        (
            "crlf",
            crlf,
            None,
            version(Channel::Stable, 95, 0),
            "1.95.0",
            undated(),
            "1.95.0 stable",
        ),
        (
            "crlf nightly, crlf manifest",
            nightly_crlf,
            Some(&own_crlf),
            version(Channel::Nightly(date(2026, 5, 23)), 97, 0),
            "1.97.0-nightly",
            by_manifest(),
            "1.97.0 nightly 2026-05-23",
        ),
    ];
    for (name, output, manifest, version, release, (source, found), shown) in cases {
        let got = from_output("rustc -vV", &output, manifest.and_then(at));
        let expected = Reading {
            version,
            command: "rustc -vV".to_string(),
            release: release.to_string(),
            date: source,
            manifest: found.to_string(),
        };
        assert_eq!(got, Ok(expected), "{}", name);
        assert_eq!(got.unwrap().version.to_string(), shown, "{}", name);
    }
}

#[test]
fn dates_a_nightly_by_the_day_after_its_commit() {
    let cases = [
        ("2026-05-19", date(2026, 5, 20)),
        ("2026-04-30", date(2026, 5, 1)),
        ("2026-12-31", date(2027, 1, 1)),
        ("2024-02-28", date(2024, 2, 29)),
        ("2024-02-29", date(2024, 3, 1)),
        ("2023-02-28", date(2023, 3, 1)),
        ("2100-02-28", date(2100, 3, 1)),
        ("2000-02-28", date(2000, 2, 29)),
    ];
    for (commit_date, expected) in cases {
        let got = from_output("rustc -vV", &nightly(Some(commit_date)), None);
        assert_eq!(
            got.map(|r| r.version.channel),
            Ok(Channel::Nightly(expected)),
            "{}",
            commit_date
        );
    }
}

#[test]
fn reports_what_it_cannot_read() {
    let other = manifest("2026-05-23", "x", "1.97.0-nightly (0123abcde 2026-05-22)");
    let no_date = manifest("2026-05-23", "x", OWN).replace("date = \"2026-05-23\"\n", "");
    let cases: Vec<(&str, String, Option<&str>, &str)> = vec![
        (
            "nightly, commit-date unknown",
            nightly(Some("unknown")),
            None,
            "names no commit-date",
        ),
        (
            "nightly, no commit-date line",
            nightly(None),
            None,
            "names no commit-date",
        ),
        (
            "nightly, unknown, foreign manifest",
            nightly(Some("unknown")),
            Some(&other),
            "names no commit-date",
        ),
        (
            "nightly, own manifest without date",
            nightly(None),
            Some(&no_date),
            "names no commit-date",
        ),
        (
            "impossible commit-date",
            nightly(Some("2026-02-29")),
            None,
            "commit-date `2026-02-29`",
        ),
        (
            "clippy-driver -V",
            CLIPPY_V.into(),
            None,
            "no `release:` line",
        ),
        (
            "garbage",
            "hello\nworld\n".into(),
            None,
            "no `release:` line",
        ),
        ("nothing", String::new(), None, "no `release:` line"),
        (
            "major 2",
            STABLE.replace("release: 1.95.0", "release: 2.0.0"),
            None,
            "release `2.0.0`",
        ),
        (
            "no patch",
            STABLE.replace("release: 1.95.0", "release: 1.95"),
            None,
            "release `1.95`",
        ),
        (
            "minor too big",
            STABLE.replace("release: 1.95.0", "release: 1.65536.0"),
            None,
            "release `1.65536.0`",
        ),
        (
            "unknown channel",
            STABLE.replace("release: 1.95.0", "release: 1.95.0-alpha"),
            None,
            "-alpha",
        ),
        (
            "beta without number",
            STABLE.replace("release: 1.95.0", "release: 1.95.0-beta."),
            None,
            "-beta.",
        ),
    ];
    for (name, output, manifest, problem) in cases {
        let message = match from_output("/opt/rust/bin/rustc -vV", &output, manifest.and_then(at)) {
            Ok(v) => panic!("{}: read {:?}", name, v),
            Err(e) => e.message,
        };
        assert!(message.contains(problem), "{}: {}", name, message);
        assert!(
            message.contains("`/opt/rust/bin/rustc -vV` printed:"),
            "{}: {}",
            name,
            message
        );
        // The whole output, each line indented, between the command and the
        // advice.
        let shown = if output.trim().is_empty() {
            "    (nothing)".to_string()
        } else {
            let lines: Vec<String> = output.lines().map(|line| format!("    {}", line)).collect();
            lines.join("\n")
        };
        assert!(
            message.contains(&format!(" printed:\n{}\n", shown)),
            "{}: {}",
            name,
            message
        );
    }
}

#[cfg(unix)]
mod commands {
    use super::probe::{probe, Channel, DateSource, Reading, MANIFEST};
    use super::{date, manifest, nightly, OWN, STABLE};
    use std::collections::HashMap;
    use std::ffi::OsString;
    use std::fs;
    use std::os::unix::fs::PermissionsExt;
    use std::path::PathBuf;
    use std::sync::Once;

    // Every script is written before any test runs one: a script still open
    // for writing while another thread forks cannot be executed (ETXTBSY).
    fn fixtures() -> PathBuf {
        static WRITE: Once = Once::new();
        let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR")).join("probe");
        WRITE.call_once(|| {
            let _ = fs::remove_dir_all(&dir);
            let sysroot = dir.join("sysroot");
            fs::create_dir_all(sysroot.join(MANIFEST).parent().unwrap()).unwrap();
            fs::write(sysroot.join(MANIFEST), manifest("2026-05-23", "x", OWN)).unwrap();
            let nightly_out = nightly(Some("2026-05-19"));
            let scripts = [
                (
                    "nightly-rustc",
                    format!(
                        "case \"$*\" in\n-vV) printf '%s' '{}' ;;\n'--print sysroot') echo '{}' ;;\n\
                         *) exit 2 ;;\nesac\n",
                        nightly_out,
                        sysroot.display()
                    ),
                ),
                ("stable-rustc", format!("[ \"$*\" = -vV ] && printf '%s' '{}'\n", STABLE)),
                ("broken-rustc", "echo 'error: no such toolchain' >&2\nexit 3\n".to_string()),
                ("outer", format!("echo \"outer $*\" >> '{}/calls'\nexec \"$@\"\n", dir.display())),
                ("inner", format!("echo \"inner $*\" >> '{}/calls'\nexec \"$@\"\n", dir.display())),
            ];
            for (name, body) in scripts.iter() {
                let path = dir.join(name);
                fs::write(&path, format!("#!/bin/sh\n{}", body)).unwrap();
                fs::set_permissions(&path, fs::Permissions::from_mode(0o755)).unwrap();
            }
        });
        dir
    }

    fn run(vars: &[(&str, OsString)]) -> Result<Reading, String> {
        let vars: HashMap<String, OsString> = vars
            .iter()
            .map(|(k, v)| (k.to_string(), v.clone()))
            .collect();
        probe(&|name| vars.get(name).cloned()).map_err(|e| e.message)
    }

    #[test]
    fn asks_the_sysroot_of_a_nightly_for_its_manifest() {
        let dir = fixtures();
        let rustc = dir.join("nightly-rustc");
        let got = run(&[("RUSTC", rustc.clone().into())]).unwrap();
        assert_eq!(got.version.channel, Channel::Nightly(date(2026, 5, 23)));
        let manifest = dir.join("sysroot").join(MANIFEST);
        assert_eq!(
            (got.date, got.manifest),
            (DateSource::Manifest, manifest.display().to_string())
        );
        assert_eq!(got.command, format!("{} -vV", rustc.display()));
    }

    #[test]
    fn runs_the_compiler_through_both_wrappers_outer_first() {
        let dir = fixtures();
        let rustc = dir.join("nightly-rustc");
        let got = run(&[
            ("RUSTC", rustc.clone().into()),
            ("RUSTC_WRAPPER", dir.join("outer").into()),
            ("RUSTC_WORKSPACE_WRAPPER", dir.join("inner").into()),
        ])
        .unwrap();
        assert_eq!(got.version.channel, Channel::Nightly(date(2026, 5, 23)));
        let calls = fs::read_to_string(dir.join("calls")).unwrap();
        let inner = dir.join("inner");
        let command = format!(
            "{} {} {} -vV",
            dir.join("outer").display(),
            inner.display(),
            rustc.display()
        );
        assert_eq!(got.command, command);
        let expected = format!(
            "outer {inner} {rustc} -vV\ninner {rustc} -vV\nouter {inner} {rustc} --print sysroot\n\
             inner {rustc} --print sysroot\n",
            inner = inner.display(),
            rustc = rustc.display()
        );
        assert_eq!(calls, expected);
    }

    #[test]
    fn takes_an_empty_wrapper_for_none() {
        let dir = fixtures();
        let got = run(&[
            ("RUSTC", dir.join("stable-rustc").into()),
            ("RUSTC_WRAPPER", OsString::new()),
            ("RUSTC_WORKSPACE_WRAPPER", OsString::new()),
        ]);
        assert_eq!(
            got.map(|r| r.version.to_string()),
            Ok("1.95.0 stable".to_string())
        );
    }

    #[test]
    fn reports_a_compiler_that_fails_or_is_missing() {
        let dir = fixtures();
        let broken = dir.join("broken-rustc");
        let message = run(&[("RUSTC", broken.clone().into())]).unwrap_err();
        assert!(
            message.contains(&format!("`{} -vV` failed", broken.display())),
            "{}",
            message
        );
        assert!(message.contains("exit status: 3"), "{}", message);
        assert!(message.contains("error: no such toolchain"), "{}", message);

        let missing = dir.join("no-such-rustc");
        let message = run(&[("RUSTC", missing.clone().into())]).unwrap_err();
        assert!(
            message.contains(&format!("could not run `{} -vV`", missing.display())),
            "{}",
            message
        );
    }

    #[test]
    fn reads_the_compiler_on_path() {
        fixtures();
        // Whichever toolchain runs the tests; a nightly must come out dated.
        let got = run(&[]).unwrap().version;
        assert!(got.to_string().starts_with("1."), "{}", got);
    }
}
