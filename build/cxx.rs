// Compiling the C++ half of the crate with nothing but the standard library:
// finding a compiler, running it on every source, and archiving the objects.

use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// A C++ compiler as a program and the words that come with it
/// (`CXX="ccache g++"` is common).
pub struct Cxx {
    pub program: OsString,
    pub args: Vec<OsString>,
}

impl Cxx {
    fn command(&self) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.args);
        command
    }

    /// `-print-file-name=NAME`: where the compiler would find the file.
    pub fn print_file_name(&self, flags: &[OsString], name: &str) -> Option<PathBuf> {
        let output = self
            .command()
            .args(flags)
            .arg(format!("-print-file-name={}", name))
            .stdin(Stdio::null())
            .stderr(Stdio::null())
            .output()
            .ok()?;
        if !output.status.success() {
            return None;
        }
        let path = String::from_utf8(output.stdout).ok()?;
        Some(PathBuf::from(path.trim()))
    }

    fn name(&self) -> String {
        let mut words = vec![self.program.to_string_lossy().into_owned()];
        words.extend(self.args.iter().map(|a| a.to_string_lossy().into_owned()));
        words.join(" ")
    }
}

pub fn words(value: &OsString) -> Vec<OsString> {
    value
        .to_string_lossy()
        .split_whitespace()
        .map(OsString::from)
        .collect()
}

/// `CXX` when set, else the first of the usual names that runs.
pub fn find(cxx: Option<OsString>) -> Result<Cxx, String> {
    if let Some(value) = cxx {
        let mut words = words(&value).into_iter();
        if let Some(program) = words.next() {
            return Ok(Cxx {
                program,
                args: words.collect(),
            });
        }
    }
    for name in &["c++", "g++", "clang++"] {
        let runs = Command::new(name)
            .arg("--version")
            .stdin(Stdio::null())
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .status()
            .map_or(false, |status| status.success());
        if runs {
            return Ok(Cxx {
                program: OsString::from(name),
                args: Vec::new(),
            });
        }
    }
    Err(
        "toolgate is written in C++ and needs a C++17 compiler, but none of `c++`, `g++` \
         and `clang++` runs here; install one (g++ or clang++, e.g. from your system's \
         packages), or set CXX to the compiler to use"
            .to_string(),
    )
}

/// Compiles every source into `out_dir`, all at once (the caller hands over no
/// more sources than it has jobs), and returns the objects in the order of
/// `sources`. Every failure is reported, not only the first, each with the
/// compiler's own messages; a message that several files share (a bad flag, a
/// missing header) is shown once.
pub fn compile(
    cxx: &Cxx,
    flags: &[OsString],
    sources: &[PathBuf],
    out_dir: &Path,
) -> Result<Vec<PathBuf>, String> {
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|source| {
            out_dir
                .join(source.file_stem().unwrap_or_default())
                .with_extension("o")
        })
        .collect();
    let mut running = Vec::new();
    for (source, object) in sources.iter().zip(&objects) {
        let mut command = cxx.command();
        command
            .args(flags)
            .arg("-c")
            .arg(source)
            .arg("-o")
            .arg(object)
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        let child = command.spawn().map_err(|e| {
            format!(
                "could not run the C++ compiler `{}`: {}; install a C++17 compiler (g++ or \
                 clang++), or set CXX to one that is installed",
                cxx.name(),
                e
            )
        })?;
        running.push((source, command, child));
    }
    // Each child's output is read in turn; one that fills its pipe meanwhile
    // only waits, since none of them waits on another.
    let mut report = String::new();
    let mut shown: Vec<String> = Vec::new();
    for (source, command, child) in running {
        let output = child.wait_with_output().map_err(|e| {
            format!(
                "the C++ compiler `{}` could not be waited for: {}",
                cxx.name(),
                e
            )
        })?;
        if output.status.success() {
            continue;
        }
        let text = format!(
            "{}{}",
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        );
        if shown.contains(&text) {
            report.push_str(&format!("{} failed the same way\n", source.display()));
            continue;
        }
        report.push_str(&format!(
            "the C++ compiler failed ({}) on {}:\n{:?}\n{}\n",
            output.status,
            source.display(),
            command,
            text.trim_end()
        ));
        shown.push(text);
    }
    if report.is_empty() {
        return Ok(objects);
    }
    report.push_str(
        "toolgate needs a working C++17 compiler; set CXX to choose another one, and CXXFLAGS \
         for its flags",
    );
    Err(report)
}

/// `ar crs library objects…`, from scratch so that no member of an older
/// build (a source since removed) survives.
pub fn archive(ar: Option<OsString>, objects: &[PathBuf], library: &Path) -> Result<(), String> {
    let mut words = ar.as_ref().map(words).unwrap_or_default().into_iter();
    let program = words.next().unwrap_or_else(|| OsString::from("ar"));
    match fs::remove_file(library) {
        Ok(()) => {}
        Err(ref e) if e.kind() == std::io::ErrorKind::NotFound => {}
        Err(e) => {
            return Err(format!(
                "could not remove the old {}: {}",
                library.display(),
                e
            ))
        }
    }
    let mut command = Command::new(&program);
    command
        .args(words)
        .arg("crs")
        .arg(library)
        .args(objects)
        .stdin(Stdio::null());
    let output = command.output().map_err(|e| {
        format!(
            "could not run the archiver `{}`: {}; install binutils (or your platform's `ar`), \
             or set AR to the archiver to use",
            program.to_string_lossy(),
            e
        )
    })?;
    if output.status.success() {
        return Ok(());
    }
    Err(format!(
        "the archiver failed ({}):\n{:?}\n{}{}set AR to another archiver if this one cannot \
         make a static library",
        output.status,
        command,
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    ))
}
