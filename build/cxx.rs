// Compiling the C++ half of the crate with nothing but the standard library:
// finding a compiler, running it on every source, and archiving the objects.

use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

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

/// Compiles every source into `out_dir`, several at a time, and returns the
/// objects in the order of `sources`. Every failure is reported, not only the
/// first, each with the compiler's own messages; a message that several files
/// share (a bad flag, a missing header) is shown once.
pub fn compile(
    cxx: &Cxx,
    flags: &[OsString],
    sources: &[PathBuf],
    out_dir: &Path,
    jobs: usize,
) -> Result<Vec<PathBuf>, String> {
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|source| {
            out_dir
                .join(source.file_stem().unwrap_or_default())
                .with_extension("o")
        })
        .collect();
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<(usize, Failure)>> = Mutex::new(Vec::new());
    let workers = jobs.max(1).min(sources.len());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                if i >= sources.len() {
                    break;
                }
                if let Err(failure) = compile_one(cxx, flags, &sources[i], &objects[i]) {
                    failures
                        .lock()
                        .unwrap_or_else(|e| e.into_inner())
                        .push((i, failure));
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap_or_else(|e| e.into_inner());
    failures.sort_by_key(|&(i, _)| i);
    let failures: Vec<Failure> = failures.into_iter().map(|(_, failure)| failure).collect();
    if let Some(Failure::NotRun(message)) = failures
        .iter()
        .find(|failure| matches!(failure, Failure::NotRun(_)))
    {
        return Err(message.clone());
    }
    if failures.is_empty() {
        return Ok(objects);
    }
    let mut report = String::new();
    let mut shown: Vec<&str> = Vec::new();
    for failure in &failures {
        if let Failure::Failed {
            source,
            status,
            command,
            output,
        } = failure
        {
            if shown.contains(&output.as_str()) {
                report.push_str(&format!("{} failed the same way\n", source.display()));
                continue;
            }
            shown.push(output);
            report.push_str(&format!(
                "the C++ compiler failed ({}) on {}:\n{}\n{}\n",
                status,
                source.display(),
                command,
                output.trim_end()
            ));
        }
    }
    report.push_str(
        "toolgate needs a working C++17 compiler; set CXX to choose another one, and CXXFLAGS \
         for its flags",
    );
    Err(report)
}

enum Failure {
    NotRun(String),
    Failed {
        source: PathBuf,
        status: String,
        command: String,
        output: String,
    },
}

fn compile_one(cxx: &Cxx, flags: &[OsString], source: &Path, object: &Path) -> Result<(), Failure> {
    let mut command = cxx.command();
    command
        .args(flags)
        .arg("-c")
        .arg(source)
        .arg("-o")
        .arg(object)
        .stdin(Stdio::null());
    let output = command.output().map_err(|e| {
        Failure::NotRun(format!(
            "could not run the C++ compiler `{}`: {}; install a C++17 compiler (g++ or \
             clang++), or set CXX to one that is installed",
            cxx.name(),
            e
        ))
    })?;
    if output.status.success() {
        return Ok(());
    }
    Err(Failure::Failed {
        source: source.to_path_buf(),
        status: output.status.to_string(),
        command: format!("{:?}", command),
        output: format!(
            "{}{}",
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        ),
    })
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
