// The matrix of `cargo toolgate`: the toolchains that stand for each class
// of compilers in range, their names as rustup takes them, and the cover,
// checked against brute force (the same size, every gate taken both ways).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decide/matrix.h"
#include "decide/toolchain.h"
#include "decide/versions.h"
#include "edit/manifest.h"
#include "lexer.h"
#include "out/report.h"
#include "read/crate.h"
#include "read/gate.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {
namespace {

// Selectors read as `cfg!` reads them, in one arena.
struct Selectors {
  explicit Selectors(const std::vector<std::string>& texts) : texts_(texts) {
    for (const std::string& text : texts_) {
      Source source{text, native::lexer::lex(text).tokens, {}};
      match_groups(source);
      const Reading r =
          read(arena_, Macro::Cfg,
               to_stream(arena_, source, 0, static_cast<uint32_t>(source.tokens.size())));
      EXPECT_TRUE(r.ok) << text;
      exprs.push_back(r.selector);
    }
  }
  std::vector<Expr> exprs;

 private:
  std::vector<std::string> texts_;
  Arena arena_;
};

const Newest kNewest = newest_stable(95, 0);  // beta 1.96, nightly 1.97

std::vector<Toolchain> candidates_for(const Selectors& s, Floor floor) {
  Starts starts;
  for (const Expr& e : s.exprs) collect_starts(e, starts);
  return candidates_of(starts, floor, kNewest);
}

std::vector<size_t> forced_for(const std::vector<Toolchain>& candidates) {
  std::vector<size_t> forced{0};  // the rust-version's class comes first
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (candidates[c].name == "stable") forced.push_back(c);
  }
  return forced;
}

std::vector<size_t> in_order(size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  return order;
}

// The size of the smallest cover, every subset holding `forced` tried.
size_t brute_force(const std::vector<Row>& rows, size_t count, const std::vector<size_t>& forced) {
  size_t best = count + 1;
  for (uint64_t set = 0; set < (uint64_t{1} << count); ++set) {
    std::vector<size_t> chosen;
    for (size_t c = 0; c < count; ++c) {
      if (set >> c & 1) chosen.push_back(c);
    }
    bool has_forced = true;
    for (size_t f : forced) has_forced = has_forced && (set >> f & 1);
    if (has_forced && chosen.size() < best && missed(rows, chosen).empty()) best = chosen.size();
  }
  return best;
}

std::string names(const std::vector<Toolchain>& candidates, const std::vector<size_t>& chosen) {
  std::string out;
  for (size_t c : chosen) out += (out.empty() ? "" : " ") + candidates[c].name;
  return out;
}

TEST(Matrix, FewestToolchainsAsBruteForceFinds) {
  const struct {
    Floor floor;
    std::vector<std::string> selectors;
    const char* want;  // the toolchains chosen
  } cases[] = {
      {{70, 0}, {"since(1.60)"}, "1.70 stable"},
      {{70, 0}, {"since(1.75)"}, "1.70 stable"},
      {{70, 0}, {"since(1.75)", "before(1.80)"}, "1.70 stable"},
      // 1.75 to 1.79 alone takes both gates the other way from the ends.
      {{70, 0}, {"all(since(1.75), before(1.80))"}, "1.70 1.75 stable"},
      {{70, 0}, {"beta", "nightly"}, "1.70 stable beta nightly"},
      {{70, 0}, {"any(beta, nightly)", "since(1.80)"}, "1.70 stable beta"},
      {{70, 0}, {"stable(1.72)", "stable(1.74)"}, "1.70 1.72 1.74 stable"},
      // A patch that matters is named; 1.72 alone installs 1.72.1.
      {{72, 0}, {"since(1.72.1)"}, "1.72.0 stable"},
      {{70, 0}, {"since(1.72.1)"}, "1.70 stable"},
      // A date that matters is a dated nightly; the undated one is today's.
      {{70, 0}, {"all(nightly, before(2024-01-01))"}, "1.70 stable nightly-2023-03-30"},
      {{70, 0}, {"nightly(2024-06-01)"}, "1.70 stable nightly-2024-06-01"},
      // Constant in range: only a dev build, an unreleased release, takes it.
      {{70, 0}, {"all(not(stable), not(beta), not(nightly))", "since(1.200)"}, "1.70 stable"},
      // The rust-version is tested apart even where stable reads the same.
      {{95, 0}, {"since(1.60)"}, "1.95 stable"},
  };
  for (const auto& c : cases) {
    const Selectors s(c.selectors);
    const std::vector<Toolchain> candidates = candidates_for(s, c.floor);
    std::vector<Row> rows;
    for (const Expr& e : s.exprs) rows.push_back(row_of(e, c.floor, candidates));
    const std::vector<size_t> forced = forced_for(candidates);
    const Cover got = cover(rows, candidates.size(), forced, in_order(candidates.size()));
    EXPECT_TRUE(got.minimal);
    EXPECT_TRUE(missed(rows, got.chosen).empty()) << c.selectors[0];
    ASSERT_LE(candidates.size(), 20u);
    EXPECT_EQ(got.chosen.size(), brute_force(rows, candidates.size(), forced)) << c.selectors[0];
    EXPECT_EQ(names(candidates, got.chosen), c.want) << c.selectors[0];
  }
}

// Arbitrary tables of holds and fails, out of range too: the cover is never
// larger than the smallest there is, and takes every gate both ways.
TEST(Matrix, CoverIsExactOnRandomTables) {
  std::mt19937 r(2526);
  for (int i = 0; i < 400; ++i) {
    const size_t count = 2 + r() % 11;
    std::vector<Row> rows(1 + r() % 9, Row(count));
    for (Row& row : rows) {
      for (int8_t& v : row) v = static_cast<int8_t>(r() % 7 == 0 ? -1 : static_cast<int>(r() % 2));
    }
    std::vector<size_t> forced{r() % count};
    std::vector<size_t> order = in_order(count);
    std::shuffle(order.begin(), order.end(), r);
    const Cover got = cover(rows, count, forced, order);
    EXPECT_TRUE(missed(rows, got.chosen).empty());
    EXPECT_EQ(got.chosen.size(), brute_force(rows, count, forced)) << i;
  }
}

TEST(Matrix, ToolchainsByRustupNames) {
  const struct {
    const char* name;
    const char* want;  // as version_text writes it, or the start of the error
  } cases[] = {
      {"stable", "1.95.0"},
      {"beta", "1.96.0-beta"},
      {"nightly", "1.97.0-nightly (2026-05-07)"},
      {"1.72", "1.72.1"},
      {"1.72.0", "1.72.0"},
      {"1.63", "1.63.0"},
      {"nightly-2024-01-05", "1.77.0-nightly (2024-01-05)"},
      {"beta-2024-01-05", "1.76.0-beta"},
      {"1.96", "`1.96` is not released: the newest stable known is 1.95"},
      {"1.72.2", "`1.72.2` is not released"},
      {"nightly-2027-01-01", "`nightly-2027-01-01` is dated after the newest nightly"},
      {"nightly-2024-02-30", "`nightly-2024-02-30` is no toolchain name"},
      {"1.x", "`1.x` is no toolchain name"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Toolchain> t = toolchain_named(c.name, kNewest, &error);
    const std::string got = t ? version_text(t->version) : error;
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.name;
  }
  // The newest, from what a compiler of each channel says.
  EXPECT_EQ(newest_after(Version{Channel::Beta(), 96, 0}).minor, 95);
  const Newest n = later(newest_after(Version{Channel::Stable(), 95, 1}),
                         newest_after(Version{Channel::Nightly(Date{2026, 5, 20}), 97, 0}));
  EXPECT_EQ(n.minor, 95);
  EXPECT_EQ(n.patch, 1);
  EXPECT_EQ(date_text(n.nightly), "2026-05-20");
}

// What `--given` asks: which gates a CI's own toolchains miss.
TEST(Matrix, GivenToolchainsMissGates) {
  const Selectors s({"since(1.80)", "nightly", "since(1.60)"});
  const struct {
    std::vector<std::string> given;
    std::vector<size_t> missed;
  } cases[] = {
      {{"1.70", "stable", "nightly"}, {}},
      {{"1.70", "stable"}, {1}},
      {{"1.85", "stable", "nightly"}, {0}},
      {{"stable"}, {0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<Toolchain> given;
    std::string error;
    for (const std::string& name : c.given)
      given.push_back(*toolchain_named(name, kNewest, &error));
    const std::vector<Toolchain> candidates = candidates_for(s, Floor{70, 0});
    std::vector<Row> rows, on_given;
    for (const Expr& e : s.exprs) {
      rows.push_back(row_of(e, Floor{70, 0}, candidates));
      on_given.push_back(row_of(e, Floor{70, 0}, given));
    }
    // A gate that no toolchain in range takes both ways is never missed.
    const std::vector<size_t> got = missed_by(rows, on_given);
    EXPECT_EQ(got, c.missed) << c.given[0];
  }
}

// The gates of a file are those its crate's names make toolgate's: one file
// as several crates read it keeps what they all read alike, and names the
// rest; a gate whose name the tool cannot be sure of is named too.
TEST(Matrix, GatesAsTheCratesReadThem) {
  const std::string text =
      "use super::*;\n#[since(1.60)]\nfn f() {}\n#[before(1.60)]\nfn g() {}\n"
      "#[newer(1.70)]\nfn h() {}\n";
  const std::vector<CrateText> one{
      {"lib.rs", "crate", "use toolgate::{before, since, since as newer};\nmod m;\n"},
      {"m.rs", "crate::m", text}};
  const std::vector<CrateText> two{
      {"main.rs", "crate", "use other::before;\nuse toolgate::{since, before as newer};\nmod m;\n"},
      {"m.rs", "crate::m", text}};
  const std::vector<std::string> crates{"toolgate"};
  auto lines_of = [&](const FileGates& g) {
    const Lines lines(text);
    std::string out;
    for (const MatrixGate& m : g.gates) {
      out += std::to_string(lines.place(m.at.begin).line) + ":" + m.selector + " ";
    }
    for (const GateNote& n : g.notes)
      out += std::to_string(lines.place(n.at.begin).line) + ":note ";
    return out;
  };
  FileGates a = std::move(gates_crate(one, crates)[1]);
  FileGates b = std::move(gates_crate(two, crates)[1]);
  EXPECT_EQ(lines_of(a), "2:since(1.60) 4:before(1.60) 6:since(1.70) ");
  EXPECT_EQ(lines_of(b), "2:since(1.60) 6:before(1.70) ");
  // By itself, `use super::*` could bring toolgate's names, so those are
  // unsure; nothing says a renamed one is toolgate's.
  EXPECT_EQ(lines_of(gates_alone(text, "crate::m", Settings{{}, "", crates})), "2:note 4:note ");
  const FileGates both = agreed_gates({a, b}, "`lib.rs`, `main.rs`");
  EXPECT_EQ(lines_of(both), "2:since(1.60) 4:note 6:note ");
  EXPECT_EQ(both.notes[0].why,
            "the crates that compile this file (`lib.rs`, `main.rs`) do not read this gate alike");
  EXPECT_EQ(lines_of(agreed_gates({a, a}, "")), lines_of(a));

  const std::string unsure =
      "use other::*;\n#[nightly]\nfn f() {}\n#[toolgate::since(1.80)]\nfn g() {}\n";
  const FileGates u = gates_alone(unsure, "crate", Settings{{}, "", crates});
  EXPECT_TRUE(u.gates.empty());
  ASSERT_EQ(u.notes.size(), 2u);
  EXPECT_EQ(u.notes[0].why, "its name may come from a glob import of what the tool does not read");
}

TEST(Manifest, RustVersionWhereItIsSet) {
  const struct {
    const char* text;
    bool workspace;
    const char* want;  // `set TEXT`, `inherited` or `missing`
  } cases[] = {
      {"[package]\nname = \"a\"\nrust-version = \"1.63\"\n", false, "set 1.63"},
      {"[package]\nrust-version = '1.63.1' # oldest\n", false, "set 1.63.1"},
      {"[package]\n\"rust-version\" = \"1.63\"\n", false, "set 1.63"},
      {"package.rust-version = \"1.63\"\n", false, "set 1.63"},
      {"[package]\nrust-version.workspace = true\n", false, "inherited"},
      {"[package]\nrust-version = { workspace = true }\n", false, "inherited"},
      {"[workspace.package]\nrust-version = \"1.70\"\n[package]\nrust-version.workspace = true\n",
       true, "set 1.70"},
      // What looks like a table or a key inside a string or an array is not.
      {"[package]\ndescription = \"\"\"\n[workspace.package]\nrust-version = \"9\"\n\"\"\"\n"
       "rust-version = \"1.63\"\n",
       true, "missing"},
      {"[package]\nkeywords = [\n  \"rust-version = 1\",\n]\nrust-version = \"1.63\"\n", false,
       "set 1.63"},
      {"[dependencies]\nrust-version = \"1.63\"\n", false, "missing"},
      {"[[bin]]\nrust-version = \"1.63\"\n", false, "missing"},
      {"[package]\r\nrust-version = \"1.63\"\r\n", false, "set 1.63"},
  };
  for (const auto& c : cases) {
    const VersionAt at = rust_version_in(c.text, c.workspace);
    const std::string got =
        at.kind == VersionAt::Kind::Set
            ? "set " + std::string(c.text).substr(at.value.begin, at.value.end - at.value.begin)
        : at.kind == VersionAt::Kind::Inherited ? "inherited"
                                                : "missing";
    EXPECT_EQ(got, c.want) << c.text;
  }
  const std::string clippy = "# lints\nmsrv = \"1.63.0\"\n[disallowed]\nmsrv = \"2\"\n";
  const VersionAt msrv = msrv_in(clippy);
  ASSERT_EQ(msrv.kind, VersionAt::Kind::Set);
  EXPECT_EQ(apply_edits(clippy, {raise_to(msrv, "1.70", "msrv")}),
            "# lints\nmsrv = \"1.70\"\n[disallowed]\nmsrv = \"2\"\n");
}

}  // namespace
}  // namespace cli
}  // namespace toolgate
