#include "edit/fix.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "constfn.h"
#include "edit/select.h"
#include "host/parallel.h"
#include "lexer.h"
#include "read/crate.h"
#include "read/item.h"
#include "read/resolve.h"
#include "read/scan.h"
#include "read/source.h"

namespace toolgate {
namespace cli {

namespace lexer = native::lexer;
using lexer::Kind;
using lexer::Token;

namespace {

using Verdict = Finding::Verdict;

// Marks the `const` that insert_const puts in, to find where it went.
constexpr uint32_t kConstMark = 0xFFFFFFF0u;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// What becomes of one gate, wherever it stands.
struct Fate {
  enum class Kind : uint8_t {
    Keep,      // left as it is
    Drop,      // the gate goes, the item stays
    DropItem,  // the item goes
    Attrs,     // the attributes `texts` in its place
    Splice,    // `range` becomes `texts[0]`
    Const,     // the gate goes and the fn becomes `const`
  };
  Kind kind;
  std::vector<std::string> texts;
  Bytes range{0, 0};
};

// A gate whose selector an edit rewrites, in the bytes `range`: the macro
// it is then, and its name and arguments as written (for `cfg!`, its
// parenthesised input).
struct Rewrite {
  Bytes range;
  Macro macro;
  std::string text;
};

class Fixer {
 public:
  Fixer(std::string_view text, const Settings& settings, const Source& source, const Uses& uses,
        const std::vector<Finding>& findings, const Names& names, uint32_t file)
      : text_(text),
        settings_(settings),
        names_(names),
        file_(file),
        s_(source),
        t_(source.tokens),
        n_(static_cast<uint32_t>(source.tokens.size())),
        uses_(uses) {
    for (const Finding& f : findings) {
      if (f.use_index) finding_of_[*f.use_index] = &f;
    }
    content_ = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The items that go, for the names a rewritten gate may use: not those
    // imported there.
    for (uint32_t i = 0; i < uses_.uses.size(); ++i) {
      const Use& u = uses_.uses[i];
      const auto found = finding_of_.find(i);
      if (found == finding_of_.end() || found->second->verdict != Verdict::Never) continue;
      if (u.macro == Macro::Attr || u.macro == Macro::Cfg || u.hash == kNoPartner || u.inner ||
          u.in_macro_rules || !u.cfg_attrs.empty()) {
        continue;
      }
      if (const std::optional<Item> item = item_at(s_, u.hash)) dropped_.push_back(item->bytes);
    }
  }

  void gates(FileFix& out) {
    std::map<uint32_t, std::vector<uint32_t>> in_cfg_attr;  // by the attribute's `#`
    for (uint32_t i = 0; i < uses_.uses.size(); ++i) {
      const Use& u = uses_.uses[i];
      const auto found = finding_of_.find(i);
      if (found == finding_of_.end()) continue;
      const Finding& f = *found->second;
      if (f.verdict == Verdict::Error) {
        out.left.push_back({f.at, f.message});
        continue;
      }
      // Said of a whole `select!`, whose findings are one for each arm.
      const Bytes at = u.macro == Macro::Select ? u.call_site : f.at;
      if (u.in_macro_rules) {
        out.left.push_back({at, "inside a `macro_rules!` body, which only its expansions decide"});
        continue;
      }
      if (!u.data_of.empty()) {
        out.left.push_back(
            {at, "inside a call of `" + u.data_of + "!`, whose tokens are that macro's to read"});
        continue;
      }
      if (!u.cfg_attrs.empty()) {
        in_cfg_attr[u.hash].push_back(i);
        continue;
      }
      if (u.macro == Macro::Select) {
        settles_ = false;
        select(u, f, out);
        continue;
      }
      const Fate fate = fate_of(u, f);
      const size_t made = out.edits.size();
      top_level(u, f, fate, out);
      settling(u, f, fate, out.edits.size() > made);
    }
    settles_ = settles_ && in_cfg_attr.empty() && uses_.pending.empty() && uses_.unsure.empty();
    for (const auto& attribute : in_cfg_attr) cfg_attr(attribute.first, out);
    for (const Use& u : uses_.pending) {
      out.left.push_back({u.call_site, "its selector comes from a `macro_rules!` argument"});
    }
    for (const Unsure& u : uses_.unsure) out.left.push_back({u.at, u.why});
  }

  // Whether this round's edits are only of the kinds that next_round_idle
  // (below) reasons about, and the gates that they rewrite.
  bool settles() const { return settles_; }
  const std::vector<Rewrite>& rewrites() const { return rewrites_; }

  // The line helpers, on the text read.
  uint32_t line_start(uint32_t at) const {
    while (at > content_ && text_[at - 1] != '\n') --at;
    return at;
  }
  uint32_t line_end(uint32_t at) const {
    const size_t nl = text_.find('\n', at);
    return nl == std::string_view::npos ? static_cast<uint32_t>(text_.size())
                                        : static_cast<uint32_t>(nl);
  }
  bool blank(uint32_t from, uint32_t to) const {
    for (uint32_t i = from; i < to; ++i) {
      if (!is_space(text_[i])) return false;
    }
    return true;
  }
  bool alone(Bytes b) const {
    return blank(line_start(b.begin), b.begin) && blank(b.end, line_end(b.end));
  }
  // Between attributes written in place of `b`: a line of their own when
  // it had one, else a space.
  std::string separator(Bytes b) const {
    if (!alone(b)) return " ";
    const uint32_t start = line_start(b.begin);
    const uint32_t end = line_end(b.end);
    const bool crlf = end > 0 && end < text_.size() && text_[end - 1] == '\r';
    return std::string(crlf ? "\r\n" : "\n") + std::string(text_.substr(start, b.begin - start));
  }

  // The edit that takes `b` out: the lines it stood on when it had them to
  // itself, and then one of two blank lines that would meet.
  Edit removal(Bytes b, const std::string& verdict, Bytes at) const {
    const uint32_t size = static_cast<uint32_t>(text_.size());
    const uint32_t ls = line_start(b.begin);
    const uint32_t le = line_end(b.end);
    if (!blank(ls, b.begin) || !blank(b.end, le)) {
      uint32_t begin = b.begin, end = b.end;
      uint32_t e = end;
      while (e < le && (text_[e] == ' ' || text_[e] == '\t')) ++e;
      if (e < le && text_[e] != '\r') {
        end = e;  // something follows on the line: it moves up to where `b` began
      } else {
        while (begin > ls && (text_[begin - 1] == ' ' || text_[begin - 1] == '\t')) --begin;
        end = e;
      }
      return Edit{begin, end, "", verdict, at};
    }
    uint32_t begin = ls;
    uint32_t end = le < size ? le + 1 : le;
    if (le == size) {
      // The last line, with no line end after it: the one before it goes
      // instead, so that the file still ends as it did.
      if (begin > content_) {
        --begin;
        if (begin > content_ && text_[begin - 1] == '\r') --begin;
      }
      return Edit{begin, end, "", verdict, at};
    }
    const bool has_prev = begin > content_;
    const uint32_t prev_start = has_prev ? line_start(begin - 1) : begin;
    const bool prev_blank = has_prev && blank(prev_start, begin - 1);
    const bool prev_opens = !has_prev || last_char(prev_start, begin - 1) == '{';
    const bool has_next = end < size;
    const uint32_t next_end = has_next ? line_end(end) : end;
    const bool next_blank = has_next && blank(end, next_end);
    const bool next_closes = !has_next || first_char(end, next_end) == '}';
    if (prev_blank && (next_blank || next_closes)) {
      begin = prev_start;
    } else if (next_blank && prev_opens && next_end < size) {
      end = next_end + 1;
    }
    return Edit{begin, end, "", verdict, at};
  }

 private:
  char first_char(uint32_t from, uint32_t to) const {
    for (uint32_t i = from; i < to; ++i) {
      if (!is_space(text_[i])) return text_[i];
    }
    return 0;
  }
  char last_char(uint32_t from, uint32_t to) const {
    for (uint32_t i = to; i > from; --i) {
      if (!is_space(text_[i - 1])) return text_[i - 1];
    }
    return 0;
  }
  std::string slice(uint32_t begin, uint32_t end) const {
    return std::string(text_.substr(begin, end - begin));
  }
  uint32_t end_byte(uint32_t close) const {
    return close < n_ ? t_[close].end() : static_cast<uint32_t>(text_.size());
  }
  uint32_t skip(uint32_t k) const {
    return t_[k].kind == Kind::Open ? std::min(s_.partner[k], n_) + 1 : k + 1;
  }
  // The entries of a list in [first, last), split at its commas; empty
  // ones (a trailing comma) left out.
  std::vector<std::pair<uint32_t, uint32_t>> entries(uint32_t first, uint32_t last) const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t k = first;
    while (k < last) {
      uint32_t e = k;
      while (e < last && !t_[e].is_punct(',')) e = skip(e);
      if (e > k) out.emplace_back(k, std::min(e, last));
      k = e + 1;
    }
    return out;
  }
  Bytes bytes(uint32_t first, uint32_t last) const {
    return Bytes{t_[first].start, t_[last - 1].end()};
  }
  // The attribute whose `#` is `hash`, `#[…]` or `#![…]`.
  Bytes attribute(const Use& u) const {
    const uint32_t open = u.hash + (u.inner ? 2 : 1);
    return Bytes{t_[u.hash].start, end_byte(s_.partner[open])};
  }
  // The selector of `attr` or `cfg!`: its arguments up to the first comma.
  Bytes selector(const Use& u) const {
    uint32_t last = u.args_first;
    while (last < u.args_last && !t_[last].is_punct(',')) last = skip(last);
    return bytes(u.args_first, std::min(last, u.args_last));
  }

  // A name through which the path of a rewritten gate reaches toolgate
  // where `u` stands: its own first segment, another path's, an import that
  // stays, a name of the crate; the crate itself by a leading `::` when every
  // other name is taken there.
  std::string root(const Use& u) const {
    std::vector<std::string> names;
    if (u.path_next - u.path_first > 1 && u.via != "*") names.push_back(u.via);
    for (const Use& other : uses_.uses) {
      if (other.path_next - other.path_first > 1 && other.via != "*") names.push_back(other.via);
    }
    for (const Import& i : uses_.imports) {
      if (i.kind == Import::Kind::Root && stays(i)) names.push_back(i.alias);
    }
    for (size_t k = settings_.crates.size(); k > 0; --k) names.push_back(settings_.crates[k - 1]);
    for (const std::string& name : names) {
      if (reaches(u, name)) return name;
    }
    return "::" + (settings_.crates.size() > 1 ? settings_.crates[1] : std::string("toolgate"));
  }
  // An import that is still there after the edits, in the file's scope.
  bool stays(const Import& i) const {
    const uint32_t at = t_[i.keyword].start;
    for (const Bytes& b : dropped_) {
      if (b.begin <= at && at < b.end) return false;
    }
    return !i.in_macro_rules;
  }
  // Whether `root`, where `u` stands, names the crate after the edits: no
  // import of this file that goes gives it that name.
  bool reaches(const Use& u, const std::string& root) const {
    if (!names_.names_root(file_, u.scope, root)) return false;
    for (const Import& i : uses_.imports) {
      if (i.kind == Import::Kind::Root && i.alias == root && !stays(i)) return false;
    }
    return true;
  }

  // A selector attribute's path and arguments rewritten to the selector
  // `replacement`: the attribute's name follows its keyword.
  Fate renamed(const Use& u, const std::string& replacement) const {
    const size_t paren = replacement.find('(');
    const std::string keyword = replacement.substr(0, paren);
    const std::string rest = paren == std::string::npos ? "" : replacement.substr(paren);
    const uint32_t end =
        u.group != kNoPartner ? end_byte(s_.partner[u.group]) : t_[u.path_next - 1].end();
    if (u.path_next - u.path_first > 1 && reaches(u, u.via)) {
      return Fate{Fate::Kind::Splice, {keyword + rest}, Bytes{t_[u.path_next - 1].start, end}};
    }
    std::string path = root(u) + "::" + keyword;
    const std::optional<Macro> m = macro_named(keyword);
    for (const Import& i : uses_.imports) {
      if (i.kind == Import::Kind::Macro && m && imported_as(i, *m) && stays(i) &&
          names_.names_macro(file_, u.scope, i.alias, *m)) {
        path = i.alias;
      }
    }
    return Fate{Fate::Kind::Splice, {path + rest}, Bytes{t_[u.path_first].start, end}};
  }
  bool imported_as(const Import& i, Macro m) const {
    // The import's last path segment names the macro.
    uint32_t k = i.next;
    while (k > i.first && !(t_[k - 1].kind == Kind::Ident || t_[k - 1].kind == Kind::RawIdent)) --k;
    if (k >= 3 && lexer::text_of(t_[k - 2], text_) == "as") k -= 2;
    if (k == 0) return false;
    std::string_view w = lexer::text_of(t_[k - 1], text_);
    if (t_[k - 1].kind == Kind::RawIdent) w.remove_prefix(2);
    return macro_named(w) == m;
  }

  Fate fate_of(const Use& u, const Finding& f) const {
    switch (f.verdict) {
      case Verdict::Error:
        return Fate{Fate::Kind::Keep, {}, {}};
      case Verdict::Simplify:
        if (u.macro == Macro::Attr || u.macro == Macro::Cfg) {
          return Fate{Fate::Kind::Splice, {*f.replacement}, selector(u)};
        }
        return renamed(u, *f.replacement);
      case Verdict::Always:
      case Verdict::Never:
        break;
    }
    const bool always = f.verdict == Verdict::Always;
    if (u.macro == Macro::Cfg) {
      return Fate{Fate::Kind::Splice, {always ? "true" : "false"}, u.call_site};
    }
    if (u.macro != Macro::Attr) {
      return Fate{always ? Fate::Kind::Drop : Fate::Kind::DropItem, {}, {}};
    }
    if (!always) return Fate{Fate::Kind::Drop, {}, {}};
    const auto list = entries(u.args_first, u.args_last);
    if (list.size() == 2 && list[1].second == list[1].first + 1 &&
        lexer::text_of(t_[list[1].first], text_) == "const") {
      return Fate{Fate::Kind::Const, {}, {}};
    }
    Fate out{Fate::Kind::Attrs, {}, {}};
    for (size_t k = 1; k < list.size(); ++k) {
      const Bytes b = bytes(list[k].first, list[k].second);
      out.texts.push_back(slice(b.begin, b.end));
    }
    return out;
  }

  void top_level(const Use& u, const Finding& f, const Fate& fate, FileFix& out) const {
    const std::string verdict = verdict_name(f.verdict);
    if (u.hash == kNoPartner || fate.kind == Fate::Kind::Splice) {
      if (fate.kind == Fate::Kind::Splice) {
        out.edits.push_back(Edit{fate.range.begin, fate.range.end, fate.texts[0], verdict, f.at});
      }
      return;
    }
    const Bytes attr = attribute(u);
    const std::string bang = u.inner ? "#![" : "#[";
    switch (fate.kind) {
      case Fate::Kind::Keep:
      case Fate::Kind::Splice:
        return;
      case Fate::Kind::Drop:
        out.edits.push_back(removal(attr, verdict, f.at));
        return;
      case Fate::Kind::Attrs: {
        std::string with;
        for (const std::string& a : fate.texts) {
          with += (with.empty() ? "" : separator(attr)) + bang + a + "]";
        }
        out.edits.push_back(Edit{attr.begin, attr.end, with, verdict, f.at});
        return;
      }
      case Fate::Kind::DropItem:
      case Fate::Kind::Const:
        break;
    }
    if (u.inner) {
      out.left.push_back({f.at, "an inner attribute: what it stands on is the module"});
      return;
    }
    const std::optional<Item> item = item_at(s_, u.hash);
    if (!item) {
      out.left.push_back({f.at, "the item under it could not be told apart from what follows"});
      return;
    }
    if (fate.kind == Fate::Kind::DropItem) {
      out.edits.push_back(removal(item->bytes, verdict, f.at));
      return;
    }
    // Where the macro itself would put `const`.
    Arena arena;
    const uint32_t after = s_.partner[u.hash + 1] + 1;
    const proc_macro::TokenStream stream = to_stream(arena, s_, after, item->last);
    const Result<proc_macro::TokenStream> made =
        insert_const(arena, stream, proc_macro::Span(kConstMark));
    std::optional<uint32_t> at;
    if (made.ok && !arena.failed()) {
      proc_macro::TokenStream::IntoIter it = made.value.into_iter();
      bool next = false;
      while (const proc_macro::TokenTree* tree = it.next(arena)) {
        if (next) {
          if (tree->span.id >= 1 && tree->span.id <= n_) at = t_[tree->span.id - 1].start;
          break;
        }
        next = tree->kind == proc_macro::TokenTree::Kind::Ident && tree->span.id == kConstMark;
      }
    }
    if (!at) {
      out.left.push_back({f.at, "no fn under it to make `const`"});
      return;
    }
    out.edits.push_back(removal(attr, verdict, f.at));
    out.edits.push_back(Edit{*at, *at, "const ", verdict, f.at});
  }

  void select(const Use& u, const Finding& f, FileFix& out) const {
    const SelectFix fix = fix_select(s_, u, settings_);
    if (fix.left) out.left.push_back({f.at, *fix.left});
    for (const Cut& c : fix.cuts) {
      out.edits.push_back(c.lines
                              ? removal(c.range, c.verdict, c.at)
                              : Edit{c.range.begin, c.range.end, c.replacement, c.verdict, c.at});
    }
  }

  // One attribute holding gates in its `cfg_attr` lists, written anew.
  void cfg_attr(uint32_t hash, FileFix& out) const {
    std::vector<std::string> nevers;
    std::vector<Left> left;
    const bool inner = t_[hash + 1].is_punct('!');
    const uint32_t open = hash + (inner ? 2 : 1);
    // The outermost `cfg_attr`'s `(`: the token after its name.
    const uint32_t group = open + 2;
    Bytes at{t_[hash].start, end_byte(s_.partner[open])};
    std::optional<std::string> rebuilt = rebuild(group, {}, nevers, left, out);
    if (!left.empty()) {
      out.left.insert(out.left.end(), left.begin(), left.end());
      // The attribute stays whole, and so do its other decided gates: each
      // is said to be left, or the user would be told of nothing.
      for (uint32_t i = 0; i < uses_.uses.size(); ++i) {
        const auto found = finding_of_.find(i);
        const Use& u = uses_.uses[i];
        if (u.hash != hash || u.cfg_attrs.empty() || found == finding_of_.end()) continue;
        const Finding& f = *found->second;
        bool said = f.verdict == Verdict::Error;
        for (const Left& l : left) said = said || l.at.begin == f.at.begin;
        if (!said) {
          out.left.push_back({f.at, "in a `cfg_attr` that stays as it is for another gate in it"});
        }
      }
      return;
    }
    if (!rebuilt) return;
    if (inner && !nevers.empty()) {
      out.left.push_back({at, "an inner attribute: what it stands on is the module"});
      return;
    }
    const std::string bang = inner ? "#![" : "#[";
    std::vector<std::string> attrs;
    std::set<std::string> seen;
    for (const std::string& c : nevers) {
      if (seen.insert(c).second) attrs.push_back(bang + "cfg(not(" + c + "))]");
    }
    if (!rebuilt->empty()) attrs.push_back(bang + *rebuilt + "]");
    const std::string verdict = nevers.empty() ? "always" : "never";
    if (attrs.empty()) {
      out.edits.push_back(removal(at, verdict, at));
      return;
    }
    std::string with;
    for (const std::string& a : attrs) with += (with.empty() ? "" : separator(at)) + a;
    out.edits.push_back(Edit{at.begin, at.end, with, verdict, at});
  }

  std::optional<std::string> rebuild(uint32_t group, std::vector<std::string> conds,
                                     std::vector<std::string>& nevers, std::vector<Left>& left,
                                     FileFix& out) const {
    const uint32_t close = std::min(s_.partner[group], n_);
    const auto list = entries(group + 1, close);
    if (list.empty()) return std::nullopt;
    const Bytes pred = bytes(list[0].first, list[0].second);
    conds.push_back(slice(pred.begin, pred.end));
    std::string cond = conds[0];
    if (conds.size() > 1) {
      cond = "all(";
      for (size_t k = 0; k < conds.size(); ++k) cond += (k ? ", " : "") + conds[k];
      cond += ")";
    }
    bool changed = false;
    std::vector<std::string> kept;
    for (size_t k = 1; k < list.size(); ++k) {
      const Bytes whole = bytes(list[k].first, list[k].second);
      std::string text = slice(whole.begin, whole.end);
      const Use* use = nullptr;
      const Finding* f = nullptr;
      for (uint32_t i = 0; i < uses_.uses.size(); ++i) {
        const Use& u = uses_.uses[i];
        if (!u.cfg_attrs.empty() && u.cfg_attrs.back() == group && u.path_first == list[k].first) {
          use = &u;
          const auto found = finding_of_.find(i);
          if (found != finding_of_.end()) f = found->second;
        }
      }
      if (use && f) {
        const Fate fate = fate_of(*use, *f);
        switch (fate.kind) {
          case Fate::Kind::Keep:
            break;
          case Fate::Kind::Drop:
            changed = true;
            continue;
          case Fate::Kind::DropItem:
            changed = true;
            nevers.push_back(cond);
            continue;
          case Fate::Kind::Attrs:
            changed = true;
            kept.insert(kept.end(), fate.texts.begin(), fate.texts.end());
            continue;
          case Fate::Kind::Splice:
            changed = true;
            text = slice(whole.begin, fate.range.begin) + fate.texts[0] +
                   slice(fate.range.end, whole.end);
            break;
          case Fate::Kind::Const:
            left.push_back({f->at, "`const` under `cfg_attr` has no attribute to stand for it"});
            break;
        }
      } else if (skip(list[k].first + 1) == list[k].second &&
                 t_[list[k].first].kind == Kind::Ident &&
                 lexer::text_of(t_[list[k].first], text_) == "cfg_attr" &&
                 t_[list[k].first + 1].kind == Kind::Open && t_[list[k].first + 1].ch == '(') {
        const std::optional<std::string> inner =
            rebuild(list[k].first + 1, conds, nevers, left, out);
        if (inner) {
          changed = true;
          if (inner->empty()) continue;
          text = *inner;
        }
      }
      kept.push_back(text);
    }
    if (!changed) return std::nullopt;
    if (kept.empty()) return std::string();
    std::string with = "cfg_attr(" + conds.back();
    for (const std::string& k : kept) with += ", " + k;
    return with + ")";
  }

  std::string_view text_;
  const Settings& settings_;
  const Names& names_;
  const uint32_t file_;
  const Source& s_;
  const std::vector<Token>& t_;
  const uint32_t n_;
  const Uses& uses_;
  // What the gate of `u` becomes, for settles(): a gate that goes whole, an
  // item that goes, `cfg!` written as `true` or `false`, a `const` fn, or a
  // selector rewritten in place; anything else (attributes written anew, a
  // gate left for the item under it) leaves the next round to find out.
  void settling(const Use& u, const Finding& f, const Fate& fate, bool edited) {
    switch (fate.kind) {
      case Fate::Kind::Keep:
      case Fate::Kind::Drop:
        return;
      case Fate::Kind::DropItem:
      case Fate::Kind::Const:
        settles_ = settles_ && edited;
        return;
      case Fate::Kind::Attrs:
        settles_ = false;
        return;
      case Fate::Kind::Splice:
        break;
    }
    if (f.verdict != Verdict::Simplify) return;  // `cfg!` as `true` or `false`
    if (u.macro == Macro::Cfg) {
      rewrites_.push_back(Rewrite{fate.range, Macro::Cfg, "(" + fate.texts[0] + ")"});
      return;
    }
    // A selector attribute renamed where its path stays, up to its last
    // segment: the same name of the crate, in the same scope.
    const std::string& text = fate.texts[0];
    const std::optional<Macro> m = macro_named(text.substr(0, text.find('(')));
    if (u.macro == Macro::Attr || !m || u.path_next - u.path_first < 2 ||
        fate.range.begin != t_[u.path_next - 1].start) {
      settles_ = false;
      return;
    }
    rewrites_.push_back(Rewrite{fate.range, *m, text});
  }

  std::map<uint32_t, const Finding*> finding_of_;
  bool settles_ = true;
  std::vector<Rewrite> rewrites_;
  std::vector<Bytes> dropped_;  // the items that go
  uint32_t content_;            // past the byte order mark
};

// Whether the file still reaches toolgate: a use, an import, or a path
// through a name of the crate.
bool uses_toolgate(const Parsed& l, const Uses& uses, const Settings& settings) {
  if (!uses.uses.empty() || !uses.pending.empty() || !uses.imports.empty() ||
      !uses.unsure.empty()) {
    return true;
  }
  auto is_crate = [&](std::string_view w) {
    return std::find(settings.crates.begin(), settings.crates.end(), w) != settings.crates.end();
  };
  for (const PathStart& p : l.scan.paths) {
    if (is_crate(p.name)) return true;
  }
  for (const Decl& d : l.scan.decls) {
    if (d.kind == Decl::Kind::ExternCrate && is_crate(d.path[0])) return true;
  }
  return false;
}

// The imports of `l` that go: `gone` holds the first token of each. Edits
// to the `use` declarations that hold them.
class Pruner {
 public:
  Pruner(const Parsed& l, const Fixer& lines, const std::set<uint32_t>& gone)
      : l_(l),
        t_(l.source.tokens),
        n_(static_cast<uint32_t>(t_.size())),
        lines_(lines),
        gone_(gone) {}

  void declaration(uint32_t keyword, std::vector<Edit>& out) const {
    uint32_t semi = keyword + 1;
    while (semi < n_ && !t_[semi].is_punct(';')) semi = skip(semi);
    if (semi >= n_) return;
    const std::optional<std::string> tree = prune(keyword + 1, semi);
    if (!tree) return;
    const Bytes at{t_[keyword].start, t_[semi].end()};
    if (!tree->empty()) {
      out.push_back(Edit{t_[keyword + 1].start, t_[semi - 1].end(), *tree, "import", at});
      return;
    }
    // Its attributes and doc comments go with it.
    uint32_t first = keyword;
    while (first >= 1 && t_[first - 1].kind == Kind::Close && t_[first - 1].ch == ']') {
      const uint32_t open = l_.source.partner[first - 1];
      if (open == 0 || open >= n_ || !t_[open - 1].is_punct('#')) break;
      first = open - 1;
    }
    const Bytes whole{doc_start(l_.source, first), at.end};
    out.push_back(lines_.removal(whole, "import", at));
  }

 private:
  uint32_t skip(uint32_t k) const {
    return t_[k].kind == Kind::Open ? std::min(l_.source.partner[k], n_) + 1 : k + 1;
  }
  std::string slice(uint32_t begin, uint32_t end) const {
    return std::string(l_.text.substr(begin, end - begin));
  }

  // The tree [first, next) without its imports that go: nothing when it
  // keeps them all, empty when none is left.
  std::optional<std::string> prune(uint32_t first, uint32_t next) const {
    if (gone_.count(first)) return std::string();
    uint32_t open = first;
    while (open < next && !(t_[open].kind == Kind::Open && t_[open].ch == '{')) ++open;
    if (open >= next) return std::nullopt;
    const uint32_t close = std::min(l_.source.partner[open], n_);
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    for (uint32_t k = open + 1; k < close;) {
      uint32_t e = k;
      while (e < close && !t_[e].is_punct(',')) e = skip(e);
      if (e > k) parts.emplace_back(k, e);
      k = e + 1;
    }
    bool changed = false;
    std::vector<std::optional<std::string>> fates;
    for (const auto& p : parts) {
      fates.push_back(prune(p.first, p.second));
      changed = changed || fates.back();
    }
    if (!changed) return std::nullopt;
    std::vector<size_t> kept;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (!fates[k] || !fates[k]->empty()) kept.push_back(k);
    }
    if (kept.empty()) return std::string();
    auto text_of_part = [&](size_t k) {
      return fates[k] ? *fates[k] : slice(t_[parts[k].first].start, t_[parts[k].second - 1].end());
    };
    const std::string head = slice(t_[first].start, t_[open].start);
    if (kept.size() == 1) {
      const std::string only = text_of_part(kept[0]);
      if (only.find('{') == std::string::npos && only.rfind("self", 0) != 0) return head + only;
    }
    // The braces as written, each part that stays with what follows it up
    // to the next part that stays.
    std::string body = slice(t_[open].start, t_[parts[0].first].start);
    for (size_t j = 0; j < kept.size(); ++j) {
      const size_t k = kept[j];
      body += text_of_part(k);
      const uint32_t from = t_[parts[k].second - 1].end();
      if (j + 1 < kept.size()) {
        // From the end of this part to the start of the next part after it,
        // kept or not: the separator as written.
        body += slice(from, t_[parts[k + 1].first].start);
      } else {
        // The last one kept: what followed the last part of all.
        body += slice(t_[parts.back().second - 1].end(), t_[close].end());
      }
    }
    return head + body + slice(t_[close].end(), t_[next - 1].end());
  }

  const Parsed& l_;
  const std::vector<Token>& t_;
  const uint32_t n_;
  const Fixer& lines_;
  const std::set<uint32_t>& gone_;
};

// Two deletions that meet at the end of a file with no final newline can
// leave the newline of the line before them: the file ends as it did.
void keep_missing_newline(std::string_view text, std::vector<Edit>& edits) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  const uint32_t content = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (edits.empty() || size <= content || text.back() == '\n') return;
  if (edits.back().end != size || !edits.back().replacement.empty()) return;
  size_t k = edits.size() - 1;
  for (bool moved = true; moved;) {
    // The first of the deletions that run on to the end, taking the line
    // ends before it.
    while (k > 0 && edits[k - 1].replacement.empty() && edits[k - 1].end == edits[k].begin) --k;
    const uint32_t floor = std::max(k > 0 ? edits[k - 1].end : 0, content);
    moved = false;
    while (edits[k].begin > floor && text[edits[k].begin - 1] == '\n') {
      moved = true;
      --edits[k].begin;
      if (edits[k].begin > floor && text[edits[k].begin - 1] == '\r') --edits[k].begin;
    }
  }
}

// Deletions that each leave something on their line can together leave it
// blank (`#[a] #[b]` over an item, both gates gone): the line goes too, as
// it would have for one attribute alone on it. Lines that an edit writes
// text on stay as they are.
void drop_emptied_lines(std::string_view text, const Fixer& lines, std::vector<Edit>& edits) {
  std::vector<Edit> more;
  for (size_t k = 0; k < edits.size();) {
    // The line of edit k, and every edit that begins on it.
    const uint32_t start = lines.line_start(edits[k].begin);
    const uint32_t end = lines.line_end(edits[k].begin);
    if (end == text.size()) break;  // the last line: the file ends as it did
    size_t last = k;
    while (last < edits.size() && edits[last].begin <= end) ++last;
    bool deletions = true, covered = true;
    uint32_t at = start;
    for (size_t j = k; j < last; ++j) {
      deletions = deletions && edits[j].replacement.empty();
      covered = covered && lines.blank(at, edits[j].begin);
      at = std::max(at, edits[j].end);
    }
    covered = covered && lines.blank(at, end);
    // The line's first and last byte that are not white space.
    uint32_t first = start, past = end;
    while (first < end && is_space(text[first])) ++first;
    while (past > first && is_space(text[past - 1])) --past;
    // An edit that runs past the line end took the line with it already.
    if (deletions && covered && first < past && edits[last - 1].end <= end) {
      more.push_back(lines.removal(Bytes{first, past}, edits[k].verdict, edits[k].at));
    }
    k = last;
  }
  if (more.empty()) return;
  std::vector<Edit> all = edits;
  all.insert(all.end(), more.begin(), more.end());
  // Deletions over deletions merge; should any not, the edits stay as they were.
  if (std::optional<std::vector<Edit>> merged = normalize(std::move(all))) edits = *merged;
}

}  // namespace

std::optional<std::vector<Edit>> normalize(std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<Edit> out;
  for (Edit& e : edits) {
    if (!out.empty() && e.begin < out.back().end) {
      Edit& last = out.back();
      if (last.replacement.empty() && e.end <= last.end) continue;  // inside what goes
      if (last.replacement.empty() && e.replacement.empty()) {
        last.end = std::max(last.end, e.end);
        continue;
      }
      return std::nullopt;
    }
    if (!out.empty() && e.begin == e.end && out.back().begin == e.begin &&
        out.back().end == e.begin && e.replacement == out.back().replacement) {
      continue;  // one insertion asked twice
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string apply_edits(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(text.size());
  uint32_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.begin - at));
    out += e.replacement;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

namespace {

// Past this many rounds on its own result the fix stops where it is: each
// round's text is whole, and no real file needs more than three (the gate
// that `attr` writes, then the imports it leaves unused).
constexpr int kMaxRounds = 8;

// Where byte `at` of the text that `total` makes of the original stood in
// the original: in text copied, its place; in text an edit wrote, the
// edit's start. Where a deletion was, `at` is its end as a start (`right`),
// its start as an end.
uint32_t to_original(const std::vector<Edit>& total, uint32_t at, bool right = true) {
  int64_t delta = 0;
  for (const Edit& e : total) {
    const int64_t begin = e.begin + delta;
    const int64_t end = begin + static_cast<int64_t>(e.replacement.size());
    if (at < begin || (at == begin && !right)) break;
    if (at < end) return e.begin;
    delta += static_cast<int64_t>(e.replacement.size()) - (e.end - e.begin);
  }
  return static_cast<uint32_t>(at - delta);
}

Bytes to_original(const std::vector<Edit>& total, Bytes b) {
  const uint32_t begin = to_original(total, b.begin);
  return Bytes{begin, std::max(begin, to_original(total, b.end, false))};
}

// The edits of the original that make what `next` makes of the text that
// `total` (edits of the original) made: where an edit of `next` overlaps one
// of `total`, or meets what one wrote, the two become one; one that only
// meets where `total` deleted stays apart, so that each keeps its finding.
std::vector<Edit> compose(const std::vector<Edit>& total, std::string_view made,
                          const std::vector<Edit>& next) {
  struct Span {
    uint32_t begin, end;  // in `made`
    int total, next;      // the edit it is, of one list or the other
  };
  std::vector<Span> spans;
  int64_t delta = 0;
  for (size_t k = 0; k < total.size(); ++k) {
    const Edit& e = total[k];
    const uint32_t begin = static_cast<uint32_t>(e.begin + delta);
    spans.push_back(
        Span{begin, begin + static_cast<uint32_t>(e.replacement.size()), static_cast<int>(k), -1});
    delta += static_cast<int64_t>(e.replacement.size()) - (e.end - e.begin);
  }
  for (size_t k = 0; k < next.size(); ++k) {
    spans.push_back(Span{next[k].begin, next[k].end, -1, static_cast<int>(k)});
  }
  // By place; where several begin, those of `total` first, each list in its
  // own order (deletions of `total` that met are all at one place).
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    return (a.total >= 0) > (b.total >= 0);
  });
  // Spans that only meet are one edit when one is text that `total` wrote
  // and the other an edit of it: two of the same list stay apart.
  auto wrote = [](const Span& s) { return s.total >= 0 && s.begin < s.end; };
  std::vector<Edit> out;
  for (size_t k = 0; k < spans.size();) {
    size_t last = k + 1;
    uint32_t end = spans[k].end;
    const Span* at_end = &spans[k];
    while (last < spans.size()) {
      const Span& s = spans[last];
      const bool meets =
          s.begin == end && ((wrote(*at_end) && s.next >= 0) || (at_end->next >= 0 && wrote(s)));
      if (!(s.begin < end || meets)) break;
      if (s.end >= end) at_end = &s;
      end = std::max(end, s.end);
      ++last;
    }
    const uint32_t begin = spans[k].begin;
    const Edit* first_total = nullptr;
    const Edit* first_next = nullptr;
    std::string text;
    uint32_t at = begin;
    for (size_t j = k; j < last; ++j) {
      if (spans[j].total >= 0) {
        if (!first_total) first_total = &total[spans[j].total];
        continue;
      }
      const Edit& e = next[spans[j].next];
      if (!first_next) first_next = &e;
      text.append(made.substr(at, e.begin - at));
      text += e.replacement;
      at = e.end;
    }
    text.append(made.substr(at, end - at));
    if (!first_next) {
      for (size_t j = k; j < last; ++j) out.push_back(total[spans[j].total]);  // untouched
    } else {
      // The group's ends in the original: an edit's own where one of `total`
      // starts or ends it, else copied text.
      uint32_t from = spans[k].total >= 0 ? total[spans[k].total].begin : to_original(total, begin);
      uint32_t to = to_original(total, end, false);
      for (size_t j = k; j < last; ++j) {
        if (spans[j].total >= 0 && spans[j].end == end) to = total[spans[j].total].end;
      }
      const Edit& meta = first_total ? *first_total : *first_next;
      out.push_back(Edit{from, std::max(from, to), std::move(text), meta.verdict,
                         first_total ? meta.at : to_original(total, meta.at)});
    }
    k = last;
  }
  return out;
}

// One file of the crate, from round to round.
struct Round {
  std::string_view original;
  std::string text;  // what this round plans on
  Parsed parsed;
  bool dirty = true;        // to be read again
  bool frozen = false;      // refused: left as read
  bool planned = false;     // once, so that its findings are of the text as read
  std::vector<Edit> total;  // of the original
  std::vector<Edit> edits;  // of `text`, this round's
  // The imports this round's text reached through: their keyword and name.
  std::set<std::pair<uint32_t, std::string>> referenced;
  std::set<std::pair<uint32_t, std::string>> was_referenced;
  FileFix fix;
  // This round's edits leave the next round nothing to do in this file
  // (next_round_idle), and its `left` already stands in the original.
  bool settled = false;
  bool left_mapped = false;
};

// Whether the audit finds nothing in the gate `w` writes, read from its
// text alone: what it decides is its macro, its arguments' tokens and the
// settings, as wherever it stands.
bool decided_whole(const Rewrite& w, const std::string& rel, const Settings& settings) {
  Source s;
  std::vector<Problem> problems;
  if (!read_source(w.text, s, problems) || !problems.empty() || s.tokens.empty()) return false;
  const uint32_t n = static_cast<uint32_t>(s.tokens.size());
  Use u{};
  u.macro = w.macro;
  u.call_site = Bytes{0, static_cast<uint32_t>(w.text.size())};
  u.group = kNoPartner;
  // `cfg!`'s input is its group; a selector attribute's name comes first.
  const uint32_t open = w.macro == Macro::Cfg ? 0 : 1;
  if (open < n) {
    if (s.tokens[open].kind != Kind::Open || s.tokens[open].ch != '(' || s.partner[open] != n - 1) {
      return false;
    }
    u.group = open;
    u.args_first = open + 1;
    u.args_last = n - 1;
  } else if (w.macro == Macro::Cfg || n != 1) {
    return false;
  }
  u.path_first = 0;
  u.path_next = open;
  Uses uses;
  uses.uses.push_back(std::move(u));
  return audit_uses(rel, s, uses, settings).empty();
}

const char* const kOverlap =
    "two of its edits overlap: a fault of cargo-toolgate, nothing was changed";

bool keeps(const FixFile& file, uint32_t at) {
  return std::find(file.keep.begin(), file.keep.end(), at) != file.keep.end();
}

// Whether the next round, reading again the text that `edits` make of a
// file, would make no edit of it and leave what this round left: then it
// need not be read again. The next round plans on what the scan reads in the
// new text, so it finds what this round did unless the edits change that:
//   - each edit takes out a gate's attribute, an item, or a `cfg!` call (for
//     `true` or `false`), or puts `const ` before a fn, or rewrites a
//     selector in place (Fixer::settles); what they write holds no path, no
//     attribute and no macro call but the rewritten gate's own;
//   - every edit is whole tokens, balanced, and what it leaves side by side
//     cannot join into other tokens or a new path, call, attribute or
//     module: the token before a removal ends a statement, an item, an
//     attribute or opens a block, `true` and `false` stand after what begins
//     an expression and before no `!` or `:`, a selector is rewritten
//     between `::` or `(` and a close or `,`; so every other token stays in
//     the same group, scope and macro call;
//   - no declaration (`use`, `mod`, `extern crate`, a type) is edited, and
//     the file imports nothing of toolgate: every name resolves as it did,
//     and no import can be left unused by the gates that go (the crate's
//     other files must import nothing either, as rounds_of checks);
//   - every other gate reads as it did: its own tokens decide it, but for
//     `attr(…, const)`, which reads the item under it (so such a gate must
//     go), a `select!`, which reads where it stands (so there must be
//     none), and the gates this round left for what stands under them (a
//     gate left at all must lie clear of every edit);
//   - each rewritten selector is one the audit finds nothing more in,
//     decided here from its own text, as the next round would decide it;
//   - some gate stays, so the file still reaches toolgate.
// Anything else is left to the next round, which reads the file again.
bool next_round_idle(const FixFile& file, const Round& r, const Uses& uses, const Fixer& fixer,
                     const Settings& settings) {
  if (!fixer.settles() || !file.keep.empty() || !uses.imports.empty()) return false;
  const std::vector<Token>& t = r.parsed.source.tokens;
  const uint32_t n = static_cast<uint32_t>(t.size());
  auto text_is = [&](uint32_t k, std::string_view w) {
    return k < n && t[k].kind == Kind::Ident && lexer::text_of(t[k], r.text) == w;
  };
  auto ends_something = [&](uint32_t k) {
    return k < n && (t[k].is_punct(';') || t[k].kind == Kind::Close ||
                     (t[k].kind == Kind::Open && t[k].ch == '{'));
  };
  auto overlaps = [](Bytes a, const Edit& e) {
    const uint32_t a_end = std::max(a.end, a.begin + 1);
    return e.begin < a_end && a.begin < std::max(e.end, e.begin + 1);
  };
  for (const Edit& e : r.edits) {
    // The tokens either side of the edit: `before` ends at or before it,
    // `after` starts at or after it.
    const uint32_t after = static_cast<uint32_t>(
        std::lower_bound(t.begin(), t.end(), e.end,
                         [](const Token& a, uint32_t at) { return a.start < at; }) -
        t.begin());
    const uint32_t first = static_cast<uint32_t>(
        std::lower_bound(t.begin(), t.end(), e.begin,
                         [](const Token& a, uint32_t at) { return a.start < at; }) -
        t.begin());
    const uint32_t before = first == 0 ? kNoPartner : first - 1;
    if (before != kNoPartner && t[before].end() > e.begin) return false;
    for (const Decl& d : r.parsed.scan.decls) {
      if (d.keyword < n && t[d.keyword].start >= e.begin && t[d.keyword].start < e.end) {
        return false;
      }
    }
    if (e.replacement.empty()) {
      if (before == kNoPartner ? after < n && t[after].is_punct('#') : !ends_something(before)) {
        return false;
      }
      continue;
    }
    if (e.begin == e.end) {
      // `const ` before a fn, after what ends the item before or its `pub`.
      if (e.replacement != "const " || after >= n || t[after].start != e.begin) return false;
      if (before != kNoPartner && !ends_something(before) && !text_is(before, "pub")) {
        return false;
      }
      continue;
    }
    // Whole tokens replaced.
    if (first >= n || t[first].start != e.begin || after == 0 || t[after - 1].end() != e.end) {
      return false;
    }
    const bool apart = after >= n || t[after].start > e.end;
    if (e.replacement == "true" || e.replacement == "false") {
      const bool opens = before == kNoPartner || t[before].kind == Kind::Open ||
                         (t[before].kind == Kind::Punct && t[before].ch != '#' &&
                          t[before].ch != '$' && t[before].ch != ':') ||
                         text_is(before, "if") || text_is(before, "while") ||
                         text_is(before, "match") || text_is(before, "return");
      const bool closes =
          after >= n ||
          (t[after].kind == Kind::Punct && t[after].ch != '!' && t[after].ch != ':') ||
          t[after].kind == Kind::Close || (apart && t[after].kind == Kind::Open);
      if (!opens || !closes) return false;
      continue;
    }
    bool rewrite = false;
    for (const Rewrite& w : fixer.rewrites()) {
      rewrite = rewrite || (w.range.begin == e.begin && w.range.end == e.end);
    }
    if (!rewrite || before == kNoPartner || after >= n) return false;
    if (!(t[before].is_punct(':') || (t[before].kind == Kind::Open && t[before].ch == '(')) ||
        !(t[after].kind == Kind::Close || t[after].is_punct(','))) {
      return false;
    }
  }
  for (const Left& l : r.fix.left) {
    for (const Edit& e : r.edits) {
      if (overlaps(l.at, e)) return false;
    }
  }
  bool stays = !fixer.rewrites().empty();
  for (const Use& u : uses.uses) {
    bool touched = false;
    for (const Edit& e : r.edits) touched = touched || overlaps(u.call_site, e);
    stays = stays || !touched;
    // A `select!` reads where it stands (an item, a statement, an
    // expression), which what an edit leaves before it may change.
    if (!touched && u.macro == Macro::Select) return false;
    if (touched || u.macro != Macro::Attr) continue;
    for (uint32_t k = u.args_first; k < u.args_last && k < n; ++k) {
      if (text_is(k, "const")) return false;
    }
  }
  if (!stays) return false;
  for (const Rewrite& w : fixer.rewrites()) {
    if (!decided_whole(w, file.rel, settings)) return false;
  }
  return true;
}

// This round's edits of one file: its gates, and the imports in `gone`.
void plan(const FixFile& file, Round& r, const Names& names, uint32_t index,
          const std::set<uint32_t>& gone, const Settings& settings) {
  const Uses& uses = names.uses(index);
  std::vector<Finding> findings = audit_uses(file.rel, r.parsed.source, uses, settings);
  if (!r.planned) {
    r.fix.findings = findings;
    r.fix.gates = static_cast<uint32_t>(uses.uses.size());
    r.fix.unresolved = uses.unresolved;
  }
  r.planned = true;
  FileFix out;
  // The gates to keep, by where they stood in the text as read.
  std::vector<Left> kept;
  if (!file.keep.empty()) {
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const Finding& f) {
                                    if (!keeps(file, to_original(r.total, f.at.begin)))
                                      return false;
                                    kept.push_back(Left{f.at, file.keep_why});
                                    return true;
                                  }),
                   findings.end());
  }
  Fixer fixer(r.text, settings, r.parsed.source, uses, findings, names, index);
  fixer.gates(out);
  out.left.insert(out.left.end(), kept.begin(), kept.end());
  std::set<uint32_t> keywords;
  for (const Import& i : uses.imports) {
    if (gone.count(i.first)) keywords.insert(i.keyword);
  }
  if (!keywords.empty()) {
    const Pruner pruner(r.parsed, fixer, gone);
    for (uint32_t k : keywords) pruner.declaration(k, out.edits);
  }
  std::optional<std::vector<Edit>> edits = normalize(std::move(out.edits));
  r.fix.left = std::move(out.left);
  if (!edits) {
    r.fix.refused = kOverlap;
    r.edits.clear();
    return;
  }
  drop_emptied_lines(r.text, fixer, *edits);
  keep_missing_newline(r.text, *edits);
  r.edits = std::move(*edits);
  r.settled = !r.edits.empty() && next_round_idle(file, r, uses, fixer, settings);
}

}  // namespace

FileFix fix_text(const std::string& file, std::string_view text, const Settings& settings) {
  return fix_crate({FixFile{{file, "crate", text}}}, settings)[0];
}

namespace {

// Round `round`'s reading of a file that changed: what rustc cannot read is
// refused, the first time as read, later as the fix's own fault.
void read_round(Round& r, int round) {
  if (!r.dirty) return;
  try {
    parse(r.text, r.parsed);
  } catch (const std::exception& e) {
    r.parsed.readable = false;
    r.frozen = true;
    r.fix.uses_toolgate = true;
    r.fix.refused = std::string("it could not be read (") + e.what() + "); nothing was changed";
    return;
  }
  r.dirty = false;
  if (r.parsed.readable || r.frozen) return;
  r.frozen = true;
  r.fix.uses_toolgate = true;
  if (round == 0) {
    r.fix.refused = "rustc cannot read it as it is";
    return;
  }
  r.fix.refused =
      "its edits would leave it unreadable: a fault of cargo-toolgate, nothing was changed";
  r.total.clear();
  r.text = std::string(r.original);
  parse(r.text, r.parsed);
}

// The imports that go this round, as (crate file, decl): reached through in
// the round before, and through nothing now but imports that go too.
std::set<std::pair<uint32_t, uint32_t>> going(const Names& names, const std::vector<FixFile>& files,
                                              const std::vector<Round>& rounds,
                                              const std::vector<uint32_t>& index) {
  std::set<std::pair<uint32_t, uint32_t>> gone;
  for (size_t k = 0; k < rounds.size(); ++k) {
    if (index[k] == kNoPartner || rounds[k].frozen) continue;
    for (const Import& i : names.uses(index[k]).imports) {
      const Referrers& by = names.referrers(DeclRef{index[k], i.decl});
      const uint32_t at = rounds[k].parsed.source.tokens[i.keyword].start;
      if (keeps(files[k], to_original(rounds[k].total, at))) continue;
      if (!i.pub && !i.in_macro_rules && by.others == 0 &&
          rounds[k].was_referenced.count({at, i.alias})) {
        gone.insert({index[k], i.decl});
      }
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = gone.begin(); it != gone.end();) {
      bool kept = false;
      for (const DeclRef& d : names.referrers(DeclRef{it->first, it->second}).imports) {
        kept = kept || !gone.count({d.file, d.decl});
      }
      if (kept) {
        it = gone.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
  }
  return gone;
}

// A file's next text, from this round's edits; what it reached through,
// where that stands in the next text.
void advance(Round& r) {
  r.was_referenced.clear();
  for (const auto& ref : r.referenced) {
    int64_t delta = 0;
    bool inside = false;
    for (const Edit& e : r.edits) {
      if (e.end <= ref.first) {
        delta += static_cast<int64_t>(e.replacement.size()) - (e.end - e.begin);
      } else if (e.begin <= ref.first) {
        inside = true;
      }
    }
    if (!inside) r.was_referenced.insert({static_cast<uint32_t>(ref.first + delta), ref.second});
  }
  r.total = compose(r.total, r.text, r.edits);
  r.text = apply_edits(r.text, r.edits);
  r.dirty = true;
}

// The rounds of the fix over `files` as one crate. Of the first round:
// what its names leaned on outside these files, what the root among them
// gives every module, and whether rustc could read any of them.
// `spare`, given with one file, lends its buffers to that file's reading
// and takes them back.
std::vector<FileFix> rounds_of(const std::vector<FixFile>& files, const Settings& settings,
                               Leaning* leaning, Preludes* preludes, bool* readable = nullptr,
                               Parsed* spare = nullptr) {
  std::vector<Round> rounds(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    rounds[k].original = files[k].text;
    rounds[k].text = std::string(files[k].text);
  }
  if (spare && files.size() == 1) std::swap(rounds[0].parsed, *spare);
  for (int round = 0;; ++round) {
    in_parallel(files.size(), [&](size_t k) { read_round(rounds[k], round); });
    // The crate as rustc would read it: the files it can.
    std::vector<CrateFile> crate;
    std::vector<uint32_t> index(files.size(), kNoPartner);
    for (size_t k = 0; k < files.size(); ++k) {
      if (!rounds[k].parsed.readable) continue;
      index[k] = static_cast<uint32_t>(crate.size());
      crate.push_back(CrateFile{files[k].module, &rounds[k].parsed.source, &rounds[k].parsed.scan});
    }
    const Names names(crate, settings.crates);
    if (round == 0 && readable) *readable = !crate.empty();
    if (round == 0) {
      *leaning = names.leaning();
      for (size_t k = 0; k < files.size(); ++k) {
        if (files[k].module == "crate" && index[k] != kNoPartner) {
          *preludes = preludes_of(rounds[k].parsed.scan, settings.crates);
        }
      }
    }
    const std::set<std::pair<uint32_t, uint32_t>> gone = going(names, files, rounds, index);
    std::vector<char> edited(files.size(), 0);
    in_parallel(files.size(), [&](size_t k) {
      Round& r = rounds[k];
      r.edits.clear();
      if (index[k] == kNoPartner || r.frozen) return;
      const Uses& uses = names.uses(index[k]);
      std::set<uint32_t> firsts;
      for (const Import& i : uses.imports) {
        if (gone.count({index[k], i.decl})) firsts.insert(i.first);
      }
      try {
        plan(files[k], r, names, index[k], firsts,
             files[k].settings ? *files[k].settings : settings);
      } catch (const std::exception& e) {
        r.edits.clear();
        r.fix.refused =
            std::string("it could not be planned (") + e.what() + "); nothing was changed";
        return;
      }
      r.referenced.clear();
      for (const Import& i : uses.imports) {
        if (i.referenced) r.referenced.insert({r.parsed.source.tokens[i.keyword].start, i.alias});
      }
      r.fix.uses_toolgate = uses_toolgate(r.parsed, uses, settings);
      edited[k] = !r.edits.empty() && round + 1 < kMaxRounds;
    });
    // The next round is read only where it could find something: in no
    // file that it reads again (see next_round_idle), and where no file of
    // the crate imports anything of toolgate, so that no edit can leave an
    // import in another file unused.
    bool idle = true;
    for (size_t k = 0; k < files.size() && idle; ++k) {
      const Round& r = rounds[k];
      if (index[k] == kNoPartner || r.frozen) continue;
      idle = !r.fix.refused && (!edited[k] || r.settled) && names.uses(index[k]).imports.empty();
    }
    if (idle) {
      for (size_t k = 0; k < files.size(); ++k) {
        Round& r = rounds[k];
        if (!edited[k]) continue;
        for (Left& l : r.fix.left) l.at = to_original(r.total, l.at);
        r.left_mapped = true;
        r.total = compose(r.total, r.text, r.edits);
      }
      break;
    }
    bool any = false;
    for (size_t k = 0; k < files.size(); ++k) {
      Round& r = rounds[k];
      if (r.fix.refused && !r.frozen) {
        // Planned as no file should be: left as read, and the crate read
        // again without its edits.
        r.frozen = true;
        r.fix.uses_toolgate = true;
        r.total.clear();
        r.edits.clear();
        r.text = std::string(r.original);
        r.dirty = true;
        any = true;
      } else if (edited[k]) {
        advance(r);
        any = true;
      } else {
        r.was_referenced = r.referenced;
      }
    }
    if (!any) break;
  }
  std::vector<FileFix> out(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    Round& r = rounds[k];
    out[k] = std::move(r.fix);
    if (out[k].refused) {
      out[k].edits.clear();
      out[k].left.clear();
      continue;
    }
    if (!r.left_mapped) {
      for (Left& l : out[k].left) l.at = to_original(r.total, l.at);
    }
    out[k].edits = std::move(r.total);
  }
  if (spare && files.size() == 1) std::swap(rounds[0].parsed, *spare);
  return out;
}

}  // namespace

FixedAlone fix_alone(const FixFile& file, const Settings& settings) {
  FixedAlone out;
  Leaning leaning;
  Preludes preludes;
  bool readable = false;
  // The buffers of the reading kept from one file to the next, as
  // read_alone keeps its own: on many threads, returning large blocks to
  // the system costs more than lexing.
  thread_local Parsed spare;
  try {
    out.fix = std::move(rounds_of({file}, settings, &leaning, &preludes, &readable, &spare)[0]);
  } catch (const std::exception& e) {
    out.fix = FileFix{};
    out.fix.refused =
        std::string("it could not be planned (") + e.what() + "); nothing was changed";
    out.fix.uses_toolgate = true;
    return out;
  }
  // A file that rustc cannot read, or that the fix refuses, is the audit's
  // to read its own way.
  if (!readable || out.fix.refused) return out;
  FileAudit audit;
  audit.findings = out.fix.findings;
  std::stable_sort(audit.findings.begin(), audit.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.at.begin < b.at.begin; });
  audit.gates = out.fix.gates;
  audit.unresolved = out.fix.unresolved;
  audit.leaning = std::move(leaning);
  audit.preludes = std::move(preludes);
  out.audit = std::move(audit);
  return out;
}

std::vector<FileFix> fix_crate(const std::vector<FixFile>& files, const Settings& settings) {
  // Most files resolve alone: their gates and imports reach nothing in the
  // others. Each is fixed by itself, on every core, its buffers freed before
  // the next; only when some file leans on another is the crate fixed as one.
  std::vector<FileFix> out(files.size());
  std::vector<Leaning> leaning(files.size());
  Preludes root;
  std::vector<Preludes> preludes(files.size());
  in_parallel(files.size(), [&](size_t k) {
    FixedAlone alone = fix_alone(files[k], settings);
    out[k] = std::move(alone.fix);
    if (alone.audit) {
      leaning[k] = std::move(alone.audit->leaning);
      preludes[k] = std::move(alone.audit->preludes);
    }
  });
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k].module == "crate") root = preludes[k];
  }
  if (files.size() == 1 || resolves_alone(leaning, root)) return out;
  Leaning all;
  try {
    return rounds_of(files, settings, &all, &root);
  } catch (const std::exception& e) {
    for (FileFix& f : out) {
      f = FileFix{};
      f.refused =
          std::string("its crate could not be planned (") + e.what() + "); nothing was changed";
      f.uses_toolgate = true;
    }
    return out;
  }
}

namespace {

// The edits of one gate (all that its finding made) in a view, in order.
std::vector<const Edit*> edits_at(const FileFix& view, Bytes at) {
  std::vector<const Edit*> out;
  for (const Edit& e : view.edits) {
    if (e.at == at) out.push_back(&e);
  }
  return out;
}

bool same_edits(const std::vector<const Edit*>& a, const std::vector<const Edit*>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k]->begin != b[k]->begin || a[k]->end != b[k]->end ||
        a[k]->replacement != b[k]->replacement || a[k]->verdict != b[k]->verdict) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<Bytes> disputed(const std::vector<FileFix>& views) {
  std::vector<Bytes> out;
  for (size_t v = 0; v < views.size(); ++v) {
    for (const Edit& e : views[v].edits) {
      bool known = false;
      for (const Bytes& b : out) known = known || b == e.at;
      if (known) continue;
      const std::vector<const Edit*> mine = edits_at(views[v], e.at);
      for (size_t w = 0; w < views.size(); ++w) {
        if (w != v && !same_edits(mine, edits_at(views[w], e.at))) {
          out.push_back(e.at);
          break;
        }
      }
    }
  }
  return out;
}

FileFix agreed(std::vector<FileFix> views, const std::string& crates) {
  if (views.empty()) return FileFix{};
  FileFix out;
  for (const FileFix& v : views) {
    out.uses_toolgate = out.uses_toolgate || v.uses_toolgate;
    if (v.refused && !out.refused) out.refused = v.refused;
    for (const Left& l : v.left) {
      bool said = false;
      for (const Left& m : out.left) {
        said = said || (m.at == l.at && m.why == l.why);
      }
      if (!said) out.left.push_back(l);
    }
  }
  if (out.refused) {
    out.left.clear();
    return out;
  }
  // A gate's edits stay when every view makes them alike. Once one gate
  // stays that some view edits, an import that view prunes may still be
  // its name: every import stays too.
  const std::vector<Bytes> apart_at = disputed(views);
  auto is_apart = [&](const Edit& e) {
    for (const Bytes& b : apart_at) {
      if (b == e.at) return true;
    }
    return false;
  };
  // The gates apart, each once, for their notes.
  std::vector<Bytes> gates;
  for (const FileFix& v : views) {
    for (const Edit& e : v.edits) {
      if (!is_apart(e) || e.verdict == "import") continue;
      bool said = false;
      for (const Bytes& b : gates) said = said || b == e.at;
      if (!said) gates.push_back(e.at);
    }
  }
  for (const Edit& e : views[0].edits) {
    if (is_apart(e) || (!gates.empty() && e.verdict == "import")) continue;
    out.edits.push_back(e);
  }
  for (const Bytes& b : gates) out.left.push_back(Left{b, apart(crates)});
  // What the edits kept come of: the first view's, whose edits they are.
  out.findings = std::move(views[0].findings);
  return out;
}

namespace {

// Past this many passes, gates that crates dispute stop being kept for the
// next: agreed() then keeps every import of the files concerned.
constexpr int kMaxPasses = 4;

}  // namespace

std::vector<FileFix> fix_crates(std::vector<SharedCrate> crates, size_t count,
                                const std::vector<std::string>& named) {
  std::vector<size_t> views_of(count, 0);
  for (const SharedCrate& c : crates) {
    for (size_t id : c.ids) ++views_of[id];
  }
  std::vector<std::vector<FileFix>> of(crates.size());
  std::vector<char> stale(crates.size(), 1);
  std::vector<std::vector<uint32_t>> keep(count);
  for (int pass = 0;; ++pass) {
    for (size_t c = 0; c < crates.size(); ++c) {
      if (!stale[c] || crates[c].files.empty()) continue;
      for (size_t j = 0; j < crates[c].files.size(); ++j) {
        const size_t id = crates[c].ids[j];
        crates[c].files[j].keep = keep[id];
        crates[c].files[j].keep_why = apart(named[id]);
      }
      of[c] = fix_crate(crates[c].files, crates[c].settings);
      stale[c] = 0;
    }
    if (pass + 1 == kMaxPasses) break;
    // What the views of each shared file dispute, kept from now on.
    std::vector<std::vector<FileFix>> shared(count);
    for (size_t c = 0; c < crates.size(); ++c) {
      for (size_t j = 0; j < crates[c].ids.size(); ++j) {
        if (views_of[crates[c].ids[j]] > 1) shared[crates[c].ids[j]].push_back(of[c][j]);
      }
    }
    bool more = false;
    for (size_t id = 0; id < count; ++id) {
      for (const Bytes& b : shared[id].size() > 1 ? disputed(shared[id]) : std::vector<Bytes>{}) {
        if (std::find(keep[id].begin(), keep[id].end(), b.begin) != keep[id].end()) continue;
        keep[id].push_back(b.begin);
        more = true;
        for (size_t c = 0; c < crates.size(); ++c) {
          if (std::find(crates[c].ids.begin(), crates[c].ids.end(), id) != crates[c].ids.end()) {
            stale[c] = 1;
          }
        }
      }
    }
    if (!more) break;
  }
  std::vector<std::vector<FileFix>> views(count);
  for (size_t c = 0; c < crates.size(); ++c) {
    for (size_t j = 0; j < crates[c].ids.size(); ++j) {
      views[crates[c].ids[j]].push_back(std::move(of[c][j]));
    }
  }
  std::vector<FileFix> out(count);
  in_parallel(count, [&](size_t id) {
    out[id] =
        views[id].size() == 1 ? std::move(views[id][0]) : agreed(std::move(views[id]), named[id]);
  });
  return out;
}

}  // namespace cli
}  // namespace toolgate
