// The units that the build compiles (src/units) against the library's
// sources (src/core): the whole holds every source once, and so do the two
// halves together. A source added to src/core and not to the units would
// otherwise show only as a link error, or not at all.

use std::fs;
use std::path::Path;

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// The sources that a unit includes, in its order.
fn included(unit: &str) -> Vec<String> {
    let path = root().join("src/units").join(unit);
    let text = fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {}", path.display(), e));
    text.lines()
        .filter_map(|line| line.strip_prefix("#include \"../core/"))
        .map(|rest| {
            rest.strip_suffix('"')
                .expect("an include ends with a quote")
                .to_string()
        })
        .collect()
}

fn sorted(mut names: Vec<String>) -> Vec<String> {
    names.sort();
    names
}

#[test]
fn units_hold_every_source_once() {
    let mut sources: Vec<String> = fs::read_dir(root().join("src/core"))
        .unwrap()
        .map(|entry| entry.unwrap().file_name().into_string().unwrap())
        .filter(|name| name.ends_with(".cpp"))
        .collect();
    sources.sort();
    assert!(!sources.is_empty());

    assert_eq!(
        included("toolgate.cpp"),
        sources,
        "toolgate.cpp: every source, in name order"
    );
    let first = included("toolgate0.cpp");
    let second = included("toolgate1.cpp");
    let mut both = first.clone();
    both.extend(second.iter().cloned());
    assert_eq!(
        sorted(both),
        sources,
        "toolgate0.cpp and toolgate1.cpp: every source once"
    );
}
