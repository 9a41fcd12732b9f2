#!/usr/bin/env python3
"""toolgate's benchmark suite: one command, every variant side by side.

    python3 bench/run.py [--rounds N] [--clean-rounds N] [--baseline CHECKOUT]...
                         [--only expand,size,const,clean,micro,diagnose]

Each case runs its variants interleaved (A B C, then C B A, …) for several
rounds after one discarded warm-up, and prints medians and the ratio of
medians against the floor, with the spread of the per-round ratios. Nothing
here passes or fails on a time: the goals are printed beside the ratios for
a reader to judge. Beside the times of the expansion cases it counts the
user-space instructions of each rustc run (perf stat, when perf is there),
which the other work on a shared machine leaves nearly alone.

Everything generated goes under target/bench/ (git-ignored): fixture sources
and crates, their target directories, the microbenchmark binary, and
results.json with every sample. With --baseline, the clean build also builds
toolgate as another checkout of it has it (a `git worktree` of an earlier
commit, say), interleaved with the rest, so that a change is measured against
what it changes in the same run.
"""

import argparse
import json
import os
import platform
import re
import resource
import shutil
import statistics
import subprocess
import tarfile
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
OUT = ROOT / "target" / "bench"

ITEMS = 10_000  # gated items in the expansion and const fixtures
BIG_ELEMENTS = 50_000  # array elements: one literal and one comma each


# How users compile the library: no exceptions, no RTTI.
CORE_FLAGS = ["-fno-exceptions", "-fno-rtti"]


def build_opt_level():
    """The optimisation level that build.rs compiles the library at, so that
    the diagnosis measures the compile that users pay."""
    m = re.search(r'"(-O[0-3gsz]?)"', (ROOT / "build.rs").read_text())
    return m.group(1) if m else "-O0"


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run(cmd, **kw):
    """Runs `cmd`, failing loudly with its output: a benchmark of a broken
    build would measure the error path."""
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if p.returncode != 0:
        log("command failed ({}): {}\n{}\n{}".format(p.returncode, " ".join(map(str, cmd)),
                                                     p.stdout[-4000:], p.stderr[-4000:]))
        sys.exit(1)
    return p


def toolchain_rustc(toolchain):
    return run(["rustup", "which", "rustc", "--toolchain", toolchain]).stdout.strip()


# ---------------------------------------------------------------------------
# Fixtures


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def gated_items(attribute):
    return "".join("#[{}]\npub fn f_{}() {{}}\n".format(attribute, i) for i in range(ITEMS))


def select_calls():
    """Two arms each, the first of which holds: its tokens are the output."""
    return "".join("toolgate::select! {{ since(1.34) => {{ pub fn f_{0}() {{}} }} _ => {{ pub fn g_{0}() {{}} }} }}\n"
                   .format(i) for i in range(ITEMS))


def big_array(attribute, name, n):
    values = ", ".join(str(i) for i in range(n))
    return "#[{}]\npub const {}: [u32; {}] = [{}];\n".format(attribute, name, n, values)


def generate_sources():
    src = OUT / "src"
    write(src / "expand_toolgate.rs", gated_items("toolgate::since(1.34)"))
    write(src / "expand_cfg.rs", gated_items("cfg(all())"))
    write(src / "const_toolgate.rs", gated_items("toolgate::attr(since(1.34), const)"))
    write(src / "select_toolgate.rs", select_calls())
    write(src / "big_toolgate.rs", big_array("toolgate::since(1.34)", "BIG", BIG_ELEMENTS))
    write(src / "big_cfg.rs", big_array("cfg(all())", "BIG", BIG_ELEMENTS))
    write(src / "small_toolgate.rs", big_array("toolgate::since(1.34)", "SMALL", 1))
    write(src / "small_cfg.rs", big_array("cfg(all())", "SMALL", 1))
    return src


APP_MAIN = """\
// A small crate that uses every macro a few times, for the clean build. Its
// source must build with either macro crate behind `toolgate`, so it names
// nothing that only one of them would keep or add.
#![allow(dead_code)]

#[toolgate::since(1.34)]
fn tidy() -> u32 { u32::from_be_bytes([0, 0, 0, 1]) }
#[toolgate::before(1.34)]
fn old_tidy() -> u32 { 1 }

#[toolgate::stable]
const STABLE: &str = "stable";
#[toolgate::not(stable)]
const NOT_STABLE: &str = "not stable";

#[toolgate::attr(since(1.40), derive(Clone, Copy, PartialEq), must_use)]
#[derive(Debug)]
struct Token(u8);

#[toolgate::attr(since(1.61), const)]
fn answer() -> u32 { 42 }

#[toolgate::any(stable, beta, all(since(1.0), not(before(1.20))))]
fn any_of() -> bool { true }

#[toolgate::all(since(1.63), not(nightly(2020-01-01)))]
fn all_of() -> bool { true }

const NIGHTLY: bool = toolgate::cfg!(nightly);

fn main() {
    println!("{} {} {:?} {} {} {} {}", tidy(), STABLE, Token(1), answer(), any_of(), all_of(),
             NIGHTLY);
}
"""


def generate_crates(baselines):
    """The driver crate that builds both macro crates for the nightly
    expansion runs, and the clean-build apps: toolgate's, the identity
    crate's, and for each of `baselines` (a name and a checkout) that
    checkout's toolgate's."""
    driver = OUT / "driver"
    write(driver / "Cargo.toml",
          '[package]\nname = "driver"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
          '[dependencies]\ntoolgate = {{ path = "{}" }}\n'
          'identity = {{ package = "toolgate-identity", path = "{}" }}\n\n[workspace]\n'.format(
              ROOT, BENCH / "identity"))
    write(driver / "src" / "lib.rs", "pub use identity as _i;\npub use toolgate as _t;\n")
    vendors = {"toolgate": vendor_crates("vendor", ROOT, BENCH / "identity")}
    vendors["identity"] = vendors["toolgate"]
    for name, checkout in baselines.items():
        vendors[name] = vendor_crates("vendor-" + name, checkout)
    for macro, vendor in vendors.items():
        app = OUT / "app" / macro
        write(app / "Cargo.toml", registry_manifest(macro, baselines))
        write(app / "src" / "main.rs", APP_MAIN)
        write(app / ".cargo" / "config.toml",
              '[source.crates-io]\nreplace-with = "vendored"\n\n'
              '[source.vendored]\ndirectory = "{}"\n'.format(vendor))
        # Resolved afresh against the crates just packaged.
        (app / "Cargo.lock").unlink(missing_ok=True)
    return driver


def vendor_crates(name, checkout, *others):
    """The crates of the toolgate `checkout` (toolgate and its bridge) and
    the crates at `others`, as `cargo package` makes them, unpacked into the
    directory source OUT/`name`: the clean-build apps depend on them as on
    crates from crates.io, which is how users build them. A path dependency
    would not do: cargo compiles those incrementally, as it does the user's
    own code, which costs more the more code a crate has (on the machine of
    RESULTS.md, a clean build of 2.56 s with toolgate as a path dependency,
    1.99 s from the registry). The bridge is packaged first, as it is
    published first: toolgate's package takes it from the directory source.
    A checkout from before the bridge was a crate of its own has none."""
    vendor = OUT / name
    shutil.rmtree(vendor, ignore_errors=True)
    vendor.mkdir(parents=True)
    packaged = OUT / ("package-" + name)
    shutil.rmtree(packaged / "package", ignore_errors=True)
    from_vendor = ["--config", 'source.crates-io.replace-with = "vendored"',
                   "--config", 'source.vendored.directory = "{}"'.format(vendor)]
    crates = [checkout / "bridge", *others, checkout]
    for crate in crates:
        if not (crate / "Cargo.toml").is_file():
            continue
        run(["cargo", "+stable"] + from_vendor + ["package", "--offline", "--allow-dirty",
             "--no-verify", "--target-dir", str(packaged)], cwd=crate)
        for archive_path in sorted((packaged / "package").glob("*.crate")):
            unpacked = vendor / archive_path.name[:-len(".crate")]
            if unpacked.exists():
                continue
            with tarfile.open(archive_path) as archive:
                archive.extractall(vendor)
            # A directory source lists the checksums of its files; none is
            # needed for crates made here a moment ago.
            (unpacked / ".cargo-checksum.json").write_text('{"files": {}, "package": null}')
    return vendor


def registry_manifest(macro, baselines):
    """The clean-build app, whose dependency is called `toolgate` whichever
    macro crate stands behind it, taken from the registry."""
    if macro == "identity":
        dep = 'toolgate = {{ package = "toolgate-identity", version = "={}" }}'.format(
            crate_version(BENCH / "identity"))
    else:
        dep = 'toolgate = "={}"'.format(crate_version(baselines.get(macro, ROOT)))
    # [workspace]: the app lives inside this repository's tree but is a
    # package of its own.
    return ('[package]\nname = "app"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
            '[dependencies]\n{}\n\n[workspace]\n').format(dep)


def crate_version(crate):
    m = re.search(r'^version = "([^"]+)"', (crate / "Cargo.toml").read_text(), re.M)
    return m.group(1)


def build_macros(driver):
    """Builds both macro crates with nightly, as any user's `cargo build`
    would (a proc macro gets the build-override profile: opt-level 0, in dev
    and release alike); returns their .so files."""
    cmd = ["cargo", "+nightly", "build", "--message-format=json", "--offline"]
    p = run(cmd, cwd=driver, env=dict(os.environ, CARGO_TARGET_DIR=str(OUT / "nightly-target")))
    found = {}
    for line in p.stdout.splitlines():
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        if msg.get("reason") != "compiler-artifact":
            continue
        if "proc-macro" in msg["target"]["kind"]:
            name = msg["target"]["name"]
            found["toolgate" if name == "toolgate" else "identity"] = msg["filenames"][0]
    if set(found) != {"toolgate", "identity"}:
        log("could not find both macro crates in cargo's output: {}".format(found))
        sys.exit(1)
    return found


# ---------------------------------------------------------------------------
# Measurements


PERF = shutil.which("perf")


def expand_once(rustc, source, macro_so, scratch):
    """One nightly rustc run over `source` (metadata only, since expansion is
    what is measured); returns (macro_expand_crate s, rustc wall s, user-space
    instructions of the whole rustc or None). Instructions are counted because
    other work on the machine moves times by tens of percent but leaves them
    nearly alone; they cover all of rustc, so they compare expansion alone
    only where both variants expand to the same items."""
    cmd = [rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "fixture",
           "--emit=metadata", "-Z", "time-passes", "-Z", "time-passes-format=json",
           "-o", str(scratch / "libfixture.rmeta"), "-A", "dead_code", str(source)]
    if macro_so:
        cmd[1:1] = ["--extern", "toolgate=" + macro_so, "-L",
                    "dependency=" + str(Path(macro_so).parent)]
    counts = scratch / "perf.txt"
    if PERF:
        cmd = [PERF, "stat", "-x,", "-e", "instructions:u", "-o", str(counts)] + cmd
    start = time.perf_counter()
    p = run(cmd)
    wall = time.perf_counter() - start
    instructions = None
    if PERF:
        for line in counts.read_text().splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("instructions") and fields[0].isdigit():
                instructions = int(fields[0])
    for line in p.stderr.splitlines():
        if line.startswith("time: {"):
            msg = json.loads(line[len("time: "):])
            if msg["pass"] == "macro_expand_crate":
                return msg["time"], wall, instructions
    log("no macro_expand_crate in rustc's output for {}:\n{}".format(source, p.stderr[-2000:]))
    sys.exit(1)


def clean_build(app, one_core):
    """`cargo build --timings` of `app` from an empty target directory;
    returns (wall s, user+sys s of the whole process tree, {unit: s}), the
    units being cargo's own split: the macro crate's build-script compile and
    run, and the macro crate itself."""
    target = app / "target"
    shutil.rmtree(target, ignore_errors=True)
    cmd = ["cargo", "+stable", "build", "--offline", "--timings"]
    if one_core:
        cmd = ["taskset", "-c", "0"] + cmd + ["-j1"]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    run(cmd, cwd=app)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, unit_times(app)


# The units of a clean build that the goals speak of, by cargo's names: the
# macro crate's (toolgate, or the identity crate) and the bridge's, which
# cargo compiles beside the build script.
UNITS = (("build-script compile", "toolgate", "build-script", "todo"),
         ("build-script run", "toolgate", "build-script (run)", "run-custom-build"),
         ("macro crate", "toolgate", "", "todo"),
         ("bridge crate", "toolgate-bridge", "", "todo"))


def timings(app):
    """The units of `app`'s last `cargo build --timings`, as cargo lists them."""
    html = sorted((app / "target" / "cargo-timings").glob("cargo-timing-*.html"))[-1]
    m = re.search(r"const UNIT_DATA = (\[.*?\]);", html.read_text(), re.S)
    return json.loads(m.group(1)) if m else []


def unit_times(app):
    times = {}
    for u in timings(app):
        # The identity crate's units count as toolgate's.
        name = "toolgate" if u["name"] == "toolgate-identity" else u["name"]
        target = (u.get("target") or "").strip()
        for label, crate, want, mode in UNITS:
            if name == crate and target == want and (u.get("mode") or mode) == mode:
                times[label] = u["duration"]
    return times


def interleave(variants, rounds, measure):
    """Runs every variant once as a warm-up, then `rounds` rounds, each in
    the reverse order of the one before so that a drift of the machine falls
    on every variant alike. Returns {variant: [sample, …]}."""
    names = list(variants)
    for name in names:
        measure(variants[name])
    samples = {name: [] for name in names}
    for r in range(rounds):
        order = names if r % 2 == 0 else names[::-1]
        for name in order:
            samples[name].append(measure(variants[name]))
    return samples


def median(xs):
    return statistics.median(xs)


def ratio_line(label, num, den, goal=None):
    """The ratio of medians, the range of per-round ratios, and the goal."""
    per_round = sorted(a / b for a, b in zip(num, den))
    text = "  {:<44} {:6.3f}   (rounds {:.3f}..{:.3f})".format(
        label, median(num) / median(den), per_round[0], per_round[-1])
    if goal is not None:
        text += "   goal <= {}".format(goal)
    return text


def ms(x):
    return "{:9.2f} ms".format(x * 1e3)


def bench_expansion(args, rustc, sos, src, results):
    scratch = OUT / "scratch"
    scratch.mkdir(parents=True, exist_ok=True)

    def measure(v):
        return expand_once(rustc, v[0], v[1], scratch)

    if "expand" in args.only:
        log("expansion: {} x #[toolgate::since(1.34)] fn …".format(ITEMS))
        s = interleave({
            "toolgate": (src / "expand_toolgate.rs", sos["toolgate"]),
            "identity": (src / "expand_toolgate.rs", sos["identity"]),
            "cfg": (src / "expand_cfg.rs", None),
        }, args.rounds, measure)
        exp = {k: [x[0] for x in v] for k, v in s.items()}
        wall = {k: [x[1] for x in v] for k, v in s.items()}
        ins = {k: [x[2] for x in v] for k, v in s.items()}
        results["expand"] = {"macro_expand_crate": exp, "rustc_wall": wall, "instructions": ins}
        print("\n1. Expansion: {} gated fns, nightly macro_expand_crate (rustc wall)".format(ITEMS))
        for k in exp:
            print("  {:<10} {}  ({})".format(k, ms(median(exp[k])), ms(median(wall[k]))))
        print(ratio_line("toolgate / identity", exp["toolgate"], exp["identity"], 1.3))
        print(ratio_line("cfg(all()) / identity", exp["cfg"], exp["identity"]))
        print(ratio_line("toolgate / identity, rustc wall", wall["toolgate"], wall["identity"]))
        per_item = (median(exp["toolgate"]) - median(exp["identity"])) / ITEMS
        print("  toolgate's extra per invocation: {:.2f} us".format(per_item * 1e6))
        instructions_line(ins, "toolgate", "identity")

    if "expand" in args.only:
        # select! against the pure-Rust floor of the same work, beside since
        # against its own, all four interleaved.
        log("expansion: {} x toolgate::select! {{ since(1.34) => {{ … }} _ => {{ … }} }}".format(ITEMS))
        floor_so = build_floor()
        s = interleave({
            "select": (src / "select_toolgate.rs", sos["toolgate"]),
            "select floor": (src / "select_toolgate.rs", floor_so),
            "since": (src / "expand_toolgate.rs", sos["toolgate"]),
            "since floor": (src / "expand_toolgate.rs", floor_so),
        }, args.rounds, measure)
        exp = {k: [x[0] for x in v] for k, v in s.items()}
        results["select"] = {"macro_expand_crate": exp}
        print("\n1b. {} select! calls of two arms, and {} since, each against the pure-Rust floor "
              "of the same work, nightly macro_expand_crate".format(ITEMS, ITEMS))
        for k in exp:
            print("  {:<13} {}".format(k, ms(median(exp[k]))))
        print(ratio_line("select / floor", exp["select"], exp["select floor"], 1.1))
        print(ratio_line("since / floor", exp["since"], exp["since floor"], 1.1))

    if "size" in args.only:
        log("item size: one #[toolgate::since(1.34)] on 1 and {} tokens".format(2 * BIG_ELEMENTS))
        s = interleave({
            "toolgate big": (src / "big_toolgate.rs", sos["toolgate"]),
            "identity big": (src / "big_toolgate.rs", sos["identity"]),
            "toolgate small": (src / "small_toolgate.rs", sos["toolgate"]),
            "identity small": (src / "small_toolgate.rs", sos["identity"]),
            "cfg big": (src / "big_cfg.rs", None),
            "cfg small": (src / "small_cfg.rs", None),
        }, args.rounds, measure)
        exp = {k: [x[0] for x in v] for k, v in s.items()}
        ins = {k: [x[2] for x in v] for k, v in s.items()}
        results["size"] = {"macro_expand_crate": exp, "instructions": ins}
        print("\n2. Item size: one selector on a const array of ~{} tokens, or of 1 element"
              .format(2 * BIG_ELEMENTS))
        for k in exp:
            print("  {:<16} {}".format(k, ms(median(exp[k]))))
        print(ratio_line("toolgate / identity, big item", exp["toolgate big"],
                         exp["identity big"], 1.1))
        print(ratio_line("toolgate / identity, small item", exp["toolgate small"],
                         exp["identity small"]))
        d_big = [a - b for a, b in zip(exp["toolgate big"], exp["identity big"])]
        d_small = [a - b for a, b in zip(exp["toolgate small"], exp["identity small"])]
        print("  toolgate - identity: small item {}, big item {} (median of per-round "
              "differences)".format(ms(median(d_small)).strip(), ms(median(d_big)).strip()))
        if None not in ins["toolgate big"] + ins["toolgate small"]:
            d_big = median(ins["toolgate big"]) - median(ins["identity big"])
            d_small = median(ins["toolgate small"]) - median(ins["identity small"])
            print("  toolgate - identity, instructions of all of rustc: small item {:.3g}, big "
                  "item {:.3g}".format(d_small, d_big))

    if "const" in args.only:
        log("const: {} x #[toolgate::attr(since(1.34), const)] fn …".format(ITEMS))
        s = interleave({
            "toolgate": (src / "const_toolgate.rs", sos["toolgate"]),
            "identity": (src / "const_toolgate.rs", sos["identity"]),
        }, args.rounds, measure)
        exp = {k: [x[0] for x in v] for k, v in s.items()}
        ins = {k: [x[2] for x in v] for k, v in s.items()}
        results["const"] = {"macro_expand_crate": exp, "instructions": ins}
        print("\n3. attr(since(1.34), const) on {} fns, nightly macro_expand_crate".format(ITEMS))
        for k in exp:
            print("  {:<10} {}".format(k, ms(median(exp[k]))))
        print(ratio_line("toolgate / identity", exp["toolgate"], exp["identity"], 1.5))
        per_item = (median(exp["toolgate"]) - median(exp["identity"])) / ITEMS
        print("  toolgate's extra per invocation: {:.2f} us".format(per_item * 1e6))
        instructions_line(ins, "toolgate", "identity", same_output=False)


def instructions_line(ins, a, b, same_output=True):
    if None in ins[a] + ins[b]:
        return
    extra = (median(ins[a]) - median(ins[b])) / ITEMS
    print("  instructions of all of rustc: {:.4g} vs {:.4g}; {:.0f} more per invocation{}".format(
        median(ins[a]), median(ins[b]), extra,
        "" if same_output else " (outputs differ: const fn against fn)"))


def bench_clean(args, results):
    names = ("toolgate", *args.baselines, "identity")
    apps = {m: OUT / "app" / m for m in names}
    results["clean"] = {}
    print("\n4. Clean build of a small crate that uses the macros, taken from a registry "
          "(cargo +stable build, dev)")
    for one_core in (False, True):
        label = "1 core (taskset -c 0, -j1)" if one_core else "all {} cores".format(os.cpu_count())
        log("clean build, {}".format(label))
        s = interleave(apps, args.clean_rounds, lambda app: clean_build(app, one_core))
        wall = {k: [x[0] for x in v] for k, v in s.items()}
        cpu = {k: [x[1] for x in v] for k, v in s.items()}
        units = {k: [x[2] for x in v] for k, v in s.items()}
        results["clean"]["one_core" if one_core else "all_cores"] = {
            "wall": wall, "cpu": cpu, "units": units}
        print("  {}:".format(label))
        for k in wall:
            print("    {:<10} wall {:7.2f} s   cpu {:7.2f} s".format(
                k, median(wall[k]), median(cpu[k])))
        print(ratio_line("  wall toolgate / identity", wall["toolgate"], wall["identity"],
                         1.5 if one_core else 1.4))
        print(ratio_line("  cpu  toolgate / identity", cpu["toolgate"], cpu["identity"],
                         None if one_core else 1.6))
        for b in args.baselines:
            print(ratio_line("  wall {} / identity".format(b), wall[b], wall["identity"]))
            print(ratio_line("  cpu  {} / identity".format(b), cpu[b], cpu["identity"]))
            print(ratio_line("  wall toolgate / {}".format(b), wall["toolgate"], wall[b]))
            print(ratio_line("  cpu  toolgate / {}".format(b), cpu["toolgate"], cpu[b]))
        for unit, _, _, _ in UNITS:
            of = {k: median([u.get(unit, 0.0) for u in units[k]]) for k in units}
            print("    {:<22} {}  over the floor {:+.2f} s".format(
                unit, "  ".join("{} {:5.2f} s".format(k, v) for k, v in of.items()),
                of["toolgate"] - of["identity"]))


def bench_micro(args, results):
    build = OUT / "micro"
    (build / "obj").mkdir(parents=True, exist_ok=True)
    exe = build / "micro"
    core = sorted((ROOT / "src" / "core").glob("*.cpp"))
    # native/version.cpp: the native test build's version, stable 1.78.0.
    others = [BENCH / "micro.cpp", ROOT / "native" / "reader.cpp", ROOT / "native" / "lexer.cpp",
              ROOT / "native" / "version.cpp"]
    cxx = os.environ.get("CXX", "g++")
    # Quote includes only: src/core/time.h and src/core/error.h would shadow
    # <time.h> and <error.h> if src/core were on the system include path.
    common = (["-std=c++17", "-O2", "-DNDEBUG"] +
              ["-iquote", str(ROOT / "src" / "core"), "-iquote", str(ROOT / "native")])
    # The library as users compile it; the rest is ordinary C++.
    jobs = [(src, CORE_FLAGS) for src in core] + [(src, []) for src in others]
    log("micro: building with {}".format(cxx))
    objects = compile_all(cxx, [(src, common + extra) for src, extra in jobs], build / "obj")
    run([cxx] + [str(o) for o in objects] + ["-o", str(exe), "-lbenchmark", "-lpthread"])
    log("micro: running")
    json_out = build / "micro.json"
    p = run([str(exe), "--benchmark_repetitions={}".format(args.rounds),
             "--benchmark_report_aggregates_only=true", "--benchmark_min_time={}".format(
                 args.micro_min_time), "--benchmark_out=" + str(json_out),
             "--benchmark_out_format=json"])
    data = json.loads(json_out.read_text())
    results["micro"] = data
    print("\n5. Microbenchmarks (native tokens, C++ -O2 without exceptions or RTTI, TOOLGATE = "
          "stable 1.78.0; median of {} repetitions)".format(args.rounds))
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        counters = {k: v for k, v in b.items() if k in (
            "item_fetches", "expand/call", "is_empty/call", "emit/call", "ops/call")}
        extra = "  " + " ".join("{}={:g}".format(k, v) for k, v in counters.items()) if counters \
            else ""
        label = b.get("label", "")
        print("  {:<28} {:9.1f} ns  {}{}".format(b["run_name"], b["cpu_time"], label, extra))


# A pure-Rust macro crate that does, through the compiler's proc_macro API
# alone, the least work that each of toolgate's macros must do: the floor
# below which no implementation can go, C++ or not. Generated, not committed:
# it serves the diagnosis only.
FLOOR_LIB = """\
extern crate proc_macro;
use proc_macro::{Delimiter, Ident, TokenStream, TokenTree};

fn read(stream: TokenStream, text: &mut String) -> Option<proc_macro::Span> {
    let mut last = None;
    for tree in stream {
        last = Some(tree.span());
        match &tree {
            TokenTree::Group(g) => { read(g.stream(), text); }
            TokenTree::Ident(i) => text.push_str(&i.to_string()),
            TokenTree::Literal(l) => text.push_str(&l.to_string()),
            TokenTree::Punct(p) => text.push(p.as_char()),
        }
    }
    last
}

/// Reads the selector, every token's text, and returns the item as it came.
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut text = String::new();
    read(args, &mut text);
    if text.is_empty() { return TokenStream::new(); }
    item
}

/// Reads the arguments, then puts `const` before the item's top-level `fn`.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut text = String::new();
    let span = read(args, &mut text).unwrap();
    let mut out: Vec<TokenTree> = Vec::new();
    for tree in item {
        if let TokenTree::Ident(i) = &tree {
            if i.to_string() == "fn" { out.push(TokenTree::Ident(Ident::new("const", span))); }
        }
        out.push(tree);
    }
    out.into_iter().collect()
}

/// Reads every arm's selector, every token's text, checks its `=>` and its
/// braces, and returns the first arm's tokens as they came.
#[proc_macro]
pub fn select(input: TokenStream) -> TokenStream {
    let mut text = String::new();
    let mut chosen = None;
    let mut trees = input.into_iter();
    while let Some(first) = trees.next() {
        match &first {
            TokenTree::Ident(i) => text.push_str(&i.to_string()),
            _ => return TokenStream::new(),
        }
        let mut next = trees.next();
        if let Some(TokenTree::Group(g)) = &next {
            if g.delimiter() == Delimiter::Parenthesis {
                read(g.stream(), &mut text);
                next = trees.next();
            }
        }
        match (next, trees.next()) {
            (Some(TokenTree::Punct(a)), Some(TokenTree::Punct(b)))
                if a.as_char() == '=' && b.as_char() == '>' => {}
            _ => return TokenStream::new(),
        }
        match trees.next() {
            Some(TokenTree::Group(g)) if g.delimiter() == Delimiter::Brace => {
                if chosen.is_none() { chosen = Some(g.stream()); }
            }
            _ => return TokenStream::new(),
        }
    }
    chosen.unwrap_or_default()
}
"""


def build_floor():
    """The floor crate, built by nightly as the macro crates are; its .so."""
    floor = OUT / "diag" / "floor"
    write(floor / "Cargo.toml", '[package]\nname = "floor"\nversion = "0.0.0"\n'
          'edition = "2021"\npublish = false\n\n[lib]\nproc-macro = true\n\n[workspace]\n')
    write(floor / "src" / "lib.rs", FLOOR_LIB)
    p = run(["cargo", "+nightly", "build", "--offline", "--message-format=json"], cwd=floor)
    return [json.loads(l)["filenames"][0] for l in p.stdout.splitlines()
            if '"compiler-artifact"' in l and '"proc-macro"' in l][0]


def bench_diagnose(args, rustc, sos, src, results):
    """What limits the numbers: the pure-Rust floor of the same work, where a
    clean build's time goes, and what each C++ unit costs to compile."""
    floor_so = build_floor()
    scratch = OUT / "scratch"
    scratch.mkdir(parents=True, exist_ok=True)
    print("\nDiagnosis")
    print("  a. the pure-Rust floor (same work through proc_macro alone), "
          "nightly macro_expand_crate:")
    diag = {}
    for label, source in (("since", "expand_toolgate.rs"), ("attr const", "const_toolgate.rs")):
        log("diagnose: floor of {}".format(label))
        s = interleave({"toolgate": (src / source, sos["toolgate"]),
                        "floor": (src / source, floor_so),
                        "identity": (src / source, sos["identity"])},
                       args.rounds, lambda v: expand_once(rustc, v[0], v[1], scratch))
        ins = {k: [x[2] for x in v] for k, v in s.items()}
        s = {k: [x[0] for x in v] for k, v in s.items()}
        diag[label] = {"macro_expand_crate": s, "instructions": ins}
        print("    {:<11} toolgate {}  floor {}  identity {}".format(
            label, ms(median(s["toolgate"])).strip(), ms(median(s["floor"])).strip(),
            ms(median(s["identity"])).strip()))
        print("  " + ratio_line("  floor / identity", s["floor"], s["identity"]))
        print("  " + ratio_line("  toolgate / floor", s["toolgate"], s["floor"]))
        if None not in ins["toolgate"] + ins["floor"] + ins["identity"]:
            print("      instructions per invocation over identity: floor {:.0f}, toolgate {:.0f}"
                  .format((median(ins["floor"]) - median(ins["identity"])) / ITEMS,
                          (median(ins["toolgate"]) - median(ins["identity"])) / ITEMS))

    print("  b. clean build on one core, by unit (cargo --timings, one run):")
    for macro in ("toolgate", "identity"):
        app = OUT / "app" / macro
        shutil.rmtree(app / "target", ignore_errors=True)
        run(["taskset", "-c", "0", "cargo", "+stable", "build", "--offline", "-j1",
             "--timings"], cwd=app)
        units = timings(app)
        diag["timings_" + macro] = units
        print("    " + macro + ": " + ", ".join("{} {} {:.2f} s".format(
            u["name"], (u.get("target") or "").strip() or "lib", u["duration"]) for u in units))

    level = build_opt_level()
    print("  c. C++ compile, g++ flags as build.rs's ({}), one core, CPU s:".format(level))
    cxx = os.environ.get("CXX", "g++")
    flags = ["-std=c++17", "-fPIC", level, "-fvisibility=hidden"] + CORE_FLAGS
    sources = sorted((ROOT / "src" / "core").glob("*.cpp"))
    obj = OUT / "diag" / "x.o"
    per_file = {}
    for source in sources:
        per_file[source.name] = cpu_of([cxx] + flags + ["-c", str(source), "-o", str(obj)])
    unity = OUT / "diag" / "unity.cpp"
    write(unity, "".join('#include "{}"\n'.format(s) for s in sources))
    unity_cpu = cpu_of([cxx] + flags + ["-c", str(unity), "-o", str(obj)])
    # What the library no longer includes, for scale: headers alone, with the
    # exceptions and RTTI that they are written for.
    headers = OUT / "diag" / "headers.cpp"
    write(headers, "".join("#include <{}>\n".format(h) for h in (
        "string", "vector", "optional", "memory", "utility", "stdexcept")))
    headers_cpu = cpu_of([cxx] + [f for f in flags if f not in CORE_FLAGS] +
                         ["-c", str(headers), "-o", str(obj)])
    diag["cxx"] = {"per_file": per_file, "unity": unity_cpu, "std_headers": headers_cpu}
    print("    {} files one by one: {:.2f} s ({})".format(
        len(sources), sum(per_file.values()),
        ", ".join("{} {:.2f}".format(k[:-4], v) for k, v in per_file.items())))
    print("    all in one unit: {:.2f} s; a unit of nothing but <string> <vector> <optional> "
          "<memory> <utility> <stdexcept>: {:.2f} s".format(unity_cpu, headers_cpu))
    results["diagnose"] = diag


def compile_all(cxx, jobs, out_dir):
    """Compiles each (source, flags) to an object in `out_dir`, all at once;
    fails loudly with the first failure's output."""
    procs = []
    for i, (src, flags) in enumerate(jobs):
        obj = out_dir / "{}-{}.o".format(i, Path(src).stem)
        cmd = [cxx] + flags + ["-c", str(src), "-o", str(obj)]
        procs.append((cmd, obj, subprocess.Popen(cmd, stdout=subprocess.PIPE,
                                                 stderr=subprocess.PIPE, text=True)))
    for cmd, _, p in procs:
        out, err = p.communicate()
        if p.returncode != 0:
            log("command failed ({}): {}\n{}\n{}".format(p.returncode, " ".join(cmd), out[-4000:],
                                                         err[-4000:]))
            sys.exit(1)
    return [obj for _, obj, _ in procs]


def cpu_of(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run(cmd)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def source_digest():
    """A digest of what decides toolgate's build and behaviour, since the
    numbers belong to one state of the sources."""
    import hashlib
    h = hashlib.sha256()
    files = sorted(list((ROOT / "src").glob("*")) + list((ROOT / "src" / "core").glob("*")) +
                   list((ROOT / "build").glob("*.rs")) + list((ROOT / "bridge" / "src").glob("*")) +
                   [ROOT / "build.rs", ROOT / "Cargo.toml", ROOT / "bridge" / "Cargo.toml"])
    for f in files:
        if f.is_file():
            h.update(f.name.encode())
            h.update(f.read_bytes())
    return h.hexdigest()[:16]


def machine():
    info = {"platform": platform.platform(), "cpus": os.cpu_count(), "sources": source_digest()}
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                info["cpu"] = line.split(":", 1)[1].strip()
                break
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                info["ram"] = line.split(":", 1)[1].strip()
                break
        info["loadavg_start"] = open("/proc/loadavg").read().split()[:3]
    except OSError:
        pass
    for name, cmd in (("rustc_stable", ["rustc", "+stable", "--version"]),
                      ("rustc_nightly", ["rustc", "+nightly", "--version"]),
                      ("cxx", [os.environ.get("CXX", "c++"), "--version"])):
        try:
            info[name] = run(cmd).stdout.splitlines()[0]
        except (OSError, IndexError):
            info[name] = "?"
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15,
                        help="rounds per expansion case and micro repetitions (default 15)")
    parser.add_argument("--clean-rounds", type=int, default=5,
                        help="rounds per clean-build case (default 5)")
    parser.add_argument("--only", default="expand,size,const,clean,micro,diagnose",
                        help="comma-separated subset of expand,size,const,clean,micro,diagnose")
    parser.add_argument("--micro-min-time", type=float, default=0.2,
                        help="Google Benchmark min time per repetition, in s")
    parser.add_argument("--baseline", type=Path, action="append", default=[],
                        help="another checkout of toolgate, whose clean build runs beside this "
                        "one's; more than one, each named by its folder, to measure steps apart")
    args = parser.parse_args()
    args.only = set(args.only.split(","))

    OUT.mkdir(parents=True, exist_ok=True)
    results = {"machine": machine(), "args": {k: (sorted(v) if isinstance(v, set) else
                                                  [str(x) for x in v] if isinstance(v, list) else
                                                  str(v) if isinstance(v, Path) else v)
                                              for k, v in vars(args).items()}}
    m = results["machine"]
    print("machine: {} ({} cpus), {}, {}".format(m.get("cpu"), m["cpus"], m.get("ram"),
                                                 m["platform"]))
    print("         {}; {}; {}".format(m["rustc_stable"], m["rustc_nightly"], m["cxx"]))
    print("load average at start: {}; sources {}".format(" ".join(m.get("loadavg_start", [])),
                                                          m["sources"]))
    started = time.perf_counter()

    src = generate_sources()
    # Each baseline by its folder's name, or `baseline` when there is one.
    args.baselines = {}
    for checkout in args.baseline:
        name = checkout.resolve().name if len(args.baseline) > 1 else "baseline"
        if name in args.baselines or name in ("toolgate", "identity"):
            log("two baselines cannot share the name {}".format(name))
            sys.exit(1)
        args.baselines[name] = checkout.resolve()
        print("baseline {}: {}".format(name, args.baselines[name]))
    results["baselines"] = {k: str(v) for k, v in args.baselines.items()}
    driver = generate_crates(args.baselines)
    if args.only & {"expand", "size", "const", "diagnose"}:
        log("building both macro crates with nightly")
        sos = build_macros(driver)
        print("macro crates: built by cargo +nightly, as dependencies (opt-level 0)")
        bench_expansion(args, toolchain_rustc("nightly"), sos, src, results)
    if "clean" in args.only:
        bench_clean(args, results)
    if "micro" in args.only:
        bench_micro(args, results)
    if "diagnose" in args.only:
        bench_diagnose(args, toolchain_rustc("nightly"), sos, src, results)

    results["machine"]["loadavg_end"] = open("/proc/loadavg").read().split()[:3]
    (OUT / "results.json").write_text(json.dumps(results, indent=1))
    print("\nload average at end: {}; {:.0f} s in all; samples in {}".format(
        " ".join(results["machine"]["loadavg_end"]), time.perf_counter() - started,
        OUT / "results.json"))


if __name__ == "__main__":
    main()
