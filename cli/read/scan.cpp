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

// Words that a path's first segment cannot be: `if !(x)` is no macro call.
bool is_keyword(std::string_view w) {
  static const char* const kKeywords[] = {
      "as",     "async", "await", "break",  "const", "continue", "dyn",    "else",   "enum",
      "extern", "false", "fn",    "for",    "if",    "impl",     "in",     "let",    "loop",
      "match",  "mod",   "move",  "mut",    "pub",   "ref",      "return", "static", "struct",
      "trait",  "true",  "type",  "unsafe", "use",   "where",    "while",  "yield",  "box"};
  for (const char* k : kKeywords) {
    if (w == k) return true;
  }
  return false;
}

class Scanner {
 public:
  explicit Scanner(const Source& source)
      : s_(source),
        t_(source.tokens.data()),
        partner_(source.partner.data()),
        n_(static_cast<uint32_t>(source.tokens.size())) {}

  FileScan run() {
    out_.scopes.push_back(Scope{true, kNoPartner, {}, kNoPartner});
    // The open frames: scopes, macro calls and `macro_rules!` bodies, each
    // until its close delimiter.
    for (uint32_t i = 0; i < n_;) {
      while (i >= until_) pop();
      i = step(i);
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    enum class Kind : uint8_t { Scope, Call, Body };
    Kind kind;
    uint32_t index;  // Scope: the scope; Call: the site
    uint32_t close;
  };

  void push(Frame frame) {
    frames_.push_back(frame);
    until_ = frame.close;
  }
  void pop() {
    if (frames_.back().kind != Frame::Kind::Scope) --hidden_;
    frames_.pop_back();
    until_ = frames_.empty() ? kNoPartner : frames_.back().close;
  }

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
    const uint32_t close = partner_[i];
    return close >= n_ ? n_ : close + 1;
  }
  uint32_t end_byte(uint32_t last_token) const {
    return last_token < n_ ? t_[last_token].end() : static_cast<uint32_t>(s_.text.size());
  }

  uint32_t scope() const {
    for (size_t k = frames_.size(); k > 0; --k) {
      if (frames_[k - 1].kind == Frame::Kind::Scope) return frames_[k - 1].index;
    }
    return 0;
  }
  // Inside another macro's call or a `macro_rules!` body.
  bool unseen() const { return hidden_ > 0; }
  bool in_body() const {
    for (const Frame& f : frames_) {
      if (f.kind == Frame::Kind::Body) return true;
    }
    return false;
  }
  uint32_t in_call() const {
    for (size_t k = frames_.size(); k > 0; --k) {
      if (frames_[k - 1].kind == Frame::Kind::Call) return frames_[k - 1].index;
    }
    return kNoPartner;
  }

  // The first letters of the words that begin a declaration or a body:
  // `use`, `extern`, `mod`, `struct`, `trait`, `type`, `enum`, `union`,
  // `macro_rules`.
  static bool may_start(char c0) {
    return c0 == 'u' || c0 == 'e' || c0 == 'm' || c0 == 's' || c0 == 't';
  }

  // What stands at token `i`; the token to go on from.
  uint32_t step(uint32_t i) {
    const Token& t = t_[i];
    if (t.kind == Kind::Punct && t.ch == '#') return attribute_at(i);
    if (t.kind == Kind::Open) {
      if (t.ch == '{' && hidden_ == 0) {
        const bool module = i >= 2 && is_ident(i - 1) && is_word(i - 2, "mod");
        const uint32_t parent = scope();
        out_.scopes.push_back(Scope{module, parent, module ? word(i - 1) : std::string_view(), i});
        push(Frame{Frame::Kind::Scope, static_cast<uint32_t>(out_.scopes.size() - 1),
                   std::min(partner_[i], n_)});
      }
      return i + 1;
    }
    if (t.kind != Kind::Ident && t.kind != Kind::RawIdent) return i + 1;
    // Most identifiers start no declaration and no path of several segments
    // or macro call: told at a glance, for they are most of the tokens.
    const char c0 = s_.text[t.start];
    if (!is_punct(i + 1, ':') && !is_punct(i + 1, '!') &&
        (t.kind == Kind::RawIdent || !may_start(c0))) {
      return i + 1;
    }
    // Not a path of its own: `<T>::toolgate::cfg`, `a::b` past its start,
    // `$crate::…`, a field. The `>` of `=>` and `->` closes no type.
    const bool arrow = i >= 4 && (is_punct(i - 4, '=') || is_punct(i - 4, '-')) &&
                       t_[i - 4].end() == t_[i - 3].start;
    if (i >= 3 && is_colon2(i - 2) && (is_ident(i - 3) || (is_punct(i - 3, '>') && !arrow))) {
      return i + 1;
    }
    if (i >= 1 && (is_punct(i - 1, '$') || is_punct(i - 1, '.'))) return i + 1;
    const std::string_view w = text(i);
    if (t.kind == Kind::Ident) {
      if (w == "use") return use_at(i);
      if (w == "extern" && is_word(i + 1, "crate")) return extern_crate(i);
      if (w == "mod" && is_ident(i + 1)) {
        add_decl(Decl::Kind::Module, i, i + 1, i + 2, word(i + 1));
        return i + 1;
      }
      if ((w == "struct" || w == "enum" || w == "trait" || w == "type" ||
           (w == "union" && is_ident(i + 1))) &&
          is_ident(i + 1)) {
        add_decl(Decl::Kind::Type, i, i + 1, i + 2, word(i + 1));
        return i + 1;
      }
      if (w == "macro_rules" && is_punct(i + 1, '!') && is_ident(i + 2) && is_open(i + 3, 0)) {
        push(Frame{Frame::Kind::Body, 0, std::min(partner_[i + 3], n_)});
        ++hidden_;
        return i + 4;
      }
    }
    return path_at(i);
  }

  // A path from `i`: a macro call when `!` and a group follow it.
  uint32_t path_at(uint32_t i) {
    const uint32_t first = i;
    const bool leading = i >= 2 && is_colon2(i - 2);
    // Most identifiers are no path of several segments and no macro call:
    // nothing is made of them.
    ++i;
    while (is_colon2(i) && is_ident(i + 2)) i += 3;
    if (i > first + 1) out_.paths.push_back(PathStart{scope(), word(first)});
    if (!is_punct(i, '!') || !is_open(i + 1, 0)) return i;
    if (!leading && i == first + 1 && t_[first].kind == Kind::Ident && is_keyword(text(first))) {
      return i;
    }
    Site site{};
    site.leading = leading;
    for (uint32_t k = first; k < i; k += 3) site.segments.push_back(word(k));
    site.bang = true;
    site.in_call = in_call();
    Use& u = site.use;
    const uint32_t from = leading ? first - 2 : first;
    u.call_site = Bytes{t_[from].start, end_byte(partner_[i + 1])};
    u.group = i + 1;
    u.args_first = i + 2;
    u.args_last = std::min(partner_[i + 1], n_);
    u.path_first = from;
    u.path_next = i;
    u.in_macro_rules = in_body();
    u.scope = scope();
    out_.sites.push_back(std::move(site));
    push(Frame{Frame::Kind::Call, static_cast<uint32_t>(out_.sites.size() - 1),
               std::min(partner_[i + 1], n_)});
    ++hidden_;
    return i + 2;
  }

  // The visibility written before the item whose keyword is at `i`.
  Visibility visibility(uint32_t i, bool* pub) const {
    Visibility v;
    *pub = false;
    if (i == 0) return v;
    uint32_t k = i - 1;
    std::vector<std::string_view> inside;
    if (t_[k].kind == Kind::Close && t_[k].ch == ')') {
      const uint32_t open = partner_[k];
      if (open == kNoPartner || open == 0 || open >= k) return v;
      for (uint32_t j = open + 1; j < k; ++j) {
        if (is_ident(j)) inside.push_back(word(j));
      }
      k = open - 1;
      if (!is_word(k, "pub")) return v;
      *pub = true;
      if (inside.empty() || inside[0] == "crate") {
        v.kind = Visibility::Kind::Public;
      } else if (inside[0] == "super" && inside.size() == 1) {
        v.kind = Visibility::Kind::Super;
      } else if (inside[0] == "self" && inside.size() == 1) {
        *pub = false;
      } else if (inside[0] == "in") {
        v.kind = Visibility::Kind::In;
        v.path.assign(inside.begin() + 1, inside.end());
      }
      return v;
    }
    if (is_word(k, "pub")) {
      *pub = true;
      v.kind = Visibility::Kind::Public;
    }
    return v;
  }

  void add_decl(Decl::Kind kind, uint32_t keyword, uint32_t first, uint32_t next,
                std::string_view alias, std::vector<std::string_view> path = {},
                bool leading = false) {
    Decl d;
    d.kind = kind;
    d.scope = scope();
    d.leading = leading;
    d.path = std::move(path);
    d.alias = alias;
    d.vis = visibility(keyword, &d.pub);
    d.unseen = unseen();
    d.keyword = keyword;
    d.first = first;
    d.next = next;
    out_.decls.push_back(std::move(d));
  }

  // `use …;` at `i`: one declaration for each leaf of its tree.
  uint32_t use_at(uint32_t i) {
    uint32_t semi = i + 1;
    while (semi < n_ && !is_punct(semi, ';') && !(t_[semi].kind == Kind::Close)) {
      semi = is_open(semi, 0) ? after_group(semi) : semi + 1;
    }
    keyword_ = i;
    use_tree(i + 1, semi, {}, false, 0);
    return semi;
  }

  // `use` trees, with `prefix` the path of the enclosing braces.
  uint32_t use_tree(uint32_t i, uint32_t end, std::vector<std::string_view> prefix, bool leading,
                    int depth) {
    if (depth > kMaxNesting) return end;
    const uint32_t first = i;
    if (prefix.empty() && is_colon2(i)) {
      leading = true;
      i += 2;
    } else if (is_colon2(i)) {
      i += 2;
    }
    while (i < end && is_ident(i) && !is_word(i, "as")) {
      prefix.push_back(word(i++));
      if (!is_colon2(i)) break;
      i += 2;
    }
    if (is_punct(i, '*')) {
      if (!prefix.empty()) {
        add_decl(Decl::Kind::Glob, keyword_, first, i + 1, "*", prefix, leading);
        out_.decls.back().keyword = keyword_;
      }
      return i + 1;
    }
    if (is_open(i, '{')) {
      const uint32_t close = std::min(partner_[i], end);
      uint32_t j = i + 1;
      while (j < close) {
        j = use_tree(j, close, prefix, leading, depth + 1);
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
    // `a::{self}` is `a`, and `a::{self as b}` is `a as b`.
    if (prefix.size() > 1 && prefix.back() == "self") {
      prefix.pop_back();
      if (alias == "self") alias = prefix.back();
    }
    add_decl(Decl::Kind::Use, keyword_, first, i, alias, prefix, leading);
    return i;
  }

  uint32_t extern_crate(uint32_t i) {
    uint32_t semi = i + 2;
    if (!is_ident(i + 2)) return i + 1;
    std::string_view name = word(i + 2), alias = name;
    uint32_t next = i + 3;
    if (is_word(i + 3, "as") && is_ident(i + 4)) {
      alias = word(i + 4);
      next = i + 5;
    }
    semi = next;
    add_decl(Decl::Kind::ExternCrate, i, i + 2, next, alias, {name});
    Decl& d = out_.decls.back();
    // `#[macro_use]` among the outer attributes just before it.
    uint32_t k = i;
    if (k > 0 && is_word(k - 1, "pub")) --k;
    while (k >= 3 && t_[k - 1].kind == Kind::Close && t_[k - 1].ch == ']') {
      const uint32_t open = partner_[k - 1];
      if (open == kNoPartner || open == 0 || open >= k || !is_punct(open - 1, '#')) break;
      if (open + 2 == k - 1 && is_word(open + 1, "macro_use")) d.macro_use = true;
      k = open - 1;
    }
    return semi;
  }

  // `#[…]` or `#![…]` at `i`; the token after it.
  uint32_t attribute_at(uint32_t i) {
    uint32_t j = i + 1;
    if (is_punct(j, '!')) ++j;
    if (!is_open(j, '[')) return i + 1;
    const uint32_t close = partner_[j];
    const uint32_t end = std::min(close, n_);
    hash_ = i;
    inner_ = j == i + 2;
    cfg_attrs_.clear();
    meta(j + 1, end, Bytes{t_[i].start, end_byte(close)}, 0);
    return end < n_ ? end + 1 : n_;
  }

  // One attribute, `path`, `path(…)` (any delimiter), within [i, end); the
  // call site is `call` for the outermost one, else the meta itself.
  void meta(uint32_t i, uint32_t end, std::optional<Bytes> call, int depth) {
    const uint32_t first = i;
    bool leading = false;
    if (is_colon2(i)) {
      leading = true;
      i += 2;
    }
    if (i >= end || !is_ident(i)) return;
    std::vector<std::string_view> segments{word(i++)};
    while (i + 2 < end && is_colon2(i) && is_ident(i + 2)) {
      segments.push_back(word(i + 2));
      i += 3;
    }
    uint32_t group = kNoPartner;
    if (i < end) {
      if (!is_open(i, 0) || after_group(i) != end) return;  // `= value` and the like
      group = i;
    }
    if (!leading && segments.size() == 1 && segments[0] == "cfg_attr" && group != kNoPartner &&
        depth < kMaxNesting) {
      // `cfg_attr(predicate, attr, attr, …)`: each attribute after the first comma.
      const uint32_t close = std::min(partner_[group], n_);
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
      return;
    }
    Site site{};
    site.leading = leading;
    site.segments = std::move(segments);
    site.bang = false;
    site.in_call = in_call();
    Use& u = site.use;
    u.call_site = call ? *call : Bytes{t_[first].start, end_byte(end - 1)};
    u.group = group;
    if (group != kNoPartner) {
      u.args_first = group + 1;
      u.args_last = std::min(partner_[group], n_);
    }
    u.hash = hash_;
    u.inner = inner_;
    u.path_first = first;
    u.path_next = i;
    u.cfg_attrs = cfg_attrs_;
    u.in_macro_rules = in_body();
    u.scope = scope();
    out_.sites.push_back(std::move(site));
  }

  const Source& s_;
  // The source's vectors as arrays: read at every token, and through a
  // reference each read would load the vector again.
  const Token* const t_;
  const uint32_t* const partner_;
  const uint32_t n_;
  std::vector<Frame> frames_;
  uint32_t until_ = kNoPartner;  // where the innermost frame closes
  uint32_t hidden_ = 0;          // the frames of calls and bodies among them
  // What `meta` records of the attribute at hand.
  uint32_t hash_ = kNoPartner;
  bool inner_ = false;
  std::vector<uint32_t> cfg_attrs_;
  uint32_t keyword_ = 0;
  FileScan out_;
};

std::string shown(char c) { return std::string("`") + c + "`"; }

char closer_of(char open) { return open == '(' ? ')' : open == '[' ? ']' : '}'; }

}  // namespace

std::vector<DelimiterError> match_groups(Source& source, const char* whole) {
  const Token* const t = source.tokens.data();
  const uint32_t n = static_cast<uint32_t>(source.tokens.size());
  source.partner.assign(n, kNoPartner);
  uint32_t* const partner = source.partner.data();
  std::vector<DelimiterError> errors;
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < n; ++i) {
    if (t[i].kind == Kind::Open) {
      open.push_back(i);
      continue;
    }
    if (t[i].kind != Kind::Close) continue;
    if (!open.empty() && closer_of(t[open.back()].ch) == t[i].ch) {
      partner[open.back()] = i;
      partner[i] = open.back();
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
      partner[open.back()] = i;
      open.pop_back();
    }
    partner[i] = match;
  }
  for (uint32_t o : open) {
    partner[o] = n;
    errors.push_back(
        {t[o].start, std::string(whole) + " contains an unclosed delimiter: " + shown(t[o].ch)});
  }
  return errors;
}

FileScan scan_file(const Source& source) { return Scanner(source).run(); }

}  // namespace cli
}  // namespace toolgate
