/*
 * Turns the macro uses of a source file into gates, each an expression over compiler versions, and
 * picks few toolchains that take every varying gate both ways. gates_from does the reading for a
 * file on its own and for the files of a crate, and agreed_gates merges several readings of one
 * file into the gates they share. row_of then evaluates a gate on each candidate, and the
 * resulting rows are all that cover, missed and missed_by look at. Row entries, chosen indices and
 * `order` all number the same candidate list, so it must stay the same between these calls.
 */
#include "decide/matrix.h"

#include <algorithm>

#include "decide/audit.h"
#include "decide/versions.h"
#include "read/arms.h"
#include "read/crate.h"
#include "read/scan.h"
#include "read/source.h"

namespace toolgate {
namespace cli {

namespace {

// The arm's tokens are the half-open range from `first` to `arrow`, so the text ends with the
// token before the arrow. An empty range reads as a wildcard.
std::string arm_text(const Source& s, const ArmAt& arm) {
  if (arm.wildcard || arm.arrow <= arm.first) return "_";
  const uint32_t begin = s.tokens[arm.first].start;
  return std::string(s.text.substr(begin, s.tokens[arm.arrow - 1].end() - begin));
}

// Arm k is taken where all(not(a_0), …, not(a_k-1), a_k) holds.
void add_arms(Arena& arena, const Source& source, const Use& use, FileGates& out) {
  const SelectReading r = read_select(arena, source, use);
  if (!r.ok || arena.failed()) {
    ++out.malformed;
    return;
  }
  // Holds the negation of each arm seen so far, so the third arm becomes all(not(a0), not(a1),
  // a2). The arm's own negation is added only after its operands are built.
  Vec<Expr> none_before{};
  for (const ArmAt& arm : r.arms) {
    Vec<Expr> operands{};
    for (const Expr& e : none_before) operands.push(arena, e);
    operands.push(arena, arm.selector);
    none_before.push(arena, Expr::Not(arena, arm.selector));
    if (arena.failed()) {
      ++out.malformed;
      return;
    }
    const Bytes at{source.tokens[arm.first].start, arm.arrow > arm.first
                                                       ? source.tokens[arm.arrow - 1].end()
                                                       : source.tokens[arm.first].end()};
    out.gates.push_back(
        MatrixGate{at, Macro::Select, one_line(arm_text(source, arm)), Expr::All(operands)});
  }
}

}  // namespace

const char* const kLeftOutOfMatrix =
    ": left out of the matrix, and for `--given` neither taken nor missed";

FileGates gates_from(const Source& source, const Uses& uses) {
  FileGates out;
  // The gates' expressions live in this arena, so it is shared and travels with them in the
  // result.
  out.arena = std::make_shared<Arena>();
  out.lexed = true;
  out.unresolved = uses.unresolved;
  Arena& arena = *out.arena;
  for (const Use& use : uses.uses) {
    if (use.macro == Macro::Select) {
      add_arms(arena, source, use, out);
      continue;
    }
    const proc_macro::TokenStream args = to_stream(arena, source, use.args_first, use.args_last);
    const Reading reading = read(arena, use.macro, args);
    if (!reading.ok || arena.failed()) {
      ++out.malformed;
      continue;
    }
    out.gates.push_back(MatrixGate{use.call_site, use.macro, one_line(selector_text(source, use)),
                                   reading.selector});
  }
  for (const Unsure& u : uses.unsure) out.notes.push_back(GateNote{u.at, u.why});
  return out;
}

FileGates gates_alone(std::string_view text, const std::string& module, const Settings& settings) {
  FileGates out;
  read_alone(text, module, settings.crates, [&](Parsed& parsed, Alone& alone) {
    // This assignment replaces the whole result, so it has to come before leaning and preludes are
    // filled in. Those two are kept even for a file that did not lex.
    if (parsed.lexed) out = gates_from(parsed.source, alone.uses);
    out.leaning = std::move(alone.leaning);
    out.preludes = std::move(alone.preludes);
  });
  return out;
}

std::vector<FileGates> gates_crate(const std::vector<CrateText>& files,
                                   const std::vector<std::string>& crates) {
  // Sized up front so that each callback fills the slot of its own file. A file that did not lex
  // keeps an empty entry with `lexed` false.
  std::vector<FileGates> out(files.size());
  read_crate(files, crates, [&](size_t k, Parsed& parsed, const Uses& uses) {
    if (parsed.lexed) out[k] = gates_from(parsed.source, uses);
  });
  return out;
}

namespace {

// Position, macro and written text decide; `holds` is not compared, as each reading has its own
// expression.
bool same_gate(const MatrixGate& a, const MatrixGate& b) {
  return a.at == b.at && a.macro == b.macro && a.selector == b.selector;
}

bool has_gate(const FileGates& view, const MatrixGate& g) {
  return std::any_of(view.gates.begin(), view.gates.end(),
                     [&](const MatrixGate& h) { return same_gate(g, h); });
}

}  // namespace

FileGates agreed_gates(std::vector<FileGates> views, const std::string& crates) {
  if (views.empty()) return FileGates{};
  FileGates out;
  // Gates are copied from the first view only, so its arena is the one that must stay alive with
  // them.
  out.arena = views[0].arena;
  out.lexed = views[0].lexed;
  std::vector<GateNote> notes;
  // The first note at a position wins. The notes on views that differ are made before the views'
  // own notes are added, and so take precedence.
  auto note = [&](Bytes at, const std::string& why) {
    for (const GateNote& n : notes) {
      if (n.at == at) return;
    }
    notes.push_back(GateNote{at, why});
  };
  for (size_t v = 0; v < views.size(); ++v) {
    // The views read the same file, so a sum would count one bad use once per view; the largest
    // count is taken instead.
    out.malformed = std::max(out.malformed, views[v].malformed);
    out.unresolved = std::max(out.unresolved, views[v].unresolved);
    for (const MatrixGate& g : views[v].gates) {
      bool everywhere = true;
      for (size_t w = 0; w < views.size() && everywhere; ++w) {
        everywhere = w == v || has_gate(views[w], g);
      }
      if (!everywhere) {
        note(g.at, apart(crates));
      } else if (v == 0) {
        out.gates.push_back(g);
      }
    }
  }
  // A gate unsure in every view is named for why; one unsure in some, above.
  for (const FileGates& view : views) {
    for (const GateNote& n : view.notes) note(n.at, n.why);
  }
  std::sort(notes.begin(), notes.end(),
            [](const GateNote& a, const GateNote& b) { return a.at.begin < b.at.begin; });
  out.notes = std::move(notes);
  return out;
}

Row row_of(const Expr& holds, Floor floor, const std::vector<Toolchain>& candidates) {
  Row row(candidates.size());
  const uint32_t low = release_key(floor.minor, floor.patch);
  for (size_t c = 0; c < candidates.size(); ++c) {
    const Version& v = candidates[c].version;
    // The floor is tested on minor and patch alone, before the expression is evaluated. With a
    // floor of 1.70.0 and a gate that holds from 1.75, candidates 1.69, 1.70 and 1.80 give -1, 0,
    // 1.
    row[c] = release_key(v.minor, v.patch) < low ? -1 : holds.eval(v) ? 1 : 0;
  }
  return row;
}

bool varies(const Row& row) {
  bool some[2] = {false, false};
  for (int8_t v : row) {
    // The value doubles as the index, so -1 must be skipped first. A row of -1, 1, 1 does not
    // vary.
    if (v >= 0) some[v] = true;
  }
  return some[0] && some[1];
}

namespace {

using Bits = std::vector<uint64_t>;

bool has(const Bits& b, size_t i) { return b[i / 64] >> (i % 64) & 1; }
void set(Bits& b, size_t i) { b[i / 64] |= uint64_t{1} << (i % 64); }
size_t count_of(const Bits& b) {
  size_t n = 0;
  for (uint64_t w : b) n += static_cast<size_t>(__builtin_popcountll(w));
  return n;
}
bool subset(const Bits& a, const Bits& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] & ~b[i]) return false;
  }
  return true;
}
bool disjoint(const Bits& a, const Bits& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] & b[i]) return false;
  }
  return true;
}

// Far more than any package's instance takes (a few hundred), and few
// enough to answer within a second on one that would not.
constexpr size_t kMaxSteps = 2000000;

// `best` must start as a complete cover, since run only ever replaces it with a smaller one.
// `order` is a reference and has to outlive the search.
struct Search {
  std::vector<Bits> demands;  // the candidates that meet each, fewest first
  const std::vector<size_t>& order;
  std::vector<size_t> best;
  size_t steps = 0;

  // Demands pairwise disjoint, each needing a candidate of its own.
  size_t bound(const std::vector<size_t>& open) const {
    // Takes demands greedily and skips one that overlaps those already taken. For {0}, {1,2} and
    // {2,3} it returns 2, which may be below the true need but never above it.
    Bits used(demands.empty() ? 0 : demands[0].size(), 0);
    size_t n = 0;
    for (size_t d : open) {
      if (!disjoint(demands[d], used)) continue;
      ++n;
      for (size_t i = 0; i < used.size(); ++i) used[i] |= demands[d][i];
    }
    return n;
  }

  void run(std::vector<size_t>& chosen, const std::vector<size_t>& open) {
    if (open.empty()) {
      // Strictly fewer, so of two covers of one size the earlier stays.
      if (chosen.size() < best.size()) best = chosen;
      return;
    }
    if (++steps > kMaxSteps) return;
    // With two chosen, a bound of 2 and a best of 4, this branch could at most tie, so it is cut.
    if (chosen.size() + bound(open) >= best.size()) return;
    // `open` keeps the order of `demands`, so its first entry has the fewest candidates and gives
    // the fewest branches.
    const Bits& first = demands[open[0]];
    for (size_t c : order) {
      if (!has(first, c)) continue;
      std::vector<size_t> rest;
      for (size_t d : open) {
        if (!has(demands[d], c)) rest.push_back(d);
      }
      chosen.push_back(c);
      run(chosen, rest);
      chosen.pop_back();
    }
  }
};

}  // namespace

Cover cover(const std::vector<Row>& rows, size_t count, const std::vector<size_t>& forced,
            const std::vector<size_t>& order) {
  // Rounds up to whole 64-bit words: 64 candidates take one, 65 take two.
  const size_t words = (count + 63) / 64;
  std::vector<Bits> demands;
  for (const Row& row : rows) {
    if (!varies(row)) continue;
    // A row of -1, 0, 1, 1 gives the demands {2,3} for holding and {1} for failing.
    for (int8_t value : {int8_t{1}, int8_t{0}}) {
      Bits b(words, 0);
      bool met = false;
      for (size_t c = 0; c < count; ++c) {
        if (row[c] != value) continue;
        set(b, c);
        // A demand that a forced candidate already meets is dropped, so the search counts only
        // what must be added.
        met = met || std::find(forced.begin(), forced.end(), c) != forced.end();
      }
      if (!met) demands.push_back(std::move(b));
    }
  }
  // Fewest candidates first; a demand that holds another is met with it.
  std::sort(demands.begin(), demands.end(), [](const Bits& a, const Bits& b) {
    // The tie-break on the bits puts equal demands side by side, which unique needs to remove
    // them.
    const size_t x = count_of(a), y = count_of(b);
    return x != y ? x < y : a < b;
  });
  demands.erase(std::unique(demands.begin(), demands.end()), demands.end());
  std::vector<Bits> kept;
  for (const Bits& d : demands) {
    bool implied = false;
    // Sorted by size, a subset comes before the demands that contain it: once {1} is kept, {1,3}
    // is dropped.
    for (const Bits& k : kept) implied = implied || subset(k, d);
    if (!implied) kept.push_back(d);
  }

  // A first cover, greedily: the candidate that meets the most, then again.
  std::vector<size_t> greedy;
  std::vector<size_t> open(kept.size());
  for (size_t i = 0; i < open.size(); ++i) open[i] = i;
  while (!open.empty()) {
    size_t pick = order.front(), most = 0;
    for (size_t c : order) {
      size_t n = 0;
      for (size_t d : open) n += has(kept[d], c);
      // Only a strictly higher count replaces the pick, so ties go to the candidate earlier in
      // `order`.
      if (n > most) pick = c, most = n;
    }
    if (most == 0) break;  // no demand is without a candidate that meets it
    greedy.push_back(pick);
    std::vector<size_t> rest;
    for (size_t d : open) {
      if (!has(kept[d], pick)) rest.push_back(d);
    }
    open = std::move(rest);
  }

  // The greedy cover gives the search a size to beat from its first step, and is the answer if
  // nothing smaller turns up.
  Search search{kept, order, greedy, 0};
  std::vector<size_t> chosen;
  std::vector<size_t> all(kept.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  search.run(chosen, all);

  Cover out;
  out.minimal = search.steps <= kMaxSteps;
  out.chosen = forced;
  out.chosen.insert(out.chosen.end(), search.best.begin(), search.best.end());
  std::sort(out.chosen.begin(), out.chosen.end());
  // Removes an index that `forced` lists more than once; the sort before it makes repeats
  // adjacent.
  out.chosen.erase(std::unique(out.chosen.begin(), out.chosen.end()), out.chosen.end());
  return out;
}

std::vector<size_t> missed(const std::vector<Row>& rows, const std::vector<size_t>& chosen) {
  std::vector<size_t> out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!varies(rows[r])) continue;
    bool some[2] = {false, false};
    for (size_t c : chosen) {
      if (rows[r][c] >= 0) some[rows[r][c]] = true;
    }
    if (!some[0] || !some[1]) out.push_back(r);
  }
  return out;
}

// Row r of `given` must belong to the same gate as row r of `rows`, though the two may differ in
// length.
std::vector<size_t> missed_by(const std::vector<Row>& rows, const std::vector<Row>& given) {
  std::vector<size_t> out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (varies(rows[r]) && !varies(given[r])) out.push_back(r);
  }
  return out;
}

std::string taken_otherwise(const Expr& holds, Floor floor, const Newest& newest, bool value) {
  const uint16_t n = newest.minor;
  const uint32_t stable_key = release_key(n, latest_patch(n, newest));
  const int64_t last_day =
      days_from_civil(newest.nightly.year, newest.nightly.month, newest.nightly.day);
  std::vector<std::string> why;
  for (const Version& v : representatives(holds, floor, true)) {
    // `value` is what the gate gives on the candidates, so only representatives that evaluate to
    // the opposite supply a reason.
    if (holds.eval(v) == value) continue;
    const uint32_t key = release_key(v.minor, v.patch);
    std::string what;
    switch (v.channel.kind) {
      case Channel::Kind::Dev:
        what = "a `-dev` build";
        break;
      case Channel::Kind::Stable:
        what = key > stable_key ? "a release after " + release_text(n, latest_patch(n, newest))
                                : "a point release that was not released";
        break;
      case Channel::Kind::Beta:
        // With 1.95 as the newest stable, the current beta is 1.96: a 1.97 beta is later, and
        // anything up to 1.96 falls to the other wording.
        what = v.minor > n + 1 ? "a beta after " + release_text(uint16_t(n + 1), 0)
                               : "a beta older than today's";
        break;
      case Channel::Kind::Nightly: {
        const Date d = v.channel.date;
        what = days_from_civil(d.year, d.month, d.day) > last_day
                   ? "a nightly after " + date_text(newest.nightly)
                   : "a nightly whose date and number the release schedule does not pair";
        break;
      }
    }
    if (std::find(why.begin(), why.end(), what) == why.end()) why.push_back(what);
  }
  std::string out;
  for (size_t i = 0; i < why.size(); ++i) {
    // Three reasons join as "a, b or c", two as "a or b", and none leaves the string empty.
    out += (i == 0 ? "" : i + 1 == why.size() ? " or " : ", ") + why[i];
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
