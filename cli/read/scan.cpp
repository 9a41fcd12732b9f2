#include "read/scan.h"

#include <algorithm>
#include <utility>

namespace toolgate {
namespace cli {

using native::lexer::Kind;
using native::lexer::Token;

namespace {

// Deeper than this, `use {…}` trees and `cfg_attr` nests are not followed:
// no real code comes near, and no input can run the scanner out of stack.
constexpr int kMaxNesting = 32;

class Scanner {
 public:
  Scanner(const Source& source, const std::vector<std::string>& crates)
      : s_(source), t_(source.tokens), n_(static_cast<uint32_t>(source.tokens.size())) {
    for (const std::string& c : crates) add_root(c);
  }

  Uses run() {
    // One pass to find where anything can start; most tokens are no part of
    // a `use`, an attribute or a `path!(…)`.
    std::vector<uint32_t> uses, externs, hashes, bangs;
    for (uint32_t i = 0; i < n_; ++i) {
      const Token& t = t_[i];
      if (t.kind == Kind::Ident) {
        if (t.len == 3 && text(i) == "use") uses.push_back(i);
        if (t.len == 6 && text(i) == "extern") externs.push_back(i);
        if (t.len == 11 && text(i) == "macro_rules" && is_punct(i + 1, '!') && is_ident(i + 2) &&
            is_open(i + 3, 0)) {
          bodies_.push_back(Bytes{i + 3, after_group(i + 3)});
        }
      } else if (t.kind == Kind::Punct) {
        if (t.ch == '#') hashes.push_back(i);
        if (t.ch == '!' && i > 0 && is_ident(i - 1) && is_open(i + 1, 0)) bangs.push_back(i);
      }
    }
    // Twice, so that `use tg::since;` counts wherever `use toolgate as tg;`
    // stands in the file.
    for (int pass = 0; pass < 2; ++pass) {
      recording_ = pass == 1;
      for (uint32_t i : uses) {
        keyword_ = i;
        use_tree(i + 1, n_, {}, 0);
      }
      for (uint32_t i : externs) {
        if (is_word(i + 1, "crate")) extern_crate(i + 2);
      }
    }
    for (uint32_t i : hashes) attribute_at(i);
    for (uint32_t i : bangs) bang_before(i);
    std::stable_sort(out_.uses.begin(), out_.uses.end(), [](const Use& a, const Use& b) {
      return a.call_site.begin < b.call_site.begin;
    });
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
    return is_punct(i, ':') && is_punct(i + 1, ':') && t_[i + 1].start == t_[i].end();
  }
  // One past the close delimiter of the group opened at `i`.
  uint32_t after_group(uint32_t i) const {
    const uint32_t close = s_.partner[i];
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

  bool is_root(std::string_view w) const {
    for (const std::string& r : roots_) {
      if (r == w) return true;
    }
    return false;
  }
  void add_root(std::string_view w) {
    if (!is_root(w)) roots_.emplace_back(w);
  }
  std::optional<Macro> imported(std::string_view w) const {
    for (const auto& i : imports_) {
      if (i.first == w) return i.second;
    }
    return std::nullopt;
  }
  void import(std::string_view alias, Macro m) {
    for (auto& i : imports_) {
      if (i.first == alias) {
        i.second = m;
        return;
      }
    }
    imports_.emplace_back(std::string(alias), m);
  }

  std::optional<Macro> resolve(const Path& p) {
    if (p.segments.size() == 1 && !p.leading) {
      via_ = std::string(p.segments[0]);
      if (const std::optional<Macro> m = imported(p.segments[0])) return m;
      if (glob_) {
        via_ = "*";
        const std::optional<Macro> m = macro_named(p.segments[0]);
        if (m && *m != Macro::Cfg) return m;
      }
      return std::nullopt;
    }
    if (p.segments.size() == 2 && is_root(p.segments[0])) {
      via_ = std::string(p.segments[0]);
      return macro_named(p.segments[1]);
    }
    return std::nullopt;
  }

  // `use` trees, with `prefix` the path of the enclosing braces.
  uint32_t use_tree(uint32_t i, uint32_t end, std::vector<std::string_view> prefix, int depth) {
    if (depth > kMaxNesting) return end;
    const uint32_t first = i;
    if (is_colon2(i)) i += 2;
    while (i < end && is_ident(i) && !is_word(i, "as")) {
      prefix.push_back(word(i++));
      if (!is_colon2(i)) break;
      i += 2;
    }
    if (is_punct(i, '*')) {
      if (prefix.size() == 1 && is_root(prefix[0])) {
        glob_ = true;
        if (recording_) {
          out_.imports.push_back(
              {Import::Kind::Glob, "*", keyword_, first, i + 1, in_body(keyword_)});
        }
      }
      return i + 1;
    }
    if (is_open(i, '{')) {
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
    record(prefix, alias, first, i);
    return i;
  }

  void record(const std::vector<std::string_view>& path, std::string_view alias, uint32_t first,
              uint32_t next) {
    if (alias == "_" || !is_root(path[0])) return;
    std::optional<Import::Kind> kind;
    if (path.size() == 1) {
      add_root(alias);
      kind = Import::Kind::Root;
    } else if (path.size() == 2 && path[1] == "self") {
      alias = alias == "self" ? path[0] : alias;
      add_root(alias);
      kind = Import::Kind::Root;
    } else if (path.size() == 2) {
      if (const std::optional<Macro> m = macro_named(path[1])) {
        import(alias, *m);
        kind = Import::Kind::Macro;
      }
    }
    if (kind && recording_) {
      out_.imports.push_back({*kind, std::string(alias), keyword_, first, next, in_body(keyword_)});
    }
  }

  void extern_crate(uint32_t i) {
    if (!is_ident(i) || !is_root(word(i))) return;
    if (is_word(i + 1, "as") && is_ident(i + 2)) add_root(word(i + 2));
  }

  // `#[…]` or `#![…]` at `i`.
  void attribute_at(uint32_t i) {
    uint32_t j = i + 1;
    if (is_punct(j, '!')) ++j;
    if (!is_open(j, '[')) return;
    const uint32_t close = s_.partner[j];
    const uint32_t end = std::min(close, n_);
    hash_ = i;
    inner_ = j == i + 2;
    cfg_attrs_.clear();
    meta(j + 1, end, Bytes{t_[i].start, end_byte(close)}, 0);
  }

  // One attribute, `path`, `path(…)` (any delimiter), within [i, end); the
  // call site is `call` for the outermost one, else the meta itself.
  void meta(uint32_t i, uint32_t end, std::optional<Bytes> call, int depth) {
    const Path p = path_at(i, end);
    if (p.segments.empty()) return;
    uint32_t group = kNoPartner;
    if (p.next < end) {
      if (!is_open(p.next, 0) || after_group(p.next) != end) return;  // `= value` and the like
      group = p.next;
    }
    const Bytes site = call ? *call : Bytes{t_[i].start, end_byte(end - 1)};
    const std::optional<Macro> m = resolve(p);
    if (m && *m != Macro::Cfg && *m != Macro::Select) {
      add(*m, site, group, i, p.next);
      return;
    }
    if (p.segments.size() == 1 && p.segments[0] == "cfg_attr" && !p.leading &&
        group != kNoPartner && depth < kMaxNesting) {
      // `cfg_attr(predicate, attr, attr, …)`: each attribute after the first comma.
      const uint32_t close = std::min(s_.partner[group], n_);
      uint32_t j = group + 1;
      bool predicate = true;
      while (j < close) {
        uint32_t k = j;
        while (k < close && !is_punct(k, ','))
          k = is_open(k, 0) ? std::min(after_group(k), close) : k + 1;
        if (!predicate && k > j) {
          cfg_attrs_.push_back(group);
          meta(j, k, std::nullopt, depth + 1);
          cfg_attrs_.pop_back();
        }
        predicate = false;
        j = k + 1;
      }
    }
  }

  // `path ! (…)` with its `!` at `bang`, for `cfg!` and `select!`.
  void bang_before(uint32_t bang) {
    uint32_t i = bang - 1;
    while (i >= 3 && is_colon2(i - 2) && is_ident(i - 3)) i -= 3;
    if (i >= 2 && is_colon2(i - 2)) i -= 2;
    // Not a path of its own: `<T>::toolgate::cfg`, `$crate::toolgate::cfg`.
    if (i >= 1 && (is_punct(i - 1, '>') || is_punct(i - 1, '$'))) return;
    const Path p = path_at(i, bang);
    const std::optional<Macro> m = p.next == bang ? resolve(p) : std::nullopt;
    if (m != Macro::Cfg && m != Macro::Select) return;
    hash_ = kNoPartner;
    inner_ = false;
    cfg_attrs_.clear();
    add(*m, Bytes{t_[i].start, end_byte(s_.partner[bang + 1])}, bang + 1, i, bang);
  }

  bool in_body(uint32_t token) const {
    for (const Bytes& body : bodies_) {
      if (body.begin < token && token < body.end) return true;
    }
    return false;
  }

  void add(Macro macro, Bytes site, uint32_t group, uint32_t path_first, uint32_t path_next) {
    Use use{};
    use.macro = macro;
    use.call_site = site;
    use.group = group;
    if (group != kNoPartner) {
      use.args_first = group + 1;
      use.args_last = std::min(s_.partner[group], n_);
    }
    use.hash = hash_;
    use.inner = inner_;
    use.path_first = path_first;
    use.path_next = path_next;
    use.cfg_attrs = cfg_attrs_;
    use.in_macro_rules = in_body(path_first);
    use.via = via_;
    for (uint32_t k = use.args_first; k < use.args_last; ++k) {
      if (t_[k].is_punct('$')) {
        ++out_.unresolved;
        out_.pending.push_back(std::move(use));
        return;
      }
    }
    out_.uses.push_back(std::move(use));
  }

  const Source& s_;
  const std::vector<Token>& t_;
  const uint32_t n_;
  // A handful of names each: a scan beats a tree, and takes a string_view.
  std::vector<std::string> roots_;
  std::vector<std::pair<std::string, Macro>> imports_;
  bool glob_ = false;
  // What `add` records of the use at hand.
  uint32_t hash_ = kNoPartner;
  bool inner_ = false;
  std::vector<uint32_t> cfg_attrs_;
  std::string via_;
  // Token ranges [open, one past the close) of the `macro_rules!` bodies.
  std::vector<Bytes> bodies_;
  // Imports are listed on the last pass over the `use`s only.
  bool recording_ = false;
  uint32_t keyword_ = 0;
  Uses out_;
};

std::string shown(char c) { return std::string("`") + c + "`"; }

char closer_of(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

}  // namespace

std::vector<DelimiterError> match_groups(Source& source, const char* whole) {
  const std::vector<Token>& t = source.tokens;
  const uint32_t n = static_cast<uint32_t>(t.size());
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
    if (k == 0) continue;
    const uint32_t match = open[k - 1];
    while (open.size() >= k) {
      source.partner[open.back()] = i;
      open.pop_back();
    }
    source.partner[i] = match;
  }
  for (uint32_t o : open) {
    source.partner[o] = n;
    errors.push_back(
        {t[o].start, std::string(whole) + " contains an unclosed delimiter: " + shown(t[o].ch)});
  }
  return errors;
}

Uses find_uses(const Source& source, const std::vector<std::string>& crates) {
  return Scanner(source, crates).run();
}

}  // namespace cli
}  // namespace toolgate
