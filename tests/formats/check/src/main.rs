//! Reads what `cargo toolgate … --message-format json` prints as the tools
//! that consume cargo's messages read it.
//!
//!     formats-check messages FILE      every line parses as cargo_metadata's
//!                                      `Message`; the last is build-finished
//!     formats-check apply FILE ROOT    rustfix applies the machine-applicable
//!                                      suggestions to the files under ROOT
//!                                      (the workspace's root), as cargo fix would

use std::collections::{BTreeMap, HashSet};
use std::path::Path;
use std::process::exit;

use cargo_metadata::Message;

fn fail(what: String) -> ! {
    eprintln!("formats-check: {}", what);
    exit(1)
}

fn read(path: &str) -> String {
    std::fs::read_to_string(path).unwrap_or_else(|e| fail(format!("cannot read {}: {}", path, e)))
}

/// Every line as a `Message`: compiler messages, then the build's end.
fn messages(text: &str) -> Vec<cargo_metadata::CompilerMessage> {
    let mut out = Vec::new();
    let mut finished = false;
    for (n, line) in text.lines().enumerate() {
        let message: Message = serde_json::from_str(line)
            .unwrap_or_else(|e| fail(format!("line {}: not a cargo message ({}): {}", n + 1, e, line)));
        if finished {
            fail(format!("line {}: after build-finished", n + 1));
        }
        match message {
            Message::CompilerMessage(m) => {
                if m.message.code.is_none() || m.message.rendered.is_none() || m.message.spans.is_empty() {
                    fail(format!("line {}: no code, rendered text or span", n + 1));
                }
                out.push(m);
            }
            Message::BuildFinished(_) => finished = true,
            other => fail(format!("line {}: unexpected message {:?}", n + 1, other)),
        }
    }
    if !finished {
        fail("no build-finished line at the end".to_string());
    }
    out
}

fn apply(text: &str, root: &Path) {
    // rustfix reads rustc's diagnostics, as cargo fix hands them over.
    let mut by_file: BTreeMap<String, Vec<rustfix::Suggestion>> = BTreeMap::new();
    for m in messages(text) {
        let diagnostic = serde_json::to_string(&m.message).unwrap();
        let found = rustfix::get_suggestions_from_json(
            &diagnostic,
            &HashSet::<String>::new(),
            rustfix::Filter::MachineApplicableOnly,
        )
        .unwrap_or_else(|e| fail(format!("rustfix cannot read {}: {}", diagnostic, e)));
        for s in found {
            let file = s.solutions[0].replacements[0].snippet.file_name.clone();
            by_file.entry(file).or_default().push(s);
        }
    }
    for (file, suggestions) in by_file {
        let path = root.join(&file);
        let code = read(path.to_str().unwrap());
        let fixed = rustfix::apply_suggestions(&code, &suggestions)
            .unwrap_or_else(|e| fail(format!("rustfix cannot apply the suggestions to {}: {}", file, e)));
        std::fs::write(&path, fixed).unwrap_or_else(|e| fail(format!("cannot write {}: {}", file, e)));
        println!("{}: {} suggestions applied", file, suggestions.len());
    }
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    match args.get(1).map(String::as_str) {
        Some("messages") if args.len() == 3 => {
            println!("{} compiler messages", messages(&read(&args[2])).len());
        }
        Some("apply") if args.len() == 4 => apply(&read(&args[2]), Path::new(&args[3])),
        _ => fail("usage: formats-check messages FILE | apply FILE ROOT".to_string()),
    }
}
