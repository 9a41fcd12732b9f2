// libFuzzer target: Rust-like source files, built from the input's bytes,
// through the audit and the fix's edit computation (cli/edit/fix.h), in memory;
// one file, or a crate of up to four (src/lib.rs, src/n0.rs, src/n0/b.rs,
// src/c/mod.rs) whose names reach across them (`use super::*`, `crate::`,
// `self::`, re-exports, globs, `#[macro_use]`).
//
// The input is a program that writes a file, so that every mutation of it is
// still a file full of gates; its first two bytes set the scene:
//
//   byte 0      the rust-version (low 3 bits, kFloors), `tg` as a second
//               name of the dependency (bit 3), a byte order mark (bit 4),
//               the line ends (bits 5-6: LF, CRLF, either by line, LF with
//               lone CRs and CRLF here and there), no final newline (bit 7)
//   byte 1      the seed of the line ends' choices
//   then        items, one opcode byte each (low 5 bits the kind, high 3 the
//               number of attributes before it), every choice of a piece
//               taken from the next byte: gates of every kind and path
//               (selector attributes, `attr` with attributes and with
//               `const`, `cfg!` in expressions, gates in `cfg_attr`, nested
//               or not, `select!` where an item, a statement or an
//               expression stands, its arms holding items, statements or
//               expressions with gates and selects of their own), doc
//               comments and other attributes around them,
//               functions, types, constants with strings and raw strings,
//               `impl`, `trait` and `mod` blocks and `macro_rules!` bodies
//               holding items of their own, `use` declarations of the crate,
//               of its modules and of another crate, comments, malformed
//               pieces, and bytes copied verbatim; opcode 29 at a file's top
//               begins the crate's next file.
//
// On every input, besides every sanitizer report:
//   - a file is refused only when rustc could not read it, and then with no
//     edit; the edits lie in the text, sorted and apart; the bytes outside
//     them are the text's, a byte order mark and the final newline stay,
//     no CRLF loses a byte, and a line end written anew is the one its line
//     had;
//   - the fixed text lexes with no error and its delimiters balance (the fix
//     reads only files whose do);
//   - the same program on every compiler: for each class of compilers the
//     rust-version allows (space.h's representatives of all the file's
//     selectors, before and after) and each setting of the `cfg` names the
//     file uses, the program that the macros would leave of the original is
//     the program they would leave of the fixed text. That program is made
//     here (`Program`) from the tokens, the uses that scan.h finds and the
//     selectors read as the macros read them, with an item finder and the
//     rules of what each gate does written apart from the fix's own code (a
//     `select!` as its arm's tokens, one operand in an expression, and
//     parentheses that change nothing left out of both programs);
//   - idempotence: the fix of the fixed text makes no edit, and the audit of
//     it decides nothing but what the first fix left, and said why;
//   - of a crate of several files: each file keeps what one file keeps but
//     the program (the model reads one file's names), and the fix of the
//     fixed crate makes no edit.
#include <algorithm>  // sort
#include <cctype>     // isalnum
#include <cstddef>    // size_t
#include <cstdint>    // uint8_t, uint32_t
#include <cstdio>     // fprintf
#include <cstdlib>    // abort
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decide/audit.h"
#include "decide/space.h"
#include "edit/fix.h"
#include "lexer.h"
#include "read/arms.h"
#include "read/resolve.h"
#include "read/scan.h"
#include "read/source.h"

namespace {

namespace lexer = toolgate::native::lexer;
using lexer::Kind;
using lexer::Token;
using toolgate::Arena;
using toolgate::Expr;
using toolgate::Version;
using toolgate::cli::Bytes;
using toolgate::cli::Edit;
using toolgate::cli::FileFix;
using toolgate::cli::Finding;
using toolgate::cli::kNoPartner;
using toolgate::cli::Macro;
using toolgate::cli::Settings;
using toolgate::cli::Source;
using toolgate::cli::Use;
using toolgate::cli::Uses;

// ---------------------------------------------------------------- reporting

std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

struct Scene {
  std::string_view text;
  std::string fixed;
  const Settings* settings = nullptr;
};
Scene scene;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  // The two texts as they are, for a replay to diff or to cut down.
  if (const char* keep = std::getenv("TOOLGATE_FUZZ_KEEP")) {
    for (const auto& file :
         {std::make_pair(".rs", std::string(scene.text)), std::make_pair(".fixed", scene.fixed)}) {
      if (FILE* f = std::fopen((std::string(keep) + file.first).c_str(), "wb")) {
        std::fwrite(file.second.data(), 1, file.second.size(), f);
        std::fclose(f);
      }
    }
  }
  std::fprintf(stderr,
               "toolgate fuzz: invariant broken: %s %s\n--- rust-version %s, file:\n%s\n--- "
               "fixed:\n%s\n---\n",
               what, detail.c_str(), scene.settings ? scene.settings->rust_version.c_str() : "?",
               shown(scene.text).c_str(), shown(scene.fixed).c_str());
  std::abort();
}

#define CHECK(cond, ...)            \
  do {                              \
    if (!(cond)) fail(__VA_ARGS__); \
  } while (0)

// ---------------------------------------------------------------- the file

struct FloorChoice {
  uint16_t minor;
  uint16_t patch;
  const char* text;
};
const FloorChoice kFloors[] = {{56, 0, "1.56"}, {63, 0, "1.63"}, {70, 0, "1.70"}, {70, 1, "1.70.1"},
                               {78, 0, "1.78"}, {85, 0, "1.85"}, {31, 0, "1.31"}, {90, 0, "1.90"}};

// Selectors decided by some rust-versions and not others, in part, not at
// all, and malformed.
const char* const kSelectors[] = {
    "since(1.60)",
    "before(1.60)",
    "since(1.80)",
    "before(1.80)",
    "stable",
    "beta",
    "nightly",
    "nightly(2024-01-01)",
    "since(2023-05-01)",
    "before(2016-02-31)",
    "all(since(1.60), not(nightly))",
    "any(nightly, before(1.60))",
    "all(stable, since(1.0))",
    "not(before(1.50))",
    "any(before(1.2), beta)",
    "since(1.70.1)",
    "stable(1.75)",
    "not(not(beta))",
    "since(1.90)",
    "all(since(1.60), any(beta, before(1.2)))",
    "since(1.7O)",
    "since()",
    "since(1.60, 1.2)",
    "any()",
    "all(,)",
    "before(1.85.2)",
    "not(stable)",
    "since(1.56)",
    "before(1.63)",
    "any(since(1.70), nightly(2019-01-01))",
    "all(since(1.31), before(2.0))",
    "stable(1.70.0)",
};
// How a gate is reached: by the crate's path, a rename, an import's name.
const char* const kPaths[] = {
    "toolgate::", "toolgate::", "toolgate::", "::toolgate::", "tg::",   "",
    "",           "t2::",       "crate::",    "super::",      "self::", "crate::n0::"};
const char* const kAttrLists[] = {"inline",           "derive(Debug), must_use", "must_use,",
                                  "allow(dead_code)", "cfg_attr(test, inline)",  "doc = \"x\"",
                                  "inline, const",    "derive(Clone, Copy)"};
const char* const kPredicates[] = {
    "test", "unix", "feature = \"x\"", "all(test, unix)", "not(test)", "any(unix, test)"};
const char* const kOtherAttributes[] = {"#[inline]",         "#[derive(Debug)]", "#[cfg(test)]",
                                        "#[allow(unused)]",  "#[doc = \"d\"]",   "#[must_use]",
                                        "#[cfg(not(unix))]", "#[rustfmt::skip]"};
const char* const kDocs[] = {"/// Doc.\n",
                             "/** Block doc. */\n",
                             "//// Not a doc.\n",
                             "// plain\n",
                             "/* c */ ",
                             "/// a\n/// b\n",
                             "/**/\n",
                             "/*** not */\n",
                             "/* a /* nested */ b */\n"};
const char* const kUses[] = {"use toolgate::since;",
                             "use toolgate::{since, before as b};",
                             "use toolgate as tg;",
                             "use toolgate::*;",
                             "use {toolgate::since, std::fmt};",
                             "pub use toolgate::before;",
                             "use std::fmt;",
                             "use tg::stable;",
                             "use toolgate::{self as t2};",
                             "use toolgate::{\n    all,\n    nightly as n,\n};",
                             "use toolgate::cfg;",
                             "use toolgate::attr;",
                             "use ::toolgate::{not, any};",
                             "extern crate toolgate as tg;",
                             "use toolgate::{since as s, stable};",
                             "use toolgate::{beta, *};",
                             "use super::*;",
                             "pub use toolgate::since;",
                             "use crate::since;",
                             "pub(crate) use toolgate::{before, stable as st};",
                             "use crate::*;",
                             "use other::*;",
                             "use other::before;",
                             "#[macro_use] extern crate toolgate;",
                             "use toolgate::select;",
                             "use toolgate::{select as pick, since};",
                             "pub use toolgate::select;"};
const char* const kQualified[] = {"pub(crate) unsafe extern \"C\" fn",
                                  "async fn",
                                  "unsafe fn",
                                  "const fn",
                                  "async unsafe fn",
                                  "extern \"C\" fn",
                                  "pub const unsafe fn",
                                  "pub(super) extern fn"};
const char* const kMalformed[] = {"{",
                                  "}",
                                  "\"open",
                                  "#[toolgate::since(1.60)]",
                                  "#[toolgate::before(1.60)] 1;",
                                  "fn (",
                                  "r#\"raw",
                                  "'a",
                                  "/* open",
                                  "#[toolgate::since(1.60)] = 1;",
                                  "\x80",
                                  "#[toolgate::before(1.60)] #[toolgate::since(1.60)]",
                                  ";"};
// What an arm of a `select!` in expression position holds: `@` a nested
// select, `C` a `cfg!` or `true`; the empty arm, which cannot stand there.
const char* const kArmExpressions[] = {"1",  "2 + 3", "x as u8", "(1, 2)", "a || b",
                                       "-1", "0..1",  "{ 5 }",   "x.y",    "f(1)",
                                       "",   "C",     "@",       "@ * 2",  "1 + @",
                                       "!x", "a < b", "*r",      "C || a", "if a { 1 } else { 2 }"};
// Where a `select!` stands in an expression, at `@`. A call at a
// statement's start is not braced (`{…}.min(1)` would end the statement).
const char* const kExpressionPlaces[] = {"let x = @;",        "let x = 1 + @;",
                                         "let x = @ * 2;",    "let x = -@;",
                                         "let x = (@);",      "let x = [@, 0];",
                                         "let x = @ as u8;",  "let x = { @ };",
                                         "f(@, 2);",          "@.min(1);",
                                         "return @;",         "let x = !@;",
                                         "let x = &@;",       "match 0 { _ => @, }",
                                         "let x = @ == 1;",   "if @ {}",
                                         "let x = 1 <= @;",   "x = @;",
                                         "let x = { 1; @ };", "@ + 1;"};
// What an arm of a `select!` in statement position holds: `G` a gated
// statement, `@` a select in an expression.
const char* const kArmStatements[] = {"let a = 1;", "f();",  "f()",   "G let b = 2;",
                                      "",           "{ 5 }", "1 + 1", "fn inner() {}",
                                      "let c = @;", "G f();"};

// Inner attributes, where a file or a block may have them: at its start.
const char* const kInner[] = {"#![toolgate::since(1.60)]",
                              "#![toolgate::before(1.60)]",
                              "#![cfg_attr(test, toolgate::since(1.60))]",
                              "#![cfg_attr(unix, toolgate::before(1.60), allow(unused))]",
                              "#![toolgate::attr(since(1.60), allow(dead_code))]",
                              "#![toolgate::attr(since(1.60), const)]",
                              "#![allow(unused)]",
                              "//! Inner doc."};

class Writer {
 public:
  Writer(const uint8_t* data, size_t size) : d_(data), n_(size) {}

  // The files of a crate: the input's opcode 29 at a file's top ends one
  // and begins the next, up to kFiles.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    do {
      out_.clear();
      next_file_ = false;
      items(0);
      out.push_back(std::move(out_));
    } while (next_file_ && out.size() < kFiles && !done());
    return out;
  }
  static constexpr size_t kFiles = 4;
  bool done() const { return at_ >= n_ || out_.size() > kMaxText; }

 private:
  // Some thirty items: enough for every mutation in RESULTS.md to be caught
  // in seconds, and each input is a fraction of a millisecond (2,000 bytes
  // ran at two thirds the speed).
  static constexpr size_t kMaxText = 1200;
  static constexpr int kMaxDepth = 3;

  uint8_t byte() { return at_ < n_ ? d_[at_++] : 0; }
  template <size_t N>
  const char* pick(const char* const (&table)[N]) {
    return table[byte() % N];
  }

  void nl() {
    out_ += '\n';
    out_.append(4 * static_cast<size_t>(depth_), ' ');
  }
  std::string name() { return "n" + std::to_string(names_++); }

  std::string selector() { return pick(kSelectors); }
  std::string path() { return pick(kPaths); }

  // A gate as a meta: the selector attribute or `attr`.
  std::string gate_meta(uint8_t kind) {
    switch (kind % 4) {
      case 0:
      case 1:
        return path() + selector();
      case 2:
        return path() + "attr(" + selector() + ", " + pick(kAttrLists) + ")";
      default:
        return path() + "attr(" + selector() + ", const)";
    }
  }

  void attribute() {
    const uint8_t a = byte();
    switch (a % 9) {
      case 0:
      case 1:
      case 2:
        out_ += "#[" + gate_meta(a / 9) + "]";
        break;
      case 3: {
        // A gate inside `cfg_attr`, with other attributes, or deeper.
        const uint8_t b = byte();
        std::string inner = gate_meta(b);
        if (b & 0x10) inner = "cfg_attr(" + std::string(pick(kPredicates)) + ", " + inner + ")";
        if (b & 0x20) inner += ", inline";
        if (b & 0x40) inner = "derive(Debug), " + inner;
        if (b & 0x80) inner += ", " + gate_meta(b >> 2);
        out_ += "#[cfg_attr(" + std::string(pick(kPredicates)) + ", " + inner + ")]";
        break;
      }
      case 4:
      case 5:
        out_ += pick(kOtherAttributes);
        break;
      default:
        out_ += pick(kDocs);
        if (out_.back() == '\n') out_.append(4 * static_cast<size_t>(depth_), ' ');
        return;
    }
    if (a & 0x80) {
      out_ += ' ';
    } else {
      nl();
    }
  }

  std::string cfg_expression() {
    const uint8_t c = byte();
    const std::string sel = selector();
    switch (c % 7) {
      case 0:
        return "toolgate::cfg!(" + sel + ")";
      case 1:
        return "!::toolgate::cfg![" + sel + "]";
      case 2:
        return "tg::cfg!{" + sel + "}";
      case 3:
        return "cfg!(" + sel + ")";
      case 4:
        return "toolgate::cfg!(" + sel + ") && " + cfg_expression();
      case 5:
        return "cfg!(test)";
      default:
        return "true";
    }
  }

  // The contents of a block, until the input says it ends.
  // `inner`: the block may begin with inner attributes (a select's arm may not).
  void items(int depth, bool inner = true) {
    depth_ = depth;
    bool first = inner;
    while (!done()) {
      const uint8_t op = byte();
      if (op % 32 == 31 && depth > 0) return;
      if (op % 32 == 29 && depth == 0) {
        next_file_ = true;
        return;
      }
      if (op % 32 == 30 && first) {
        out_ += pick(kInner);
        nl();
        continue;
      }
      first = false;
      static const int kAttributes[8] = {0, 0, 1, 1, 1, 2, 2, 3};
      const int kind = op % 32;
      if (kind < 20) {
        for (int k = 0; k < kAttributes[op >> 5]; ++k) attribute();
      }
      item(kind, depth);
      nl();
    }
  }

  // A `select!`'s arms, each body written by `body`: one to three arms, a
  // `_` last or none, commas or not; now and then the `_` first, which the
  // macro refuses.
  template <typename Body>
  void arms(Body body) {
    const uint8_t a = byte();
    const int n = 1 + a % 3 + ((a >> 2) & 1);
    const bool wildcard = a & 4;
    const int wildcard_at = (a & 0xC0) == 0xC0 ? 0 : n - 1;
    for (int k = 0; k < n; ++k) {
      out_ += wildcard && k == wildcard_at ? std::string("_") : selector();
      out_ += " => {";
      body();
      out_ += "}";
      const bool last = k + 1 == n;
      if (last ? (a & 0x20) : (a & 8) || (a & 0x10 && k == 0)) out_ += ',';
      if (!last) {
        if (a & 0x10) {
          nl();
          out_.append(4, ' ');
        } else {
          out_ += ' ';
        }
      }
    }
  }
  // `PATH select!` and its open delimiter: braced, or `(` and `[` with `;`
  // after when `semi`; the close to write after the arms.
  std::string select_head(bool semi) {
    const uint8_t d = byte();
    const std::string p = path();
    out_ += p + (p.empty() && d & 4 ? "pick!" : "select!") + (d & 8 ? " " : "");
    switch (d % 4) {
      case 1:
        out_ += '(';
        return semi ? ");" : ")";
      case 2:
        out_ += '[';
        return semi ? "];" : "]";
      case 3:
        out_ += '{';
        return semi ? "};" : "}";
      default:
        out_ += '{';
        return "}";
    }
  }
  // A select where an item or a statement stands, its arms lists of items.
  void select_items(int depth) {
    const std::string close = select_head(true);
    arms([&] {
      if (depth < kMaxDepth) {
        nl();
        out_.append(4, ' ');
        ++in_select_;
        items(depth + 1, false);
        --in_select_;
        depth_ = depth;
      } else {
        out_ += " fn " + name() + "() {} ";
      }
    });
    out_ += close;
  }
  // A select in expression position: never braced at a statement's start.
  void select_expression(int nest, bool at_start) {
    std::string close = select_head(false);
    if (at_start && close == "}") {
      out_.back() = '(';
      close = ")";
    }
    arms([&] {
      const std::string body = pick(kArmExpressions);
      out_ += ' ';
      for (const char c : body) {
        if (c == '@' && nest < 2) {
          select_expression(nest + 1, false);
        } else if (c == '@') {
          out_ += '7';
        } else if (c == 'C') {
          out_ += cfg_expression();
        } else {
          out_ += c;
        }
      }
      out_ += ' ';
    });
    out_ += close;
  }
  // An expression place with a select at its `@`.
  void select_place() {
    const std::string place = pick(kExpressionPlaces);
    for (size_t k = 0; k < place.size(); ++k) {
      if (place[k] == '@') {
        select_expression(0, k == 0);
      } else {
        out_ += place[k];
      }
    }
  }
  // A select in statement position.
  void select_statements(int nest) {
    const std::string close = select_head(true);
    arms([&] {
      const std::string body = pick(kArmStatements);
      out_ += ' ';
      for (const char c : body) {
        if (c == '@') {
          select_expression(1, false);
        } else if (c == 'G') {
          out_ += "#[" + gate_meta(byte()) + "]";
        } else {
          out_ += c;
        }
      }
      if (nest < 1 && (byte() & 3) == 0) {
        // A statement before it ends, as Rust has it.
        if (!body.empty() && body.back() != ';' && body.back() != '}') out_ += ';';
        select_statements(nest + 1);
      }
      out_ += ' ';
    });
    out_ += close;
  }

  void block(const std::string& head, int depth) {
    out_ += head + " {";
    if (depth < kMaxDepth) {
      nl();
      out_.append(4, ' ');
      items(depth + 1);
      depth_ = depth;
    }
    out_ += "}";
  }

  void item(int kind, int depth) {
    switch (kind) {
      case 0:
      case 1:
        out_ += "fn " + name() + "() {}";
        return;
      case 2:
        out_ += "pub fn " + name() + "() -> bool { " + cfg_expression() + " }";
        return;
      case 3:
        out_ += std::string(pick(kQualified)) + " " + name() + "() {}";
        return;
      case 4: {
        const uint8_t v = byte();
        const std::string n = name();
        switch (v % 4) {
          case 0:
            out_ += "fn " + n + "<T: Copy>() -> Vec<[u8; 2]> where T: Clone { vec![] }";
            return;
          case 1:
            out_ += "fn " + n + "<const M: usize>() -> Foo<{ M }> where u8: Copy, { todo!() }";
            return;
          case 2:
            out_ += "fn " + n + "() -> impl Fn() -> u8 { || 1 }";
            return;
          default:
            out_ += "impl<T> Tr for " + n + "<T> where T: Fn() -> u8 {}";
            return;
        }
      }
      case 5: {
        const uint8_t v = byte();
        const std::string n = name();
        switch (v % 6) {
          case 0:
            out_ += "struct " + n + ";";
            return;
          case 1:
            out_ += "pub struct " + n + "<T>(T)";
            nl();
            out_ += "where";
            nl();
            out_ += "    T: Copy;";
            return;
          case 2:
            out_ += "struct " + n + " { x: u8 }";
            return;
          case 3:
            out_ += "struct " + n + " { #[" + gate_meta(v / 6) + "] x: u8, y: u8 }";
            return;
          case 4:
            out_ += "enum " + n + " { A, #[" + gate_meta(v / 6) + "] B }";
            return;
          default:
            out_ += "union " + n + " { x: u8 }";
            return;
        }
      }
      case 6: {
        const uint8_t v = byte();
        const std::string n = "N" + name();
        switch (v % 6) {
          case 0:
            out_ += "const " + n + ": bool = " + cfg_expression() + ";";
            return;
          case 1:
            out_ += "pub const " + n + ": [u8; 2] = { [1, 2] };";
            return;
          case 2:
            out_ += "static " + n + ": &str = \"#[toolgate::since(1.0)] } \\\" {\";";
            return;
          case 3:
            out_ += "const " + n + ": &str = r#\"a \"q\" } {";
            nl();
            out_ += "#[toolgate::before(1.60)]\"#;";
            return;
          case 4:
            out_ += "const " + n + ": (&[u8], char) = (br\"x]\", '}');";
            return;
          default:
            out_ += "type " + n + " = u8;";
            return;
        }
      }
      case 7:
        if (byte() & 1) {
          block("impl " + name(), depth);
        } else {
          block("impl<T: Copy> Tr for " + name() + "<T>", depth);
        }
        return;
      case 8:
        block("pub trait " + name(), depth);
        return;
      case 9:
        // Not in a select's arm either: the fix reads a module there only
        // once the select is written out, and its first round then decides
        // what the original's reading here cannot.
        if (in_select_ > 0) {
          out_ += "struct " + name() + ";";
          return;
        }
        block("mod " + name(), depth);
        return;
      case 10: {
        const uint8_t v = byte();
        const std::string n = "m" + name();
        if (v % 3 == 0) {
          out_ += "macro_rules! " + n + " {";
          nl();
          out_ += "    () => {";
          if (depth < kMaxDepth) {
            nl();
            out_.append(8, ' ');
            items(depth + 2);
            depth_ = depth;
          }
          out_ += "};";
          nl();
          out_ += "}";
        } else if (v % 3 == 1) {
          out_ += "macro_rules! " + n + " { ($v:tt) => { #[" + path() + "since($v)] #[" +
                  gate_meta(v / 3) + "] fn f() {} }; }";
        } else {
          out_ += "macro_rules! " + n + " ( () => { #[" + gate_meta(v / 3) + "] fn f() {} } );";
        }
        return;
      }
      case 11: {
        const uint8_t v = byte();
        switch (v % 4) {
          case 0:
            out_ += "m! { x }";
            return;
          case 1:
            out_ += "m!(y);";
            return;
          case 2:
            out_ += "m![1, 2];";
            return;
          default:
            out_ += "m! { #[" + gate_meta(v / 4) + "] fn g() {} }";
            return;
        }
      }
      case 12:
      case 13:
        // Not in a select's arm: what is declared inside a macro's call is
        // read by neither the fix nor the model until the fix writes it out,
        // and then it may name what the original's reading did not.
        if (in_select_ > 0) {
          out_ += "struct " + name() + ";";
          byte();
          return;
        }
        out_ += pick(kUses);
        return;
      case 14:
        out_ += "extern \"C\" { fn " + name() + "(); }";
        return;
      case 15: {
        // Statements, gated or not, and `cfg!` in them.
        out_ += "fn " + name() + "() {";
        const int n = 1 + byte() % 4;
        for (int k = 0; k < n; ++k) {
          const uint8_t s = byte();
          out_ += ' ';
          switch (s % 7) {
            case 0:
              out_ += "let x = " + cfg_expression() + ";";
              break;
            case 5:
              select_statements(0);
              break;
            case 6:
              select_place();
              break;
            case 1:
              out_ += "#[" + gate_meta(s / 7) + "] let y = 1;";
              break;
            case 2:
              out_ += "#[" + gate_meta(s / 7) + "] 1;";
              break;
            case 3:
              out_ += "if " + cfg_expression() + " {}";
              break;
            default:
              out_ += "#[" + gate_meta(s / 7) + "] fn inner() {}";
              break;
          }
        }
        out_ += " }";
        return;
      }
      case 16:
      case 17:
      case 18:
      case 19:
        // Trivia alone: blank lines and comments.
        switch (byte() % 5) {
          case 0:
            return;
          case 1:
            out_ += "// note";
            return;
          case 2:
            out_ += "/* c */";
            return;
          case 3:
            out_ += "/* c */ // note";
            return;
          default:
            nl();
            return;
        }
      case 20:
      case 21:
      case 22:
        out_ += pick(kMalformed);
        return;
      case 24:
      case 25:
        select_items(depth);
        return;
      case 26:
        // A select in a constant's expression, or a function's.
        if (byte() & 1) {
          out_ += "const N" + name() + ": u8 = ";
          select_expression(0, false);
          out_ += ";";
        } else {
          out_ += "fn " + name() + "() -> u8 { ";
          select_place();
          out_ += " }";
        }
        return;
      case 23: {
        // Bytes as they are, up to 15.
        size_t n = byte() % 16;
        while (n-- > 0 && at_ < n_) out_ += static_cast<char>(byte());
        return;
      }
      default:
        // More attributes, not necessarily on anything.
        attribute();
        return;
    }
  }

  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
  std::string out_;
  int depth_ = 0;
  int names_ = 0;
  bool next_file_ = false;
  int in_select_ = 0;  // arms of selects around what is written
};

// Where each file of a crate stands, by its index: the root, a module, one
// inside it, and one in a folder of its own.
const char* const kFileNames[Writer::kFiles] = {"src/lib.rs", "src/n0.rs", "src/n0/b.rs",
                                                "src/c/mod.rs"};
// The module each of them is in its crate.
const char* const kModules[Writer::kFiles] = {"crate", "crate::n0", "crate::n0::b", "crate::c"};

// The file's line ends as byte 0 asks, from the LF of the writer.
std::string with_line_ends(const std::string& text, unsigned mode, uint32_t seed) {
  if (mode == 0) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c != '\n') {
      out += c;
      continue;
    }
    seed = seed * 1103515245u + 12345u;
    const unsigned r = seed >> 16;
    switch (mode) {
      case 1:
        out += "\r\n";
        break;
      case 2:
        out += (r & 1) ? "\r\n" : "\n";
        break;
      default:
        out += (r & 7) == 0 ? "\r\n" : "\n";
        if ((r & 24) == 8) out += '\r';  // a lone CR, which rustc takes as white space
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------- the program

// The compilers of one class, as the gates of one text see them.
using Bits = std::vector<bool>;

// What the macros leave of one text on one compiler with one setting of the
// `cfg` names: its tokens as text, gates expanded, items they drop gone, doc
// comments with the tokens they stand before, `use` declarations of the
// crate's names left out (the fix prunes those when nothing uses them, and a
// use that loses its import shows as a gate no longer read).
class Program {
 public:
  // `original`: the model of the text this one was fixed from, whose roots
  // (`use toolgate as tg;`, `extern crate toolgate as tg;`) still name the
  // crate's imports here, if the fix took them out with their item.
  Program(std::string_view text, const Settings& settings, const Program* original = nullptr)
      : text_(text) {
    lexer::Lexer l(text);
    std::vector<Doc> pending;
    while (!l.done()) {
      const Token t = l.next();
      if (t.kind == Kind::Error) {
        readable_ = false;
        return;
      }
      if (t.kind == Kind::LineComment || t.kind == Kind::BlockComment) {
        std::string_view w = text.substr(t.start, t.len);
        while (!w.empty() && w.back() == '\r') w.remove_prefix(0), w.remove_suffix(1);
        const bool outer = (w.substr(0, 3) == "///" && w.substr(0, 4) != "////") ||
                           (w.substr(0, 3) == "/**" && w.substr(0, 4) != "/***" && w != "/**/");
        const bool inner = w.substr(0, 3) == "//!" || w.substr(0, 3) == "/*!";
        if (outer || inner) pending.push_back(Doc{w, inner});
      }
      if (t.is_trivia()) continue;
      docs_at_.push_back(static_cast<uint32_t>(docs_.size()));
      docs_.insert(docs_.end(), pending.begin(), pending.end());
      pending.clear();
      source_.tokens.push_back(t);
    }
    docs_at_.push_back(static_cast<uint32_t>(docs_.size()));
    docs_.insert(docs_.end(), pending.begin(), pending.end());
    docs_at_.push_back(static_cast<uint32_t>(docs_.size()));
    source_.text = text;
    if (!toolgate::cli::match_groups(source_).empty()) {
      readable_ = false;
      return;
    }
    t_ = source_.tokens.data();
    n_ = static_cast<uint32_t>(source_.tokens.size());
    uses_ = toolgate::cli::find_uses(source_, settings.crates);
    for (const std::vector<Use>* list : {&uses_.uses, &uses_.pending}) {
      for (const Use& u : *list) {
        Gate g{&u, false, Expr::Stable(), false, list == &uses_.pending, {}, 0};
        if (u.macro == Macro::Select) {
          // The arms as the macro reads them; which is taken is this model's.
          // A `$` in an arm's tokens (a `macro_rules!` there) is no
          // selector's: one in a selector fails the reading.
          g.pending = false;
          const toolgate::cli::SelectReading r = toolgate::cli::read_select(arena_, source_, u);
          g.ok = r.ok && !arena_.failed();
          for (const toolgate::cli::ArmAt& a : r.arms) {
            g.arms.push_back(Arm{a.selector, a.open, std::min(source_.partner[a.open], n_)});
          }
        } else if (!g.pending) {
          const toolgate::proc_macro::TokenStream args =
              toolgate::cli::to_stream(arena_, source_, u.args_first, u.args_last);
          const toolgate::cli::Reading r = toolgate::cli::read(arena_, u.macro, args);
          g.ok = r.ok && !arena_.failed();
          g.expr = r.selector;
          g.makes_const = r.makes_const;
        }
        g.bit = bit_count_;
        bit_count_ += u.macro == Macro::Select ? static_cast<uint32_t>(g.arms.size()) : 1;
        selects_ = selects_ || u.macro == Macro::Select;
        gate_at_[u.path_first] = static_cast<uint32_t>(gates_.size());
        gates_.push_back(g);
      }
    }
    roots_ = settings.crates;
    crates_ = settings.crates.size();
    if (original) {
      for (const std::string& r : original->roots_) add_root(r);
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < n_; ++i) {
        if (word(i) == "use") {
          std::vector<std::string> leaves;
          use_leaves(i + 1, semicolon(i), "", leaves);
          for (const std::string& leaf : leaves) add_root_alias(leaf);
        } else if (pass == 0 && word(i) == "extern" && word(i + 1) == "crate" &&
                   is_root(word(i + 2))) {
          all_externs_.push_back(i);
        }
        if (word(i) == "extern" && word(i + 1) == "crate" && is_root(word(i + 2)) &&
            word(i + 3) == "as") {
          add_root(std::string(word(i + 4)));
          if (pass == 0) extern_crates_.emplace_back(std::string(word(i + 4)), i);
        }
      }
    }
  }

  bool readable() const { return readable_; }
  // rustc refuses a name that two imports bind in one scope (E0252), and
  // this model reads such imports one way before a gate drops a copy and
  // another after: what such a text makes is no Rust to compare.
  bool binds_twice() const {
    const toolgate::cli::FileScan scan = toolgate::cli::scan_file(source_);
    std::set<std::pair<uint32_t, std::string_view>> bound;
    for (const toolgate::cli::Decl& d : scan.decls) {
      using K = toolgate::cli::Decl::Kind;
      if ((d.kind != K::Use && d.kind != K::ExternCrate) || d.unseen || d.alias == "_") continue;
      if (!bound.insert({d.scope, d.alias}).second) return true;
    }
    return false;
  }
  bool uses_cfg() const {
    for (uint32_t i = 0; i < n_; ++i) {
      if (word(i) == "cfg" || word(i) == "cfg_attr") return true;
    }
    return false;
  }

  // The selectors read, for the classes of compilers.
  void selectors(std::vector<Expr>& out) const {
    for (const Gate& g : gates_) {
      if (!g.ok) continue;
      if (g.use->macro != Macro::Select) out.push_back(g.expr);
      for (const Arm& a : g.arms) out.push_back(a.expr);
    }
  }
  // A bit for each gate, and for a `select!` one for each arm.
  Bits bits(Version v) const {
    Bits out(bit_count_);
    for (const Gate& g : gates_) {
      if (g.use->macro != Macro::Select) {
        out[g.bit] = g.ok && g.expr.eval(v);
        continue;
      }
      for (size_t k = 0; k < g.arms.size(); ++k) out[g.bit + k] = g.ok && g.arms[k].expr.eval(v);
    }
    return out;
  }
  bool selects() const { return selects_; }

  // `parens`: parentheses that change nothing are not part of the program
  // (the fix writes them round an arm where its neighbours would bind to a
  // part of it, and the macro's expansion is one operand already).
  std::string run(const Bits& bits, unsigned mask, bool parens = false) {
    bits_ = &bits;
    mask_ = mask;
    out_.clear();
    dead_ = false;
    ill_formed_ = false;
    stray_ = false;
    lists_.clear();
    removed_.clear();
    read_.clear();
    expression_at_.clear();
    range(0, n_, true);
    if (!dead_) docs(n_, true);
    if (parens) without_parens(out_);
    return out_;
  }

  bool ill_formed() const { return ill_formed_; }
  bool unsure() const { return !uses_.unsure.empty(); }
  // Whether the last run met tokens among the file's items that make no
  // item: rustc reads no such file, and where the fix drops what stood
  // between them and the next item, this model cannot say what either text
  // would be.
  bool stray() const { return stray_; }

  // Whether a gate that the last run read was reached only through imports
  // in items that it dropped: then no compiler of the class finds the
  // macro, though scan.h, which reads every `use` in the file, does.
  bool unresolved() const {
    using IK = toolgate::cli::Import::Kind;
    // A gate left unsure for a glob or a `use` that the run dropped with its
    // item: on these compilers the name is toolgate's after all, as the
    // fix's next round reads it, and scan.h's reading of the whole text
    // says nothing of that.
    if (!uses_.unsure.empty() && !removed_.empty()) return true;
    // An import of toolgate's that something reaches through, dropped by a
    // gate: what reached through it (`use crate::since;`) names nothing here.
    for (const toolgate::cli::Import& i : uses_.imports) {
      if (!i.referenced) continue;
      for (const auto& r : removed_) {
        if (r.first <= i.keyword && i.keyword < r.second) return true;
      }
    }
    for (const uint32_t k : read_) {
      const Use& u = *gates_[k].use;
      const bool one = u.path_next - u.path_first == 1;
      if (!one && std::find(roots_.begin(), roots_.begin() + static_cast<long>(crates_), u.via) !=
                      roots_.begin() + static_cast<long>(crates_)) {
        continue;
      }
      // `crate::since`, `self::since`: through the module's own import of
      // the name, or a glob.
      const bool module = !one && (u.via == "crate" || u.via == "self" || u.via == "super");
      const std::string_view name = word(u.path_next - 1);
      bool provided = false, kept = false;
      for (const toolgate::cli::Import& i : uses_.imports) {
        const bool gives =
            module ? i.kind == IK::Glob || (i.kind == IK::Macro && i.alias == name)
            : one  ? (u.via == "*" ? i.kind == IK::Glob : i.kind == IK::Macro && i.alias == u.via)
                   : i.kind == IK::Root && i.alias == u.via;
        if (!gives) continue;
        provided = true;
        bool gone = false;
        for (const auto& r : removed_)
          gone = gone || (r.first <= i.keyword && i.keyword < r.second);
        kept = kept || !gone;
      }
      for (const auto& e : extern_crates_) {
        if (one || e.first != u.via) continue;
        provided = true;
        bool gone = false;
        for (const auto& r : removed_) gone = gone || (r.first <= e.second && e.second < r.second);
        kept = kept || !gone;
      }
      // A name no import gives: `#[macro_use] extern crate toolgate;`.
      if (one && !provided) {
        for (const uint32_t e : all_externs_) {
          provided = true;
          bool gone = false;
          for (const auto& r : removed_) gone = gone || (r.first <= e && e < r.second);
          kept = kept || !gone;
        }
      }
      if (provided && !kept) return true;
    }
    return false;
  }

 private:
  struct Doc {
    std::string_view text;
    bool inner;
  };
  struct Arm {
    Expr expr;
    uint32_t open;  // its `{`
    uint32_t close;
  };
  struct Gate {
    const Use* use;
    bool ok;
    Expr expr;
    bool makes_const;
    bool pending;
    std::vector<Arm> arms;  // a `select!`'s
    uint32_t bit;           // its first in `Bits`
  };
  // What the attributes of one item make of it.
  struct Attrs {
    bool removed = false;
    bool make_const = false;
    std::string kept;
  };

  std::string_view word(uint32_t i) const {
    return i < n_ && (t_[i].kind == Kind::Ident || t_[i].kind == Kind::RawIdent)
               ? lexer::text_of(t_[i], text_)
               : std::string_view();
  }
  bool punct(uint32_t i, char c) const { return i < n_ && t_[i].is_punct(c); }
  bool open(uint32_t i, char c) const {
    return i < n_ && t_[i].kind == Kind::Open && (c == 0 || t_[i].ch == c);
  }
  uint32_t after(uint32_t i) const {
    const uint32_t close = source_.partner[i];
    return close >= n_ ? n_ : close + 1;
  }
  uint32_t next(uint32_t i) const { return open(i, 0) ? after(i) : i + 1; }
  uint32_t semicolon(uint32_t i) const {
    while (i < n_ && !punct(i, ';')) i = next(i);
    return i;
  }
  bool outer_attribute(uint32_t i) const { return punct(i, '#') && open(i + 1, '['); }
  bool inner_attribute(uint32_t i) const {
    return punct(i, '#') && punct(i + 1, '!') && open(i + 2, '[');
  }
  bool is_root(std::string_view w) const {
    return std::find(roots_.begin(), roots_.end(), w) != roots_.end();
  }
  void add_root(const std::string& w) {
    if (!is_root(w)) roots_.push_back(w);
  }
  const Gate* gate_at(uint32_t i) const {
    const auto found = gate_at_.find(i);
    return found == gate_at_.end() ? nullptr : &gates_[found->second];
  }
  bool bit(const Gate& g) const { return (*bits_)[g.bit]; }

  // A `use` tree as the paths it imports, `a::b as c`.
  void use_leaves(uint32_t i, uint32_t end, std::string prefix,
                  std::vector<std::string>& out) const {
    if (prefix.size() > 200) return;
    if (punct(i, ':') && punct(i + 1, ':')) {
      prefix += "::";
      i += 2;
    }
    while (i < end && !word(i).empty() && word(i) != "as") {
      prefix += std::string(word(i++));
      if (!(punct(i, ':') && punct(i + 1, ':'))) break;
      prefix += "::";
      i += 2;
    }
    if (punct(i, '*')) {
      out.push_back(prefix + "*");
    } else if (open(i, '{')) {
      const uint32_t close = std::min(source_.partner[i], end);
      for (uint32_t j = i + 1; j < close;) {
        uint32_t e = j;
        while (e < close && !punct(e, ',')) e = next(e);
        if (e > j) use_leaves(j, e, prefix, out);
        j = e + 1;
      }
    } else if (word(i) == "as") {
      out.push_back(prefix + " as " + std::string(word(i + 1)));
    } else if (!prefix.empty()) {
      out.push_back(prefix);
    }
  }
  std::string_view first_segment(std::string_view leaf) const {
    if (leaf.substr(0, 2) == "::") leaf.remove_prefix(2);
    return leaf.substr(0, std::min(leaf.find(':'), leaf.find(' ')));
  }
  void add_root_alias(const std::string& leaf) {
    const size_t as = leaf.find(" as ");
    if (as == std::string::npos) return;
    std::string path = leaf.substr(0, as);
    if (path.size() > 6 && path.substr(path.size() - 6) == "::self") path.resize(path.size() - 6);
    if (path.substr(0, 2) == "::") path.erase(0, 2);
    if (is_root(path)) add_root(leaf.substr(as + 4));
  }

  void docs(uint32_t i, bool outer_too) {
    if (i == docs_done_) return;
    for (uint32_t k = docs_at_[i]; k < docs_at_[i + 1]; ++k) {
      if (!outer_too && !docs_[k].inner) continue;
      out_ += " doc{";
      spaced(docs_[k].text);
      out_ += '}';
    }
  }
  // Token `i` as it is; a gate's path says what it was read as.
  void token(uint32_t i) {
    if (const Gate* g = gate_at(i)) {
      read_.push_back(static_cast<uint32_t>(g - gates_.data()));
      out_ += " @";
      out_ += toolgate::cli::name_of(g->use->macro);
    }
    const std::string_view w = lexer::text_of(t_[i], text_);
    // `const const fn`, which the macro makes of `const` asked of a `const
    // fn` and rustc rejects, reads as one `const`: the fix may write either.
    if (w == "const" && out_.size() >= 6 && out_.compare(out_.size() - 6, 6, " const") == 0) return;
    out_ += ' ';
    spaced(w);
  }
  // Text of one piece of the program: its blanks are not the pieces' own.
  void spaced(std::string_view w) {
    for (const char c : w) out_ += c == ' ' ? '\x1F' : c;
  }
  void verbatim(uint32_t i, uint32_t last) {
    for (; i < last; ++i) {
      docs(i, true);
      token(i);
    }
  }
  std::string verbatim_text(uint32_t i, uint32_t last) {
    std::string saved;
    saved.swap(out_);
    for (; i < last; ++i) token(i);
    saved.swap(out_);
    return saved;
  }

  // One past the item whose first token after its attributes is `i`, found
  // apart from item.h, by the grammar of items.
  std::optional<uint32_t> end_of(uint32_t i, uint32_t last) const {
    bool semi = false;
    for (;; ++i) {
      if (i >= last) return std::nullopt;
      const std::string_view w = word(i);
      if (w == "pub") {
        // (Twice is no Rust, but what goes goes whole.)
        if (open(i + 1, '(')) i = after(i + 1) - 1;
        continue;
      }
      if (w == "default" || w == "unsafe" || w == "async") continue;
      // `auto trait` alone: `auto fn` is no item, whatever the macros make of it.
      if (w == "auto") {
        if (word(i + 1) != "trait") return std::nullopt;
        continue;
      }
      if (w == "const") {
        const std::string_view v = word(i + 1);
        if (v == "fn" || v == "unsafe" || v == "async" || v == "extern" || v == "const") continue;
        // A constant has a name, or `_`: `const use …;` is none.
        if (!segment(i + 1) && v != "_") return std::nullopt;
        semi = true;
        break;
      }
      if (w == "extern") {
        if (word(i + 1) == "crate") {
          semi = true;
          break;
        }
        if (i + 1 < n_ && t_[i + 1].kind == Kind::Literal) ++i;
        if (open(i + 1, '{'))
          return after(i + 1) <= last ? std::optional<uint32_t>(after(i + 1)) : std::nullopt;
        continue;
      }
      if (w == "use" && !use_shaped(i, semicolon(i))) return std::nullopt;
      if ((w == "static" && !segment(word(i + 1) == "mut" ? i + 2 : i + 1)) ||
          (w == "type" && !segment(i + 1))) {
        return std::nullopt;
      }
      if (w == "static" || w == "use" || w == "type" || w == "let") {
        semi = true;
        break;
      }
      if (w == "fn" || w == "struct" || w == "enum" || w == "trait" || w == "impl" || w == "mod" ||
          (w == "union" && !word(i + 1).empty())) {
        break;
      }
      if (w == "macro_rules" && punct(i + 1, '!') && !word(i + 2).empty() && open(i + 3, 0)) {
        const uint32_t e = after(i + 3);
        if (t_[i + 3].ch == '{') return e <= last ? std::optional<uint32_t>(e) : std::nullopt;
        return punct(e, ';') && e < last ? std::optional<uint32_t>(e + 1) : std::nullopt;
      }
      if (!w.empty() || (punct(i, ':') && punct(i + 1, ':') && !word(i + 2).empty())) {
        // A macro call: a path, `!`, a group.
        uint32_t k = w.empty() ? i + 2 : i;
        while (punct(k + 1, ':') && punct(k + 2, ':') && !word(k + 3).empty()) k += 3;
        if (!punct(k + 1, '!') || !open(k + 2, 0)) return std::nullopt;
        const uint32_t e = after(k + 2);
        if (t_[k + 2].ch == '{') return e <= last ? std::optional<uint32_t>(e) : std::nullopt;
        return punct(e, ';') && e < last ? std::optional<uint32_t>(e + 1) : std::nullopt;
      }
      return std::nullopt;
    }
    int angles = 0;
    for (; i < last; i = next(i)) {
      if (punct(i, ';')) return i + 1;
      // An attribute among an item's own tokens: the item is none.
      if (t_[i].kind == Kind::Close || outer_attribute(i) || inner_attribute(i))
        return std::nullopt;
      if (semi) continue;
      if (open(i, '{') && angles == 0)
        return after(i) <= last ? std::optional<uint32_t>(after(i)) : std::nullopt;
      if (punct(i, '<')) ++angles;
      if (punct(i, '>') && angles > 0 && !(punct(i - 1, '-') && t_[i - 1].end() == t_[i].start)) {
        --angles;
      }
    }
    return std::nullopt;
  }

  // Where `const` goes in the fn item [i, last): after the visibility and
  // `default`, before the first of `async`, `unsafe`, `extern`, `fn`.
  std::optional<uint32_t> const_at(uint32_t i, uint32_t last) const {
    if (word(i) == "pub") i = open(i + 1, '(') ? after(i + 1) : i + 1;
    if (word(i) == "default") ++i;
    const uint32_t at = i;
    while (word(i) == "const") ++i;  // const already: see `item`
    while (i < last && (word(i) == "async" || word(i) == "unsafe" || word(i) == "extern")) {
      ++i;
      if (i < last && t_[i].kind == Kind::Literal && word(i - 1) == "extern") ++i;
    }
    if (word(i) != "fn") return std::nullopt;
    return at;
  }

  // The entries of a comma list in [i, last).
  std::vector<std::pair<uint32_t, uint32_t>> entries(uint32_t i, uint32_t last) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    while (i < last) {
      uint32_t e = i;
      while (e < last && !punct(e, ',')) e = next(e);
      if (e > i) out.emplace_back(i, std::min(e, last));
      i = e + 1;
    }
    return out;
  }

  // A `cfg` predicate in [i, last), its names set by the mask.
  bool predicate(uint32_t i, uint32_t last, int depth = 0) const {
    const std::string_view w = word(i);
    if (depth < 40 && (w == "all" || w == "any" || w == "not") && open(i + 1, '(') &&
        after(i + 1) == last) {
      const auto list = entries(i + 2, last - 1);
      if (w == "not")
        return list.size() == 1 && !predicate(list[0].first, list[0].second, depth + 1);
      for (const auto& e : list) {
        if (predicate(e.first, e.second, depth + 1) == (w == "any")) return w == "any";
      }
      return w == "all";
    }
    uint32_t h = 0;
    for (uint32_t k = i; k < last; ++k) {
      for (char c : lexer::text_of(t_[k], text_)) h = h * 31 + static_cast<unsigned char>(c);
    }
    return (mask_ >> (h % 3)) & 1;
  }

  // One attribute's meta, [i, last), into `a`.
  void meta(uint32_t i, uint32_t last, bool inner, Attrs& a, int depth) {
    if (depth > 40) return;
    const Gate* g = gate_at(i);
    if (g && g->use->hash != kNoPartner && g->ok && !g->pending) {
      read_.push_back(static_cast<uint32_t>(g - gates_.data()));
      const bool holds = bit(*g);
      if (g->use->macro != Macro::Attr) {
        a.removed = a.removed || !holds;
        return;
      }
      if (!holds) return;
      if (g->makes_const) {
        a.make_const = true;
        a.kept += " <const>";
        return;
      }
      const auto list = entries(g->use->args_first, g->use->args_last);
      for (size_t k = 1; k < list.size(); ++k) {
        if (list[k].second == list[k].first + 1 && word(list[k].first) == "const") {
          a.kept += " <error>" + verbatim_text(i, last);
          return;
        }
      }
      for (size_t k = 1; k < list.size(); ++k)
        meta(list[k].first, list[k].second, inner, a, depth + 1);
      return;
    }
    if (!g && word(i) == "cfg_attr" && open(i + 1, '(') && after(i + 1) == last) {
      const auto list = entries(i + 2, last - 1);
      if (list.empty() || !predicate(list[0].first, list[0].second)) return;
      for (size_t k = 1; k < list.size(); ++k)
        meta(list[k].first, list[k].second, inner, a, depth + 1);
      return;
    }
    if (!g && word(i) == "cfg" && open(i + 1, '(') && after(i + 1) == last) {
      a.removed = a.removed || !predicate(i + 2, last - 1);
      return;
    }
    a.kept += inner ? " #![" : " #[";
    a.kept += verbatim_text(i, last);
    a.kept += " ]";
  }

  // Whether the tokens after the `use` at `i`, up to `semi`, make a use
  // tree by its grammar: not `use/before … ;`, nor `use use x;`.
  bool use_shaped(uint32_t i, uint32_t semi) const {
    uint32_t k = i + 1;
    return use_tree(k, semi, 0) && k == semi;
  }
  bool segment(uint32_t k) const {
    if (k >= n_) return false;
    if (t_[k].kind == Kind::RawIdent) return true;
    if (t_[k].kind != Kind::Ident) return false;
    static const char* const kKeywords[] = {
        "as",     "async", "await", "break",  "const", "continue", "dyn",    "else",   "enum",
        "extern", "false", "fn",    "for",    "if",    "impl",     "in",     "let",    "loop",
        "match",  "mod",   "move",  "mut",    "pub",   "ref",      "return", "static", "struct",
        "trait",  "true",  "type",  "unsafe", "use",   "where",    "while",  "_"};
    const std::string_view w = word(k);
    for (const char* kw : kKeywords) {
      if (w == kw) return false;
    }
    return true;
  }
  // One use tree from `k`, which it leaves one past the tree.
  bool use_tree(uint32_t& k, uint32_t end, int depth) const {
    if (depth > 40) return false;
    if (k + 1 < end && punct(k, ':') && punct(k + 1, ':')) k += 2;
    while (k < end) {
      if (punct(k, '*')) {
        ++k;
        return true;
      }
      if (open(k, '{')) {
        const uint32_t close = source_.partner[k];
        if (close >= end) return false;
        for (uint32_t j = k + 1; j < close;) {
          if (!use_tree(j, close, depth + 1)) return false;
          if (j < close && !punct(j++, ',')) return false;
        }
        k = close + 1;
        return true;
      }
      if (!segment(k)) return false;
      ++k;
      if (k + 1 < end && punct(k, ':') && punct(k + 1, ':')) {
        k += 2;
        continue;
      }
      if (k < end && word(k) == "as") {
        if (!(segment(k + 1) || word(k + 1) == "_")) return false;
        k += 2;
      }
      return true;
    }
    return false;
  }

  // The `use` declaration at `i` (its keyword) through `end`: the paths it
  // imports, those of the crate left out unless it is `pub`.
  std::string use_declaration(uint32_t i, uint32_t end, bool pub) const {
    std::vector<std::string> leaves;
    use_leaves(i + 1, end > i ? end - 1 : i, "", leaves);
    std::string out;
    for (const std::string& leaf : leaves) {
      if (!pub && is_root(first_segment(leaf))) continue;
      // An import of one of toolgate's names through the crate's modules
      // (`use crate::since;`), which the fix prunes as it does the others.
      const size_t as = leaf.find(" as ");
      const size_t colons = leaf.rfind("::");
      const std::string alias = as != std::string::npos       ? leaf.substr(as + 4)
                                : colons != std::string::npos ? leaf.substr(colons + 2)
                                                              : leaf;
      bool toolgates = false;
      for (const toolgate::cli::Import& imp : uses_.imports) {
        toolgates = toolgates || (!imp.pub && imp.keyword == i && imp.alias == alias);
      }
      if (!pub && toolgates) continue;
      out += " use{" + leaf + "}";
    }
    // Ended as the declaration is, for what follows it.
    if (!out.empty()) out += " ;";
    return out;
  }

  // The outer attributes from `i` and the item under them, if it is one;
  // the token to go on from.
  uint32_t item(uint32_t i, uint32_t last) {
    Attrs a;
    uint32_t body = i;
    while (body < last && outer_attribute(body)) {
      // Doc comments are attributes, in their places among the others.
      for (uint32_t d = docs_at_[body]; d < docs_at_[body + 1]; ++d) {
        std::string doc(docs_[d].text);
        std::replace(doc.begin(), doc.end(), ' ', '\x1F');
        a.kept += " doc{" + doc + "}";
      }
      meta(body + 2, std::min(source_.partner[body + 1], n_), false, a, 0);
      body = after(body + 1);
    }
    const std::optional<uint32_t> end = end_of(body, last);
    if (a.removed) {
      // What it stands on is not known: what follows stays, and the doc
      // comments, for they cannot be told from what follows either. Inner
      // doc comments stand for the module, not the item.
      for (uint32_t k = i; k < body; k = after(k + 1)) {
        if (!end || k == i) docs(k, !end);
      }
      // An item begun and not made out (`#[gate] auto #[x] fn f() {}`) is
      // no Rust: what the macros make of it is not this model's to say.
      static const char* const kItemWords[] = {
          "auto", "default", "unsafe", "async", "pub",   "const",  "extern", "fn",  "struct",
          "enum", "trait",   "impl",   "mod",   "union", "static", "type",   "use", "macro_rules"};
      if (!end) {
        for (const char* w : kItemWords) ill_formed_ = ill_formed_ || word(body) == w;
      }
      if (end) removed_.emplace_back(i, *end);
      return end ? *end : body;
    }
    if (end && word(body) == "use" && punct(*end - 1, ';') && use_shaped(body, *end - 1)) {
      const std::string decl = use_declaration(body, *end, false);
      if (decl.empty()) {
        docs(i, false);
        return *end;
      }
      out_ += a.kept;
      docs(body, true);
      out_ += decl;
      return *end;
    }
    const std::optional<uint32_t> at = a.make_const && end ? const_at(body, *end) : std::nullopt;
    // `const` asked twice is one `const` here, as in the fix; the macros
    // would write `const const fn`, which rustc rejects, of an input that
    // did not build.
    if (at) {
      // Made `const` where the item says: no mark of where it was asked.
      for (size_t k; (k = a.kept.find(" <const>")) != std::string::npos;) a.kept.erase(k, 8);
    }
    out_ += a.kept;
    if (!at) return body;
    // The item's own doc comments come before the word put in.
    docs(body, true);
    docs_done_ = body;
    range(body, *at);
    out_ += " const";
    range(*at, *end);
    docs_done_ = kNoPartner;
    return *end;
  }

  // A `select!` from its path at `i`, as the macro expands it on these
  // compilers: the tokens of the first arm whose selector holds, or none.
  // Where an item or a statement may begin, a braced call or one ended by
  // `;` is items or statements (its `;` theirs); anywhere else, and at the
  // start of an arm of a select in an expression, it is one operand. The
  // token to go on from.
  uint32_t select(const Gate& g, uint32_t i, bool items) {
    read_.push_back(static_cast<uint32_t>(&g - gates_.data()));
    const uint32_t group = g.use->group;
    uint32_t end = after(group);
    const Arm* arm = nullptr;
    for (size_t k = 0; k < g.arms.size() && !arm; ++k) {
      if ((*bits_)[g.bit + k]) arm = &g.arms[k];
    }
    const bool expression_start =
        std::find(expression_at_.begin(), expression_at_.end(), i) != expression_at_.end();
    const bool starts =
        !expression_start && (i == 0 || punct(i - 1, ';') || open(i - 1, '{') ||
                              (t_[i - 1].kind == Kind::Close && t_[i - 1].ch == '}') ||
                              (t_[i - 1].kind == Kind::Close && t_[i - 1].ch == ']' &&
                               (outer_attribute(source_.partner[i - 1] - 1) ||
                                inner_attribute(source_.partner[i - 1] - 2))));
    const bool braced = t_[group].ch == '{';
    if (starts && (braced || punct(end, ';'))) {
      const size_t before = out_.size();
      if (arm) {
        range(arm->open + 1, arm->close, items);
        docs(arm->close, true);
        // Attributes or doc comments on nothing at the arm's end: no Rust.
        ill_formed_ = ill_formed_ || docs_at_[arm->close] != docs_at_[arm->close + 1];
        const uint32_t tail = arm->close - 1;
        if (tail > arm->open && t_[tail].kind == Kind::Close && t_[tail].ch == ']' &&
            (outer_attribute(source_.partner[tail] - 1) ||
             inner_attribute(source_.partner[tail] - 2))) {
          ill_formed_ = true;
        }
      }
      if (!braced) {
        // The call's `;` ends its last statement, unless that is ended by
        // a `;` or a `}` (after which it would be an empty statement, which
        // is nothing, or no Rust among items).
        ++end;
        // (Or by its own `;` where what ended there became nothing.)
        const bool ended = (out_.size() >= 2 && (out_.compare(out_.size() - 2, 2, " ;") == 0 ||
                                                 out_.compare(out_.size() - 2, 2, " }") == 0)) ||
                           (arm && arm->close > arm->open + 1 && punct(arm->close - 1, ';'));
        if (out_.size() > before && !ended) out_ += " ;";
      }
      return end;
    }
    if (!arm) {
      out_ += " <nothing>";
      return end;
    }
    out_ += " (";
    expression_at_.push_back(arm->open + 1);
    range(arm->open + 1, arm->close);
    ill_formed_ = ill_formed_ || docs_at_[arm->close] != docs_at_[arm->close + 1];
    out_ += " )";
    return end;
  }

  // The program's parentheses that change nothing, taken out: round one
  // tree (but a block where a statement begins, which ends it there, with
  // more after it), or where nothing binds on either side (`=`, an open delimiter, `,` or `=>`
  // before, `;`, `,` or a close after), if no `,` in them makes a tuple.
  // Not after a name, a literal or a `)` or `]`: a call's, a pattern's.
  static void without_parens(std::string& program) {
    std::vector<std::string_view> p;
    std::string_view rest = program;
    while (!rest.empty()) {
      const size_t space = rest.find(' ', 1);
      const std::string_view piece =
          rest.substr(1, space == std::string_view::npos ? space : space - 1);
      if (!piece.empty()) p.push_back(piece);
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space);
    }
    auto opens = [](std::string_view w) { return w == "(" || w == "[" || w == "{"; };
    auto closer = [](std::string_view w) -> std::string_view {
      return w == "(" ? ")" : w == "[" ? "]" : "}";
    };
    auto closes = [](std::string_view w) { return w == ")" || w == "]" || w == "}"; };
    for (bool changed = true; changed;) {
      changed = false;
      std::vector<size_t> partner(p.size(), SIZE_MAX), stack;
      for (size_t k = 0; k < p.size(); ++k) {
        if (opens(p[k])) {
          stack.push_back(k);
        } else if (closes(p[k]) && !stack.empty() && closer(p[stack.back()]) == p[k]) {
          partner[stack.back()] = k;
          partner[k] = stack.back();
          stack.pop_back();
        }
      }
      std::vector<bool> gone(p.size(), false);
      for (size_t o = 0; o < p.size(); ++o) {
        if (p[o] != "(" || partner[o] == SIZE_MAX || gone[o]) continue;
        const size_t c = partner[o];
        if (c == o + 1) continue;  // `()`
        bool comma = false;
        for (size_t k = o + 1; k < c;
             k = partner[k] != SIZE_MAX && partner[k] > k ? partner[k] + 1 : k + 1) {
          comma = comma || p[k] == ",";
        }
        if (comma) continue;
        // The neighbours left by the pairs taken out before.
        size_t before = o;
        while (before > 0 && gone[before - 1]) --before;
        size_t before2 = before > 0 ? before - 1 : 0;
        while (before2 > 0 && gone[before2 - 1]) --before2;
        size_t next = c + 1;
        while (next < p.size() && gone[next]) ++next;
        const std::string_view b = before > 0 ? p[before - 1] : std::string_view();
        const std::string_view bb = before > 1 && before2 > 0 ? p[before2 - 1] : std::string_view();
        const std::string_view a = next < p.size() ? p[next] : std::string_view();
        static const char* const kOperandWords[] = {"if",     "while", "match",
                                                    "return", "in",    "break"};
        bool word = !b.empty() && (std::isalnum(static_cast<unsigned char>(b[0])) || b[0] == '_' ||
                                   b[0] == '"' || b[0] == '\'' || b[0] == '@');
        for (const char* w : kOperandWords) word = word && b != w;
        if (word || b == ")" || b == "]") continue;
        const size_t one_end =
            partner[o + 1] != SIZE_MAX && partner[o + 1] > o + 1 ? partner[o + 1] : o + 1;
        const bool one = one_end + 1 == c;
        const bool at_start = b.empty() || b == ";" || b == "{" || b == "}";
        const bool loose_after = a.empty() || a == ";" || a == "," || closes(a);
        // A block at a statement's start ends it there: it is the whole
        // statement only where nothing follows it.
        const bool block = p[o + 1] == "{" && at_start && !loose_after;
        const bool loose_before = b.empty() || opens(b) || b == "," ||
                                  (b == "=" && bb != "=" && bb != "!" && bb != "<" && bb != ">") ||
                                  (b == ">" && bb == "=");
        if ((one && !block) || (loose_before && loose_after)) {
          gone[o] = gone[c] = true;
          changed = true;
        }
      }
      if (!changed) break;
      std::vector<std::string_view> kept;
      for (size_t k = 0; k < p.size(); ++k) {
        if (!gone[k]) kept.push_back(p[k]);
      }
      p.swap(kept);
    }
    std::string out;
    for (const std::string_view w : p) {
      out += ' ';
      out += w;
    }
    program.swap(out);
  }

  // The `{` of the item [i, end) when what it holds is a list of items: a
  // module's, an `impl`'s or a trait's.
  std::optional<uint32_t> item_list(uint32_t i, uint32_t end) const {
    while (word(i) == "pub" || word(i) == "unsafe" || word(i) == "auto" || word(i) == "default") {
      i = word(i) == "pub" && open(i + 1, '(') ? after(i + 1) : i + 1;
    }
    const std::string_view w = word(i);
    if (w != "mod" && w != "impl" && w != "trait") return std::nullopt;
    const uint32_t close = end - 1;
    if (t_[close].kind != Kind::Close || t_[close].ch != '}') return std::nullopt;
    return source_.partner[close];
  }

  // `items`: [i, last) is a list of items, the file's or a block's.
  void range(uint32_t i, uint32_t last, bool items = false) {
    while (i < last) {
      if (outer_attribute(i)) {
        i = item(i, last);
        continue;
      }
      if (inner_attribute(i)) {
        Attrs a;
        meta(i + 3, std::min(source_.partner[i + 2], n_), true, a, 0);
        docs(i, true);
        if (a.removed) {
          // Nothing of the module is left, its last doc comments neither.
          out_ += " <dead>";
          dead_ = true;
          removed_.emplace_back(i, last);
          return;
        }
        out_ += a.kept;
        i = after(i + 2);
        continue;
      }
      // A `use` declaration, ended by `;`: not `$use`, nor `pub use`.
      const bool item_start =
          !(i > 0 && (word(i - 1) == "pub" || punct(i - 1, ')') || punct(i - 1, '$')));
      if (word(i) == "use" && item_start && semicolon(i) < last && use_shaped(i, semicolon(i))) {
        // A declaration that imports nothing but the crate's names is gone
        // with its doc comments, as if pruned.
        const uint32_t end = std::min(semicolon(i) + 1, last);
        const std::string decl = use_declaration(i, end, false);
        docs(i, !decl.empty());
        out_ += decl;
        i = end;
        continue;
      }
      if (const Gate* g = gate_at(i); g && g->use->macro == Macro::Select) {
        docs(i, true);
        if (g->ok) {
          i = select(*g, i, items);
          continue;
        }
        // The macro's error in place of the whole call, whatever its arms hold.
        read_.push_back(static_cast<uint32_t>(g - gates_.data()));
        out_ += " <error>";
        i = after(g->use->group);
        continue;
      }
      if (items) {
        if (const std::optional<uint32_t> end = end_of(i, last)) {
          if (const std::optional<uint32_t> body = item_list(i, *end)) lists_.push_back(*body);
          range(i, *end);
          i = *end;
          continue;
        }
        stray_ = true;
      }
      docs(i, true);
      const Gate* g = gate_at(i);
      if (g && g->use->hash == kNoPartner && g->ok && !g->pending) {
        read_.push_back(static_cast<uint32_t>(g - gates_.data()));
        out_ += bit(*g) ? " true" : " false";
        i = after(g->use->group);
        continue;
      }
      if (word(i) == "macro_rules" && punct(i + 1, '!') && open(i + 3, 0)) {
        token(i);
        verbatim(i + 1, std::min(after(i + 3), last));
        i = after(i + 3);
        continue;
      }
      token(i);
      if (open(i, 0)) {
        const uint32_t close = std::min(source_.partner[i], last);
        range(i + 1, close, std::find(lists_.begin(), lists_.end(), i) != lists_.end());
        if (close < last) {
          if (!dead_) docs(close, true);
          dead_ = false;
          token(close);
        }
        i = close + 1;
        continue;
      }
      ++i;
    }
  }

  std::string_view text_;
  bool readable_ = true;
  Source source_;
  const Token* t_ = nullptr;
  uint32_t n_ = 0;
  std::vector<Doc> docs_;
  std::vector<uint32_t> docs_at_;  // the docs before token i: [docs_at_[i], docs_at_[i + 1])
  Uses uses_;
  Arena arena_;
  std::vector<Gate> gates_;
  uint32_t bit_count_ = 0;
  bool selects_ = false;
  std::vector<uint32_t> expression_at_;  // the first tokens of arms of selects in expressions
  std::unordered_map<uint32_t, uint32_t> gate_at_;  // by the first token of the path
  std::vector<std::string> roots_;
  const Bits* bits_ = nullptr;
  unsigned mask_ = 0;
  uint32_t docs_done_ = kNoPartner;  // the token whose docs are out already
  bool ill_formed_ = false;          // the last run dropped a gate's item it could not make out
  bool stray_ = false;               // the last run met tokens that make no item
  std::vector<uint32_t> lists_;      // the `{` of each block of items it met
  bool dead_ = false;                // the range just read was a dead module's
  std::vector<std::pair<uint32_t, uint32_t>> removed_;           // the items the run dropped
  std::vector<uint32_t> read_;                                   // the gates it read
  size_t crates_ = 0;                                            // roots_ from the settings
  std::vector<std::pair<std::string, uint32_t>> extern_crates_;  // alias, `extern`
  std::vector<uint32_t> all_externs_;                            // `extern crate toolgate`
  std::string out_;
};

// ---------------------------------------------------------------- the checks

bool readable(std::string_view text) {
  if (toolgate::cli::invalid_utf8_at(text)) return false;
  lexer::Lexed l = lexer::lex(text);
  if (!l.errors.empty()) return false;
  Source s{text, std::move(l.tokens), {}};
  return toolgate::cli::match_groups(s).empty();
}

bool is_crlf_at(std::string_view s, size_t newline) {
  return newline > 0 && s[newline - 1] == '\r';
}

// The edits in order and apart; the text between them unchanged; the line
// ends that they meet or write kept as the file had them.
void check_edits(std::string_view text, const std::vector<Edit>& edits, const std::string& fixed) {
  const size_t size = text.size();
  const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  std::string rebuilt;
  std::vector<int64_t> origin;  // of each byte of `rebuilt`: its offset in text, or -1 - edit
  size_t at = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    const Edit& e = edits[k];
    CHECK(e.begin <= e.end && e.end <= size, "an edit outside the text",
          std::to_string(e.begin) + ".." + std::to_string(e.end));
    CHECK(e.begin >= at, "edits out of order or overlapping", std::to_string(e.begin));
    CHECK(!(e.begin == e.end && e.replacement.empty()), "an edit that does nothing");
    CHECK(!bom || e.begin >= 3, "an edit in the byte order mark");
    for (size_t p = at; p < e.begin; ++p) {
      rebuilt += text[p];
      origin.push_back(static_cast<int64_t>(p));
    }
    rebuilt += e.replacement;
    origin.insert(origin.end(), e.replacement.size(), -1 - static_cast<int64_t>(k));
    at = e.end;
  }
  for (size_t p = at; p < size; ++p) {
    rebuilt += text[p];
    origin.push_back(static_cast<int64_t>(p));
  }
  CHECK(rebuilt == fixed, "apply_edits changed bytes outside the edits");
  if (bom) CHECK(fixed.substr(0, 3) == "\xEF\xBB\xBF", "the byte order mark lost");
  const bool newline = !text.empty() && text.back() == '\n';
  const size_t content = bom ? 3 : 0;
  if (fixed.size() > content) {
    CHECK(newline == (fixed.back() == '\n'), "the final newline added or lost");
  }
  for (size_t q = 0; q < fixed.size(); ++q) {
    const char c = fixed[q];
    if (c != '\n' && c != '\r') continue;
    const int64_t o = origin[q];
    if (o >= 0) {
      const size_t p = static_cast<size_t>(o);
      if (c == '\n') {
        // (A lone CR that a deletion brings to an LF makes a CRLF of bytes
        // all kept: to rustc, white space and a line end either way.)
        CHECK(!is_crlf_at(text, p) || is_crlf_at(fixed, q), "a CRLF lost its CR",
              "at byte " + std::to_string(p));
      } else if (p + 1 < size && text[p + 1] == '\n') {
        CHECK(q + 1 < fixed.size() && fixed[q + 1] == '\n', "a CRLF lost its LF",
              "at byte " + std::to_string(p));
      }
      continue;
    }
    if (c != '\n') continue;
    // A line end written by an edit: the one of the line the edit is on.
    const Edit& e = edits[static_cast<size_t>(-1 - o)];
    bool crlf_ok = false, lf_ok = false;
    for (const size_t from : {static_cast<size_t>(e.begin), static_cast<size_t>(e.end)}) {
      const size_t nl = text.find('\n', from);
      if (nl == std::string_view::npos) {
        lf_ok = true;
      } else {
        (is_crlf_at(text, nl) ? crlf_ok : lf_ok) = true;
      }
    }
    CHECK(is_crlf_at(fixed, q) ? crlf_ok : lf_ok, "an edit wrote a line end its line does not have",
          "in the edit at byte " + std::to_string(e.begin));
  }
}

// Whether the original's model met an item it could not make out under a
// gate that drops it, on some compiler (see `Program::ill_formed`), or a
// name bound twice, which leaves nothing to compare.
bool check_program(std::string_view text, const std::string& fixed, const Settings& settings) {
  bool ill_formed = false;
  Program before(text, settings);
  Program after(fixed, settings, &before);
  CHECK(before.readable() && after.readable(), "a text that lexed did not");
  if (before.binds_twice()) return true;
  Arena arena;
  std::vector<Expr> all;
  before.selectors(all);
  after.selectors(all);
  toolgate::Vec<Expr> operands;
  operands.data = all.data();
  operands.len = static_cast<uint32_t>(all.size());
  const std::vector<Version> versions = toolgate::cli::representatives(
      Expr::Any(operands), toolgate::cli::Floor{settings.floor.minor, settings.floor.patch}, true);
  const unsigned masks = before.uses_cfg() || after.uses_cfg() ? 8 : 1;
  const bool parens = before.selects() || after.selects();
  std::set<std::pair<Bits, Bits>> seen;
  for (const Version& v : versions) {
    const Bits b = before.bits(v);
    const Bits a = after.bits(v);
    if (!seen.insert({b, a}).second) continue;
    for (unsigned mask = 0; mask < masks; ++mask) {
      const std::string was = before.run(b, mask, parens);
      // The original does not build on these compilers: it names a gate
      // through an import that its own gates drop.
      ill_formed = ill_formed || before.ill_formed() || before.stray();
      if (before.unresolved() || before.ill_formed() || before.stray()) continue;
      // A gate the fixed text leaves unsure is read by neither the fix nor
      // this model, which then cannot say what its macro makes of it.
      if (after.unsure()) continue;
      const std::string is = after.run(a, mask, parens);
      CHECK(!after.stray(), "the fixed text has tokens among its items that make no item");
      if (was == is) continue;
      // Neither text builds on these compilers, and this model's tokens
      // after a macro's error (a `;` it ends a statement with) are moot.
      if (was.find(" <error>") != std::string::npos && is.find(" <error>") != std::string::npos) {
        continue;
      }
      char where[160];
      std::snprintf(where, sizeof where, "(1.%u.%u, channel %d, %04u-%02u-%02u; cfg mask %u)",
                    v.minor, v.patch, static_cast<int>(v.channel.kind), v.channel.date.year,
                    v.channel.date.month, v.channel.date.day, mask);
      fail("a different program on one compiler",
           std::string(where) + "\n--- the original's:\n" + was + "\n--- the fixed text's:\n" + is);
    }
  }
  return ill_formed;
}

bool decided(Finding::Verdict v) {
  return v == Finding::Verdict::Always || v == Finding::Verdict::Never ||
         v == Finding::Verdict::Simplify;
}

// What the first fix left must be all that the audit of its output decides.
void check_idempotent(std::string_view text, const FileFix& fix, const std::string& fixed,
                      const Settings& settings, bool edited) {
  // An import in an item that a gate drops (`#[before(1.2)] use
  // toolgate::*;`) still counts for the fix of the original, as scan.h
  // reads every `use` in the file, and no longer for that of the fixed text,
  // where gates that needed it are read anew. Such a file never built (its
  // gates name macros that no allowed compiler finds): its second fix may
  // differ.
  Source s{text, lexer::lex(text).tokens, {}};
  toolgate::cli::match_groups(s);
  std::vector<uint32_t> imports;
  for (const toolgate::cli::Import& i : toolgate::cli::find_uses(s, settings.crates).imports) {
    imports.push_back(s.tokens[i.keyword].start);
  }
  for (size_t k = 0; k + 1 < s.tokens.size(); ++k) {
    if (lexer::text_of(s.tokens[k], text) == "extern" &&
        lexer::text_of(s.tokens[k + 1], text) == "crate") {
      imports.push_back(s.tokens[k].start);
    }
  }
  for (const uint32_t at : imports) {
    for (const Edit& e : fix.edits) {
      if (e.verdict == "never" && e.replacement.empty() && e.begin <= at && at < e.end) return;
    }
  }
  if (edited) {
    const FileFix again = toolgate::cli::fix_text("src/lib.rs", fixed, settings);
    CHECK(!again.refused, "the fixed text refused", again.refused ? *again.refused : "");
    CHECK(again.edits.empty(), "a second fix edits again",
          "at byte " + std::to_string(again.edits.empty() ? 0 : again.edits[0].begin));
  }
  const toolgate::cli::FileAudit audit = toolgate::cli::audit_text("src/lib.rs", fixed, settings);
  for (const Finding& f : audit.findings) {
    if (!decided(f.verdict)) continue;
    // Back to the original's bytes, through the edits before it.
    int64_t shift = 0;
    std::optional<Bytes> inside;
    for (const Edit& e : fix.edits) {
      const int64_t b = e.begin + shift;
      const int64_t r = static_cast<int64_t>(e.replacement.size());
      if (f.at.begin < b) break;
      if (f.at.begin < b + r) {
        inside = Bytes{e.begin, e.end};
        break;
      }
      shift += r - (static_cast<int64_t>(e.end) - e.begin);
    }
    bool left = false;
    for (const toolgate::cli::Left& l : fix.left) {
      // Said of the gate, or of the whole attribute that holds it.
      const int64_t at = f.at.begin - shift;
      left = left || (inside ? inside->begin <= l.at.begin && l.at.begin <= inside->end
                             : l.at.begin == at || (l.at.begin <= at && at < l.at.end));
    }
    CHECK(left, "the fixed text has a decided gate that the fix neither fixed nor left",
          "at byte " + std::to_string(f.at.begin) + ": " + f.message);
  }
}

// The crate's files fixed as one: per file, what a single file must keep
// (refused only when unreadable, edits apart, bytes outside them, line ends,
// readable after); per package, that its second fix edits nothing, unless
// the crate never built (a gate dropped an import or `extern crate`).
void check_crate(const std::vector<std::string>& texts, const Settings& settings) {
  std::vector<toolgate::cli::FixFile> files;
  for (size_t k = 0; k < texts.size(); ++k) {
    files.push_back(toolgate::cli::FixFile{{kFileNames[k], kModules[k], texts[k]}});
  }
  const std::vector<FileFix> fixes = toolgate::cli::fix_crate(files, settings);
  std::vector<toolgate::cli::FixFile> again = files;
  std::vector<std::string> fixed(files.size());
  bool edited = false, never_built = false;
  for (size_t j = 0; j < files.size(); ++j) {
    const std::string_view text = files[j].text;
    scene = Scene{text, "", &settings};
    const FileFix& fix = fixes[j];
    const bool can_read = readable(text);
    if (fix.refused) {
      CHECK(!can_read, "a readable file refused", *fix.refused);
      CHECK(fix.edits.empty(), "edits of a refused file");
      fixed[j] = std::string(text);
    } else {
      CHECK(can_read, "an unreadable file fixed");
      fixed[j] = toolgate::cli::apply_edits(text, fix.edits);
      scene.fixed = fixed[j];
      check_edits(text, fix.edits, fixed[j]);
      if (!fix.edits.empty()) {
        CHECK(readable(fixed[j]), "the fixed text does not lex, or its delimiters do not balance");
      }
    }
    edited = edited || !fix.edits.empty();
    for (size_t at = 0; (at = text.find("use", at)) != std::string_view::npos; ++at) {
      for (const Edit& e : fix.edits) {
        never_built = never_built || (e.verdict == "never" && e.begin <= at && at < e.end);
      }
    }
    for (size_t at = 0; (at = text.find("extern", at)) != std::string_view::npos; ++at) {
      for (const Edit& e : fix.edits) {
        never_built = never_built || (e.verdict == "never" && e.begin <= at && at < e.end);
      }
    }
  }
  if (!edited || never_built) return;
  for (size_t j = 0; j < files.size(); ++j) again[j].text = fixed[j];
  const std::vector<FileFix> second = toolgate::cli::fix_crate(again, settings);
  for (size_t j = 0; j < files.size(); ++j) {
    scene = Scene{files[j].text, fixed[j], &settings};
    CHECK(second[j].edits.empty(), "a second fix of the crate edits again",
          std::string(files[j].rel) + " at byte " +
              std::to_string(second[j].edits.empty() ? 0 : second[j].edits[0].begin));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t how = data[0];
  const FloorChoice& floor = kFloors[how & 7];
  Settings settings{toolgate::cli::Floor{floor.minor, floor.patch}, floor.text, {"toolgate"}};
  if (how & 8) settings.crates.push_back("tg");
  std::vector<std::string> texts = Writer(data + 2, size - 2).files();
  for (std::string& text : texts) {
    text = with_line_ends(text, (how >> 5) & 3, data[1]);
    if (how & 0x80) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    if (how & 0x10) text.insert(0, "\xEF\xBB\xBF");
  }
  if (texts.size() > 1) {
    check_crate(texts, settings);
    return 0;
  }
  const std::string& text = texts[0];
  scene = Scene{text, "", &settings};

  const FileFix fix = toolgate::cli::fix_text("src/lib.rs", text, settings);
  const bool can_read = readable(text);
  if (fix.refused) {
    CHECK(!can_read, "a readable file refused", *fix.refused);
    CHECK(fix.edits.empty(), "edits of a refused file");
    return 0;
  }
  CHECK(can_read, "an unreadable file fixed");
  const std::string fixed = toolgate::cli::apply_edits(text, fix.edits);
  scene.fixed = fixed;
  check_edits(text, fix.edits, fixed);
  if (fix.edits.empty()) {
    check_idempotent(text, fix, fixed, settings, false);
    return 0;
  }
  CHECK(readable(fixed), "the fixed text does not lex, or its delimiters do not balance");
  // Of a file with an item begun and not made out, a second fix may make
  // out what the first could not.
  if (check_program(text, fixed, settings)) return 0;
  check_idempotent(text, fix, fixed, settings, true);
  return 0;
}
