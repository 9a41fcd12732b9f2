#!/usr/bin/env python3
"""How fast `cargo toolgate audit` reads a large package, against
`grep -rn toolgate::` over the same files, measured in the same run.

Generates a package of 500,000 lines (by default) of ordinary Rust with a
toolgate gate every few dozen lines, installs the tool with
`cargo install --path cli`, and times both, best of several runs each, with
warm file caches; then `cargo toolgate fix --dry-run` on the same package.
The goals: the audit within 10x grep's time, on all cores and on one, and
the fix's dry run and the matrix (`cargo toolgate matrix`, which finds the
newest stable from the compilers here) each within 2x the audit's, and the
audit with `--message-format json` (cargo's messages, the fix's edits as
suggestions) within 1.2x the audit for people.

    python3 bench/audit/run.py [--lines N] [--runs N] [--tool PATH]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORK = os.path.join(ROOT, "target", "bench-audit")

GATES = [
    "#[toolgate::since(1.60)]",
    "#[toolgate::since(1.80)]",
    "#[toolgate::before(1.70)]",
    "#[toolgate::nightly]",
    "#[toolgate::any(stable, beta)]",
    "#[toolgate::all(since(1.56), not(nightly))]",
    "#[toolgate::attr(since(1.61), const)]",
    "#[toolgate::attr(since(1.75), derive(Debug, Clone))]",
    "#[toolgate::nightly(2021-03-01)]",
]


def function(r, n):
    """One function of ordinary code, about a dozen lines, sometimes gated."""
    lines = []
    if r.random() < 0.3:
        lines.append("/// Computes the %d-th thing; see `toolgate::since` in the docs." % n)
    if r.random() < 0.25:
        lines.append(r.choice(GATES))
    elif r.random() < 0.3:
        lines.append("#[inline]")
    lines.append("pub fn item_%d(input: &[u8], limit: usize) -> Result<u64, &'static str> {" % n)
    lines.append("    // Skip what the caller already read; the rest is ours.")
    lines.append("    let mut total: u64 = 0x%x;" % r.randrange(1 << 16))
    lines.append('    let label = "item %d: \\"quoted\\" text, not toolgate::cfg!(x)";' % n)
    lines.append("    for (i, &byte) in input.iter().enumerate().take(limit) {")
    lines.append("        if byte == b'\\n' || byte == b'\\'' {")
    lines.append("            total = total.wrapping_mul(31).wrapping_add(i as u64);")
    lines.append("        }")
    lines.append("    }")
    if r.random() < 0.2:
        lines.append('    let raw = r#"a raw string with "quotes" and #[toolgate::beta]"#;')
        lines.append("    let _ = raw.len();")
    if r.random() < 0.15:
        lines.append("    if toolgate::cfg!(any(since(1.65), nightly)) { total += 1; }")
    lines.append("    /* a block comment /* nested */ still a comment */")
    lines.append("    match total %% %d {" % (n % 7 + 2))
    lines.append("        0 => Err(label),")
    lines.append("        _ => Ok(total + %d.5e3 as u64),}" % (n % 100))
    lines.append("}")
    lines.append("")
    return lines


def generate(path, lines_wanted, seed=20261221):
    if os.path.isdir(path):
        shutil.rmtree(path)
    os.makedirs(os.path.join(path, "src"))
    with open(os.path.join(path, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "big"\nversion = "0.1.0"\nedition = "2021"\n'
                'rust-version = "1.70"\n\n[dependencies]\ntoolgate = "0.1"\n\n[workspace]\n')
    r = random.Random(seed)
    written = files = n = 0
    mods = []
    while written < lines_wanted:
        body = ["use std::fmt;", ""]
        while len(body) < 500:
            body.extend(function(r, n))
            n += 1
        name = "m%04d" % files
        with open(os.path.join(path, "src", name + ".rs"), "w") as f:
            f.write("\n".join(body) + "\n")
        mods.append(name)
        written += len(body)
        files += 1
    with open(os.path.join(path, "src", "lib.rs"), "w") as f:
        f.write("".join("pub mod %s;\n" % m for m in mods))
    return written + len(mods), files + 1


def best(command, runs, cwd):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=500_000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tool", help="a cargo-toolgate binary; default: install one")
    args = parser.parse_args()

    tool = os.path.abspath(args.tool) if args.tool else None
    if not tool:
        root = os.path.join(WORK, "root")
        subprocess.run(["cargo", "install", "--quiet", "--offline", "--force", "--path",
                        os.path.join(ROOT, "cli"), "--root", root],
                       env=dict(os.environ, CARGO_TARGET_DIR=os.path.join(WORK, "target")),
                       check=True)
        tool = os.path.join(root, "bin", "cargo-toolgate")
    package = os.path.join(WORK, "package")
    lines, files = generate(package, args.lines)
    size = sum(os.path.getsize(os.path.join(package, "src", f))
               for f in os.listdir(os.path.join(package, "src")))

    # As cargo runs a subcommand: CARGO names cargo itself, not rustup's proxy.
    cargo = subprocess.run(["rustup", "which", "cargo"], capture_output=True, text=True)
    if cargo.returncode == 0:
        os.environ["CARGO"] = cargo.stdout.strip()
    grep = ["grep", "-rn", "toolgate::", "src"]
    audit = [tool, "toolgate", "audit"]
    result = subprocess.run(audit, cwd=package, capture_output=True, text=True)
    said = [l for l in (result.stderr + result.stdout).splitlines() if l.startswith("audit of")]
    summary = said[-1] if said else "(no summary: %s)" % result.stderr.strip()[-200:]
    fix = [tool, "toolgate", "fix", "--dry-run"]
    rows = [("grep -rn toolgate:: src", grep), ("cargo-toolgate toolgate audit", audit)]
    one_core = shutil.which("taskset")
    if one_core:
        rows.append(("grep on one core", ["taskset", "-c", "0"] + grep))
        rows.append(("the audit on one core", ["taskset", "-c", "0"] + audit))
    rows.append(("cargo toolgate audit", ["cargo", "toolgate", "audit"]))
    rows.append(("fix --dry-run", fix))
    rows.append(("matrix", [tool, "toolgate", "matrix"]))
    rows.append(("audit --message-format json", audit + ["--message-format", "json"]))
    os.environ["PATH"] = os.path.dirname(tool) + os.pathsep + os.environ["PATH"]

    print("package: %d lines in %d files, %.1f MB (%s)" % (lines, files, size / 1e6, package))
    print("audit said: %s" % summary)
    times = {}
    for name, command in rows:
        best(command, 2, package)  # warm the file cache and the binaries
        times[name] = best(command, args.runs, package)
        print("%-32s best %7.1f ms  median %7.1f ms" % (name, times[name][0] * 1e3,
                                                         times[name][1] * 1e3))
    ratio = times["cargo-toolgate toolgate audit"][0] / times["grep -rn toolgate:: src"][0]
    print("audit / grep: %.2fx (goal: within 10x) on %d cores" % (ratio, os.cpu_count()))
    met = ratio <= 10
    if one_core:
        one = times["the audit on one core"][0] / times["grep on one core"][0]
        print("audit / grep, one core: %.2fx (goal: within 10x)" % one)
        met = met and one <= 10
    fixed = times["fix --dry-run"][0] / times["cargo-toolgate toolgate audit"][0]
    print("fix --dry-run / audit: %.2fx (goal: within 2x)" % fixed)
    matrix = times["matrix"][1] / times["cargo-toolgate toolgate audit"][1]
    print("matrix / audit, medians: %.2fx (goal: within 2x)" % matrix)
    # Medians: the machine is shared, and the two differ by less than its noise.
    json = times["audit --message-format json"][1] / times["cargo-toolgate toolgate audit"][1]
    print("audit --message-format json / audit, medians: %.2fx (goal: within 1.2x)" % json)
    return 0 if met and fixed <= 2 and matrix <= 2 and json <= 1.2 else 1


if __name__ == "__main__":
    sys.exit(main())
