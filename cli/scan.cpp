/*
 * Finds the attributes and `cfg!` calls in one lexed file that name the crate's macros, and pairs
 * the file's delimiters. `match_groups` has to run first, because the scanner steps over groups
 * through `source.partner`. The scanner collects the names that `use` and `extern crate` bring in,
 * and only then resolves the path of each attribute or `path!` call against them. What resolves is
 * recorded as byte and token ranges, unless its arguments hold a `$`, in which case it is only
 * counted.
 */
#include "scan.h"

#include <map>
#include <set>

namespace toolgate {
namespace cli {

using native::lexer::Kind;
using native::lexer::Token;

namespace {

// Deeper than this, `use {…}` trees and `cfg_attr` nests are not followed:
// no real code comes near, and no input can run the scanner out of stack.
constexpr int kMaxNesting = 32;

// Keeps references into the source, which must outlive it. The `is_` helpers take an index past
// the last token and answer false, so callers can look ahead freely; `text` and `word` need a
// valid index.
class Scanner {
 public:
  Scanner(const Source& source, const std::vector<std::string>& crates)
      : s_(source), t_(source.tokens), n_(static_cast<uint32_t>(source.tokens.size())) {
    for (const std::string& c : crates) roots_.insert(c);
  }

  Uses run() {
    // Twice, so that `use tg::since;` counts wherever `use toolgate as tg;`
    // stands in the file.
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < n_; ++i) {
        if (is_word(i, "use")) use_tree(i + 1, n_, {}, 0);
        if (is_word(i, "extern") && is_word(i + 1, "crate")) extern_crate(i + 2);
      }
    }
    // Runs after both passes above, since `resolve` reads the names they gathered. Every token is
    // tried, so a `cfg!` nested in another macro's arguments is found too.
    for (uint32_t i = 0; i < n_; ++i) {
      if (t_[i].is_punct('#')) {
        attribute_at(i);
      } else if (is_ident(i) || is_colon2(i)) {
        bang_at(i);
      }
    }
    // Moves the result out, so `run` is good for one call.
    return std::move(out_);
  }

 private:
  std::string_view text(uint32_t i) const { return native::lexer::text_of(t_[i], s_.text); }
  bool is_ident(uint32_t i) const {
    return i < n_ && (t_[i].kind == Kind::Ident || t_[i].kind == Kind::RawIdent);
  }
  // An identifier's name, `r#` dropped: `r#since` names the macro `since`.
  std::string_view word(uint32_t i) const {
    std::string_view w = text(i);
    return t_[i].kind == Kind::RawIdent ? w.substr(2) : w;
  }
  bool is_word(uint32_t i, std::string_view w) const {
    return i < n_ && t_[i].kind == Kind::Ident && text(i) == w;
  }
  bool is_punct(uint32_t i, char c) const { return i < n_ && t_[i].is_punct(c); }
  bool is_open(uint32_t i, char c) const {
    return i < n_ && t_[i].kind == Kind::Open && (c == 0 || t_[i].ch == c);
  }
  bool is_colon2(uint32_t i) const {
    // The two colons must touch: `a: :b` is not a path.
    return is_punct(i, ':') && is_punct(i + 1, ':') && t_[i + 1].start == t_[i].end();
  }
  // One past the close delimiter of the group opened at `i`.
  uint32_t after_group(uint32_t i) const {
    const uint32_t close = s_.partner[i];
    // An unclosed group has a partner at or past `n_`; it is taken to run to the end of the file.
    return close >= n_ ? n_ : close + 1;
  }
  uint32_t end_byte(uint32_t last_token) const {
    return last_token < n_ ? t_[last_token].end() : static_cast<uint32_t>(s_.text.size());
  }

  struct Path {
    bool leading = false;  // `::toolgate::…`
    std::vector<std::string_view> segments;
    uint32_t next = 0;  // the first token after it
  };

  // Reads a path from `i` without passing `end`. For `tg::since(…)` starting at token 0, the
  // colons are tokens 1 and 2, so the segments are `tg` and `since` and `next` is 4, the
  // parenthesis. A trailing `::` with no name after it is left unread, and no name at all gives
  // empty `segments`.
  Path path_at(uint32_t i, uint32_t end) const {
    Path p;
    if (is_colon2(i)) {
      p.leading = true;
      i += 2;
    }
    if (i >= end || !is_ident(i)) {
      p.next = i;
      return p;
    }
    p.segments.push_back(word(i++));
    while (i + 2 < end && is_colon2(i) && is_ident(i + 2)) {
      p.segments.push_back(word(i + 2));
      i += 3;
    }
    p.next = i;
    return p;
  }

  std::optional<Macro> resolve(const Path& p) const {
    // A bare name counts only through an import; `::since` would name a crate, so a leading `::`
    // rules it out.
    if (p.segments.size() == 1 && !p.leading) {
      const auto it = imports_.find(std::string(p.segments[0]));
      if (it != imports_.end()) return it->second;
      if (glob_) {
        const std::optional<Macro> m = macro_named(p.segments[0]);
        if (m && *m != Macro::Cfg) return m;
      }
      return std::nullopt;
    }
    if (p.segments.size() == 2 && roots_.count(std::string(p.segments[0]))) {
      return macro_named(p.segments[1]);
    }
    return std::nullopt;
  }

  // `use` trees, with `prefix` the path of the enclosing braces.
  uint32_t use_tree(uint32_t i, uint32_t end, std::vector<std::string_view> prefix, int depth) {
    // Returning `end` makes the caller treat the rest of this range as consumed. `prefix` is
    // passed by value so that the branches of one brace group do not see each other's segments.
    if (depth > kMaxNesting) return end;
    if (is_colon2(i)) i += 2;
    while (i < end && is_ident(i) && !is_word(i, "as")) {
      prefix.push_back(word(i++));
      if (!is_colon2(i)) break;
      i += 2;
    }
    if (is_punct(i, '*')) {
      if (prefix.size() == 1 && roots_.count(std::string(prefix[0]))) glob_ = true;
      return i + 1;
    }
    if (is_open(i, '{')) {
      // The names inside `{…}` each continue the same prefix: `toolgate::{since, before as until}`
      // records `toolgate::since` under `since` and `toolgate::before` under `until`. After each
      // branch, the loop skips to the next comma, stepping over whole groups so that their inner
      // commas do not count.
      const uint32_t close = std::min(s_.partner[i], end);
      uint32_t j = i + 1;
      while (j < close) {
        j = use_tree(j, close, prefix, depth + 1);
        while (j < close && !is_punct(j, ',')) j = is_open(j, 0) ? after_group(j) : j + 1;
        ++j;
      }
      return after_group(i);
    }
    if (prefix.empty()) return i;
    std::string_view alias = prefix.back();
    if (is_word(i, "as") && is_ident(i + 1)) {
      alias = word(i + 1);
      i += 2;
    }
    record(prefix, alias);
    return i;
  }

  // `path` is never empty here. Its first segment must already be a known root, which is why a
  // rename further down the file takes effect only on the second pass.
  void record(const std::vector<std::string_view>& path, std::string_view alias) {
    if (alias == "_" || !roots_.count(std::string(path[0]))) return;
    if (path.size() == 1) {
      roots_.insert(std::string(alias));
    } else if (path.size() == 2 && path[1] == "self") {
      // `toolgate::{self}` arrives with the alias `self` and stands for the crate's own name;
      // `{self as tg}` arrives with `tg`.
      roots_.insert(std::string(alias == "self" ? path[0] : alias));
    } else if (path.size() == 2) {
      if (const std::optional<Macro> m = macro_named(path[1])) imports_[std::string(alias)] = *m;
    }
  }

  void extern_crate(uint32_t i) {
    if (!is_ident(i) || !roots_.count(std::string(word(i)))) return;
    if (is_word(i + 1, "as") && is_ident(i + 2)) roots_.insert(std::string(word(i + 2)));
  }

  // `#[…]` or `#![…]` at `i`.
  void attribute_at(uint32_t i) {
    uint32_t j = i + 1;
    if (is_punct(j, '!')) ++j;
    if (!is_open(j, '[')) return;
    const uint32_t close = s_.partner[j];
    const uint32_t end = std::min(close, n_);
    // The call site runs from `#` to the closing bracket, while the path is looked for only
    // between the brackets.
    meta(j + 1, end, Bytes{t_[i].start, end_byte(close)}, 0);
  }

  // One attribute, `path`, `path(…)` (any delimiter), within [i, end); the
  // call site is `call` for the outermost one, else the meta itself.
  void meta(uint32_t i, uint32_t end, std::optional<Bytes> call, int depth) {
    const Path p = path_at(i, end);
    if (p.segments.empty()) return;
    uint32_t group = kNoPartner;
    if (p.next < end) {
      // The group has to be the last thing in the range, so anything after it rules the attribute
      // out.
      if (!is_open(p.next, 0) || after_group(p.next) != end) return;  // `= value` and the like
      group = p.next;
    }
    const Bytes site = call ? *call : Bytes{t_[i].start, end_byte(end - 1)};
    const std::optional<Macro> m = resolve(p);
    // `Cfg` is left to `bang_at`: as an attribute, `cfg` is not one of the uses sought.
    if (m && *m != Macro::Cfg) {
      add(*m, site, group);
      return;
    }
    if (p.segments.size() == 1 && p.segments[0] == "cfg_attr" && !p.leading &&
        group != kNoPartner && depth < kMaxNesting) {
      // `cfg_attr(predicate, attr, attr, …)`: each attribute after the first comma.
      const uint32_t close = std::min(s_.partner[group], n_);
      // In `cfg_attr(all(a, b), since(x), inline)` the first piece, `all(a, b)`, is the predicate
      // and is skipped; `since(x)` and `inline` each go back through `meta`. Groups are stepped
      // over whole, so the comma between `a` and `b` splits nothing.
      uint32_t j = group + 1;
      bool predicate = true;
      while (j < close) {
        uint32_t k = j;
        while (k < close && !is_punct(k, ','))
          k = is_open(k, 0) ? std::min(after_group(k), close) : k + 1;
        // A trailing or doubled comma leaves an empty piece with `k == j`, which has no last token
        // to take a call site from.
        if (!predicate && k > j) meta(j, k, std::nullopt, depth + 1);
        predicate = false;
        j = k + 1;
      }
    }
  }

  // `path ! (…)` at `i`, for `cfg!`.
  void bang_at(uint32_t i) {
    // Only where a path starts: not in the middle of `a::toolgate::cfg`,
    // `<T>::toolgate::cfg` or `$crate::toolgate::cfg`.
    if (i >= 2 && is_colon2(i - 2)) return;
    if (i >= 1 && is_colon2(i) && (is_ident(i - 1) || is_punct(i - 1, '>'))) return;
    if (i >= 1 && is_punct(i - 1, '$')) return;
    const Path p = path_at(i, n_);
    // Requiring a delimiter after `!` keeps `a != b` and the like out.
    if (p.segments.empty() || !is_punct(p.next, '!') || !is_open(p.next + 1, 0)) return;
    const std::optional<Macro> m = resolve(p);
    if (!m || *m != Macro::Cfg) return;
    const uint32_t group = p.next + 1;
    add(Macro::Cfg, Bytes{t_[i].start, end_byte(s_.partner[group])}, group);
  }

  void add(Macro macro, Bytes site, uint32_t group) {
    Use use{macro, site, 0, 0, group};
    if (group != kNoPartner) {
      use.args_first = group + 1;
      use.args_last = std::min(s_.partner[group], n_);
    }
    // Without a group both bounds are 0, so the loop does not run and the use is recorded with
    // empty arguments. One `$` at any depth makes the whole use unresolved.
    for (uint32_t k = use.args_first; k < use.args_last; ++k) {
      if (t_[k].is_punct('$')) {
        ++out_.unresolved;
        return;
      }
    }
    out_.uses.push_back(use);
  }

  const Source& s_;
  const std::vector<Token>& t_;
  const uint32_t n_;
  // Names that stand for the crate: the given ones, plus each rename found in the file.
  std::set<std::string> roots_;
  // Bare names, after any `as`, and the macro each one stands for.
  std::map<std::string, Macro> imports_;
  bool glob_ = false;
  Uses out_;
};

std::string shown(char c) { return std::string("`") + c + "`"; }

// `open` must be an opening delimiter; whatever is neither `(` nor `[` is taken as `{`.
char closer_of(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

}  // namespace

std::vector<DelimiterError> match_groups(Source& source) {
  const std::vector<Token>& t = source.tokens;
  const uint32_t n = static_cast<uint32_t>(t.size());
  // Tokens that are not delimiters, and closes that match nothing, keep `kNoPartner`.
  source.partner.assign(n, kNoPartner);
  std::vector<DelimiterError> errors;
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < n; ++i) {
    if (t[i].kind == Kind::Open) {
      open.push_back(i);
      continue;
    }
    if (t[i].kind != Kind::Close) continue;
    if (!open.empty() && closer_of(t[open.back()].ch) == t[i].ch) {
      source.partner[open.back()] = i;
      source.partner[i] = open.back();
      open.pop_back();
      continue;
    }
    // Like rustc: a close that does not match the last open is mismatched,
    // and ends every group opened since the one it matches, if any; with
    // nothing open, it is simply unexpected.
    if (open.empty()) {
      errors.push_back({t[i].start, "unexpected closing delimiter: " + shown(t[i].ch)});
      continue;
    }
    errors.push_back({t[i].start, "mismatched closing delimiter: " + shown(t[i].ch)});
    size_t k = open.size();
    while (k > 0 && closer_of(t[open[k - 1]].ch) != t[i].ch) --k;
    // No open group fits this close, so it is ignored and the open groups stay open for later
    // closes.
    if (k == 0) continue;
    // For `( [ )` the close is token 2 and the match is token 0: both opens get partner 2, and the
    // close gets partner 0, the outermost group it ends.
    const uint32_t match = open[k - 1];
    while (open.size() >= k) {
      source.partner[open.back()] = i;
      open.pop_back();
    }
    source.partner[i] = match;
  }
  for (uint32_t o : open) {
    // One past the last token: readers must clamp it before using it as an index.
    source.partner[o] = n;
    errors.push_back({t[o].start, "this file contains an unclosed delimiter: " + shown(t[o].ch)});
  }
  return errors;
}

// The uses carry token indices, which hold only while `source.tokens` is unchanged; reading
// another file into the same `Source` makes them stale.
Uses find_uses(const Source& source, const std::vector<std::string>& crates) {
  return Scanner(source, crates).run();
}

}  // namespace cli
}  // namespace toolgate
