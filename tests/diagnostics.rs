// What rustc reports for the sources in tests/e2e/diagnostics: every error by
// its message (or, for rustc's own errors, whose wording changes between
// releases, its code) and its primary span, and nothing else. Since each
// item that fails has a plain namesake, the exact match also proves that no
// failing item reached the output: a survivor would add an E0428 or E0119.
//
// The sources are compiled as the bins of a package named `toolgate-tests`,
// which fixes the date that messages show to 2020-02-25. Its manifest is
// written under this test's target directory, not beside the sources, so
// that the Cargo.lock which cargo writes next to it belongs to one toolchain
// (Debian's cargo cannot read the lock files of today's).

#[path = "e2e/expect.rs"]
mod expect;

use std::collections::BTreeMap;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::Once;

use expect::{expect, Channel};

const BINS: &[&str] = &["selectors", "attrs", "fidelity", "nonconst", "select"];

const KEYWORD: &str = "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const BOUND: &str = "expected rustc release number like 1.31, or nightly date like 2020-02-25";
const RELEASE: &str = "expected rustc release number, like 1.31";
const DATE: &str = "expected nightly date, like 2020-02-25";

/// A message or an error code, then the line and the columns of the primary
/// span (columns from 1, end exclusive, as rustc counts them).
type Expected = (&'static str, usize, usize, usize);

#[test]
fn selectors() {
    // Call-site spans: rustc gives an attribute macro the whole `#[…]` as its
    // call site, and a function-like macro its whole invocation. That is where
    // errors on the tokens that toolgate makes (the keyword of a selector
    // attribute, its argument group, the end of the input) belong.
    check(
        "selectors",
        &[
            // The control: an item that is kept collides with its namesake.
            ("E0428", 42, 5, 18),
            ("expected `(` after `since`", 45, 5, 23),
            ("expected `(` after `before`", 47, 5, 26),
            ("expected `(` after `not`", 49, 5, 21),
            ("expected `(` after `any`", 51, 5, 23),
            ("expected `(` after `all`", 53, 5, 21),
            ("unexpected token", 56, 5, 28),
            // Release and date errors cover the group's contents, first token
            // to last.
            (BOUND, 60, 23, 29),
            (RELEASE, 62, 24, 29),
            ("unexpected token", 64, 29, 33),
            ("unexpected token", 66, 29, 30),
            (DATE, 68, 25, 32),
            (DATE, 70, 25, 35),
            (DATE, 72, 23, 24),
            (RELEASE, 74, 23, 30),
            (BOUND, 76, 24, 30),
            (BOUND, 78, 23, 25),
            (RELEASE, 80, 24, 31),
            (RELEASE, 82, 23, 28),
            (DATE, 84, 25, 37),
            (RELEASE, 86, 24, 32),
            ("unexpected token", 90, 29, 33),
            (KEYWORD, 92, 21, 22),
            (KEYWORD, 94, 28, 29),
            ("expected `,`", 96, 28, 32),
            (KEYWORD, 98, 29, 32),
            (KEYWORD, 100, 21, 27),
            (KEYWORD, 102, 21, 29),
            ("expected `(`", 104, 27, 31),
            ("expected `(`", 106, 26, 32),
            ("expected `(` after `before`", 108, 33, 39),
            // A fragment's invisible group is one token to the error's span,
            // and rustc places it at the `$e` of the macro's body.
            (DATE, 122, 30, 32),
            (BOUND, 122, 30, 32),
            // Tokens passed on as `tt`s keep the spans of the invocation.
            ("expected `,`", 134, 27, 31),
            (RELEASE, 135, 26, 33),
            // cfg!
            (KEYWORD, 140, 9, 25),
            ("unexpected token", 141, 30, 31),
            ("unexpected token", 142, 30, 36),
            ("unexpected token", 143, 28, 33),
            (KEYWORD, 144, 24, 28),
            (KEYWORD, 145, 24, 32),
            ("expected `(` after `since`", 146, 24, 29),
            ("expected `(`", 147, 29, 35),
            // An empty group is spanned whole, parentheses included.
            (DATE, 148, 31, 33),
            (KEYWORD, 149, 9, 30),
            (BOUND, 150, 29, 31),
            (KEYWORD, 151, 24, 30),
            (BOUND, 152, 25, 31),
            ("unexpected token", 153, 26, 27),
        ],
    );
}

#[test]
fn attrs() {
    check(
        "attrs",
        &[
            (KEYWORD, 24, 5, 22),
            (KEYWORD, 26, 5, 24),
            ("expected `,`", 28, 5, 30),
            ("expected `,`", 30, 29, 35),
            ("expected one or more attrs", 32, 5, 31),
            ("unexpected token", 34, 35, 36),
            ("unexpected token", 36, 36, 42),
            (KEYWORD, 38, 22, 25),
            (RELEASE, 40, 28, 33),
            // At the user's `const`.
            ("only allowed on a fn item", 44, 29, 34),
            ("only allowed on a fn item", 46, 29, 34),
            ("only allowed on a fn item", 48, 29, 34),
            ("only allowed on a fn item", 52, 29, 34),
            // rustc's own verdicts on attribute tokens that toolgate passed on.
            ("cannot find attribute `const_thing` in this scope", 59, 29, 40),
            ("expected identifier, found `,`", 62, 28, 29),
            ("cannot find attribute `no_such_attribute` in this scope", 80, 12, 29),
            // The controls: items kept where the selector does not hold.
            ("E0428", 68, 5, 18),
            ("E0119", 70, 5, 24),
        ],
    );
}

#[test]
fn fidelity() {
    let mut expected: Vec<Expected> = vec![
        ("mismatched types", 7, 18, 24),
        ("mismatched types", 19, 5, 12),
        ("cannot find type `Missing` in this scope", 24, 12, 19),
        ("mismatched types", 34, 32, 38),
    ];
    if expect().channel == Channel::Stable {
        expected.push(("mismatched types", 14, 5, 13));
    }
    check("fidelity", &expected);
}

#[test]
fn nonconst() {
    let mut expected: Vec<Expected> = vec![("E0015", 24, 20, 27), ("E0015", 25, 36, 50), ("E0015", 26, 23, 33)];
    if expect().channel == Channel::Stable {
        expected.push(("E0015", 28, 37, 52));
    }
    check("nonconst", &expected);
}

#[test]
fn select() {
    // rustc 1.63 spans the `=` of a `=>` over both characters.
    let eq_end = if expect().minor <= 63 { 23 } else { 22 };
    check(
        "select",
        &[
            ("expected `=>`", 10, 33, 46),
            ("expected `{`", 11, 36, 38),
            // Spans the whole `=>`.
            ("expected `{` after `=>`", 12, 33, 35),
            ("the `_` arm must come last", 13, 29, 34),
            ("only one `_` arm is allowed", 14, 29, 30),
            (KEYWORD, 15, 21, eq_end),
            // The input ended: the whole invocation.
            ("expected `=>`", 16, 1, 34),
            (BOUND, 17, 26, 28),
            // After the arm taken, the rest is checked too.
            ("expected `=>`", 18, 57, 61),
            // A selector captured as an expression keeps its own spans.
            (BOUND, 25, 18, 19),
        ],
    );
}

#[derive(Debug)]
struct Diagnostic {
    code: String,
    message: String,
    file: String,
    line: usize,
    line_end: usize,
    col_start: usize,
    col_end: usize,
}

impl Diagnostic {
    fn matches(&self, e: &Expected) -> bool {
        (self.message == e.0 || self.code == e.0)
            && (self.line, self.line_end, self.col_start, self.col_end) == (e.1, e.1, e.2, e.3)
    }
}

fn check(bin: &str, expected: &[Expected]) {
    let (found, stderr) = compile(bin);
    let source = format!("{}.rs", bin);
    let mut missing: Vec<&Expected> = Vec::new();
    let mut unmatched: Vec<&Diagnostic> = found.iter().collect();
    for e in expected {
        match unmatched.iter().position(|d| d.matches(e)) {
            Some(i) => {
                unmatched.remove(i);
            }
            None => missing.push(e),
        }
    }
    let leaked: Vec<&&Diagnostic> = unmatched.iter().filter(|d| d.code == "E0428" || d.code == "E0119").collect();
    assert!(leaked.is_empty(), "{}: items that failed reached the output: {:#?}", bin, leaked);
    assert!(
        missing.is_empty() && unmatched.is_empty(),
        "{}: expected but not reported: {:#?}\nreported but not expected: {:#?}\ncargo's stderr:\n{}",
        bin,
        missing,
        unmatched,
        stderr
    );
    for d in &found {
        assert!(d.file.ends_with(&source), "{}: error reported in {}: {:?}", bin, d.file, d);
    }
}

/// The errors that rustc reports for one bin of the fixture, each with its
/// primary span; and cargo's stderr, for the failure messages.
fn compile(bin: &str) -> (Vec<Diagnostic>, String) {
    let dir = fixture();
    let cargo = env::var_os("CARGO")
        .or_else(|| option_env!("CARGO").map(Into::into))
        .expect("CARGO is not set: run this test through cargo");
    // The inner cargo inherits RUSTC, RUSTC_WRAPPER and RUSTUP_TOOLCHAIN, so
    // that it builds with the compiler that built this test; but not the
    // outer cargo's jobserver.
    let output = Command::new(cargo)
        .args(&["build", "--quiet", "--message-format=json", "--bin", bin, "--manifest-path"])
        .arg(dir.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", dir.join("target"))
        .env_remove("CARGO_MAKEFLAGS")
        .env_remove("MAKEFLAGS")
        .env_remove("MFLAGS")
        .output()
        .expect("could not run cargo");
    let stdout = String::from_utf8(output.stdout).expect("cargo's output is not UTF-8");
    let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
    let mut found = Vec::new();
    let mut ours = false;
    for line in stdout.lines().filter(|l| l.starts_with('{')) {
        let value = json::parse(line).unwrap_or_else(|e| panic!("{}: {}", e, line));
        if value.get("reason").str() != Some("compiler-message") {
            continue;
        }
        if value.get("target").get("name").str() == Some(bin) {
            ours = true;
        }
        let message = value.get("message");
        if message.get("level").str() != Some("error") {
            continue;
        }
        // rustc's closing "aborting due to …" has no span.
        let span = match message.get("spans").array().iter().find(|s| s.get("is_primary").bool() == Some(true)) {
            Some(span) => span,
            None => continue,
        };
        found.push(Diagnostic {
            code: message.get("code").get("code").str().unwrap_or("").to_string(),
            message: message.get("message").str().unwrap_or("").to_string(),
            file: span.get("file_name").str().unwrap_or("").to_string(),
            line: span.get("line_start").usize(),
            line_end: span.get("line_end").usize(),
            col_start: span.get("column_start").usize(),
            col_end: span.get("column_end").usize(),
        });
    }
    assert!(ours, "rustc never got to compile {}:\n{}", bin, stderr);
    (found, stderr)
}

/// The fixture's manifest, written once per test run; rewritten only when it
/// changed, so that cargo's fingerprints survive.
fn fixture() -> PathBuf {
    static WRITE: Once = Once::new();
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("toolgate-diagnostics");
    WRITE.call_once(|| {
        let root = Path::new(env!("CARGO_MANIFEST_DIR"));
        let mut manifest = format!(
            "[package]\nname = \"toolgate-tests\"\nversion = \"0.0.0\"\nedition = \"2021\"\nrust-version = \"1.63\"\npublish = false\n\
             \n[workspace]\n\n[dependencies]\ntoolgate = {{ path = {:?} }}\n",
            root.display().to_string()
        );
        for bin in BINS {
            let path = root.join("tests/e2e/diagnostics").join(format!("{}.rs", bin));
            manifest.push_str(&format!("\n[[bin]]\nname = {:?}\npath = {:?}\n", bin, path.display().to_string()));
        }
        fs::create_dir_all(&dir).unwrap();
        let path = dir.join("Cargo.toml");
        if fs::read_to_string(&path).ok().as_deref() != Some(manifest.as_str()) {
            fs::write(&path, manifest).unwrap();
        }
    });
    dir
}

/// Just enough JSON for cargo's messages.
mod json {
    use super::BTreeMap;

    #[derive(Debug)]
    pub enum Value {
        Null,
        Bool(bool),
        Number(f64),
        Str(String),
        Array(Vec<Value>),
        Object(BTreeMap<String, Value>),
    }

    static NULL: Value = Value::Null;

    impl Value {
        /// The member `key` of an object; null for anything else.
        pub fn get(&self, key: &str) -> &Value {
            match self {
                Value::Object(map) => map.get(key).unwrap_or(&NULL),
                _ => &NULL,
            }
        }
        pub fn str(&self) -> Option<&str> {
            match self {
                Value::Str(s) => Some(s),
                _ => None,
            }
        }
        pub fn bool(&self) -> Option<bool> {
            match self {
                Value::Bool(b) => Some(*b),
                _ => None,
            }
        }
        pub fn usize(&self) -> usize {
            match self {
                Value::Number(n) => *n as usize,
                _ => panic!("not a number: {:?}", self),
            }
        }
        pub fn array(&self) -> &[Value] {
            match self {
                Value::Array(items) => items,
                _ => &[],
            }
        }
    }

    pub fn parse(text: &str) -> Result<Value, String> {
        let mut p = Parser { b: text.as_bytes(), i: 0 };
        let v = p.value()?;
        p.ws();
        if p.i != p.b.len() {
            return Err(format!("trailing characters at {}", p.i));
        }
        Ok(v)
    }

    struct Parser<'a> {
        b: &'a [u8],
        i: usize,
    }

    impl<'a> Parser<'a> {
        fn ws(&mut self) {
            while self.i < self.b.len() && b" \t\r\n".contains(&self.b[self.i]) {
                self.i += 1;
            }
        }
        fn eat(&mut self, c: u8) -> Result<(), String> {
            self.ws();
            if self.b.get(self.i) == Some(&c) {
                self.i += 1;
                Ok(())
            } else {
                Err(format!("expected `{}` at {}", c as char, self.i))
            }
        }
        fn value(&mut self) -> Result<Value, String> {
            self.ws();
            match self.b.get(self.i) {
                Some(b'{') => {
                    self.i += 1;
                    let mut map = BTreeMap::new();
                    self.ws();
                    if self.b.get(self.i) == Some(&b'}') {
                        self.i += 1;
                        return Ok(Value::Object(map));
                    }
                    loop {
                        self.ws();
                        let key = self.string()?;
                        self.eat(b':')?;
                        let value = self.value()?;
                        map.insert(key, value);
                        self.ws();
                        match self.b.get(self.i) {
                            Some(b',') => self.i += 1,
                            Some(b'}') => {
                                self.i += 1;
                                return Ok(Value::Object(map));
                            }
                            _ => return Err(format!("bad object at {}", self.i)),
                        }
                    }
                }
                Some(b'[') => {
                    self.i += 1;
                    let mut items = Vec::new();
                    self.ws();
                    if self.b.get(self.i) == Some(&b']') {
                        self.i += 1;
                        return Ok(Value::Array(items));
                    }
                    loop {
                        items.push(self.value()?);
                        self.ws();
                        match self.b.get(self.i) {
                            Some(b',') => self.i += 1,
                            Some(b']') => {
                                self.i += 1;
                                return Ok(Value::Array(items));
                            }
                            _ => return Err(format!("bad array at {}", self.i)),
                        }
                    }
                }
                Some(b'"') => Ok(Value::Str(self.string()?)),
                _ => {
                    let start = self.i;
                    while self.i < self.b.len() && !b",]} \t\r\n".contains(&self.b[self.i]) {
                        self.i += 1;
                    }
                    let word = std::str::from_utf8(&self.b[start..self.i]).unwrap();
                    match word {
                        "null" => Ok(Value::Null),
                        "true" => Ok(Value::Bool(true)),
                        "false" => Ok(Value::Bool(false)),
                        _ => word.parse().map(Value::Number).map_err(|_| format!("bad value `{}`", word)),
                    }
                }
            }
        }
        fn hex4(&mut self) -> Result<u32, String> {
            let digits = self.b.get(self.i..self.i + 4).ok_or("short \\u escape")?;
            self.i += 4;
            u32::from_str_radix(std::str::from_utf8(digits).unwrap(), 16).map_err(|e| e.to_string())
        }
        fn string(&mut self) -> Result<String, String> {
            self.eat(b'"')?;
            let mut bytes = Vec::new();
            loop {
                let c = *self.b.get(self.i).ok_or("unterminated string")?;
                self.i += 1;
                match c {
                    b'"' => break,
                    b'\\' => {
                        let e = *self.b.get(self.i).ok_or("unterminated string")?;
                        self.i += 1;
                        let ch = match e {
                            b'"' => '"',
                            b'\\' => '\\',
                            b'/' => '/',
                            b'b' => '\u{8}',
                            b'f' => '\u{c}',
                            b'n' => '\n',
                            b'r' => '\r',
                            b't' => '\t',
                            b'u' => {
                                let mut code = self.hex4()?;
                                if (0xD800..0xDC00).contains(&code) && self.b.get(self.i..self.i + 2) == Some(b"\\u") {
                                    self.i += 2;
                                    let low = self.hex4()?;
                                    code = 0x10000 + ((code - 0xD800) << 10) + (low.wrapping_sub(0xDC00) & 0x3FF);
                                }
                                std::char::from_u32(code).unwrap_or('\u{FFFD}')
                            }
                            _ => return Err(format!("bad escape at {}", self.i)),
                        };
                        let mut buf = [0; 4];
                        bytes.extend_from_slice(ch.encode_utf8(&mut buf).as_bytes());
                    }
                    _ => bytes.push(c),
                }
            }
            String::from_utf8(bytes).map_err(|e| e.to_string())
        }
    }
}
