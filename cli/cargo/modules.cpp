#include "cargo/modules.h"

#include <algorithm>
#include <cstring>  // memchr, memcmp
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>  // move

#include "lexer.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;
using native::lexer::Kind;
using native::lexer::Literal;
using native::lexer::Token;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// Deeper than this, `cfg_attr` nests are not followed: no real code comes
// near, and the attribute reader recurses.
constexpr int kMaxAttrNesting = 32;
// The folders one inline module can stand for: each `cfg_attr(…, path)` on
// it and on those around it doubles them.
constexpr size_t kMaxPlaces = 16;

// Where a declaration stands, as rustc's expander keeps it: the folder of the
// module, whether that module's file is a non-mod-rs one (a.rs, whose `mod
// x;` looks under a/), and whether it is in a block.
struct Place {
  fs::path dir;
  std::string relative;
  bool block = false;
  bool macro = false;  // inside another macro's call
  std::string module;
};

bool same_place(const Place& a, const Place& b) {
  return a.dir == b.dir && a.relative == b.relative && a.block == b.block && a.macro == b.macro &&
         a.module == b.module;
}

struct Candidate {
  std::string path;
  bool conditional;  // from a `cfg_attr`
};

// A `mod x;` or an `include!("…")` as the scanner finds it.
struct Decl {
  bool include;
  std::string name;  // the module's name, or the included path
  std::vector<Place> places;
  std::vector<Candidate> paths;  // `#[path]` values in the order rustc tries them
  bool default_too;              // and x.rs or x/mod.rs when none of them applies
  bool cfg;                      // under a `#[cfg]`
  uint32_t offset;
};

struct Scan {
  std::vector<Decl> decls;
  std::vector<InlineModule> inline_modules;
  std::vector<DataFile> data;
  std::vector<TreeNote> notes;  // without their file
};

// What a string literal stands for, as rustc unescapes it; nothing for
// another literal, a suffix or an escape it refuses.
std::optional<std::string> string_value(const Token& t, std::string_view src) {
  const std::string_view s = native::lexer::text_of(t, src);
  if (t.kind != Kind::Literal) return std::nullopt;
  if (t.literal == Literal::RawStr) {
    size_t h = 1;
    while (h < s.size() && s[h] == '#') ++h;
    const size_t hashes = h - 1;
    if (h >= s.size() || s[h] != '"' || s.size() < h + 2 + hashes) return std::nullopt;
    const size_t close = s.size() - 1 - hashes;
    if (s[close] != '"') return std::nullopt;  // a suffix
    return std::string(s.substr(h + 1, close - h - 1));
  }
  if (t.literal != Literal::Str || s.size() < 2 || s.back() != '"') return std::nullopt;
  std::string out;
  const std::string_view body = s.substr(1, s.size() - 2);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out += body[i];
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    const char e = body[i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 't') {
      out += '\t';
    } else if (e == '0') {
      out += '\0';
    } else if (e == '\\' || e == '\'' || e == '"') {
      out += e;
    } else if (e == '\n' || e == '\r') {
      while (i + 1 < body.size() && (body[i + 1] == ' ' || body[i + 1] == '\t' ||
                                     body[i + 1] == '\n' || body[i + 1] == '\r')) {
        ++i;
      }
    } else if (e == 'x') {
      if (i + 2 >= body.size()) return std::nullopt;
      unsigned v = 0;
      for (int k = 1; k <= 2; ++k) {
        const char c = body[i + k];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
      }
      if (v > 0x7F) return std::nullopt;
      out += static_cast<char>(v);
      i += 2;
    } else if (e == 'u') {
      const size_t close = body.find('}', i);
      if (i + 1 >= body.size() || body[i + 1] != '{' || close == std::string_view::npos) {
        return std::nullopt;
      }
      uint32_t v = 0;
      size_t digits = 0;
      for (size_t k = i + 2; k < close; ++k) {
        const char c = body[k];
        if (c == '_') continue;
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0 || ++digits > 6) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
      }
      if (digits == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      if (v < 0x80) {
        out += static_cast<char>(v);
      } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
      } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
      }
      i = close;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// One file's declarations, inline modules and data, in one pass over its
// tokens. Groups are not recursed into: each open delimiter pushes a frame
// that names the context inside it and its close pops it, so any nesting
// costs memory in proportion to the file, never stack. rustc refuses a file
// whose delimiters do not match, so any close ends the innermost group.
class Scanner {
 public:
  // `lexed` is any buffer: its room is kept from one file to the next.
  Scanner(std::string_view text, Place top, native::lexer::Lexed& lexed) : s_(text), lexed_(lexed) {
    contexts_.push_back({std::move(top)});
    depth_.push_back(0);
  }

  // `lexed`: the buffer given holds the text's tokens already.
  Scan run(bool lexed) {
    if (!lexed) native::lexer::lex(s_, lexed_);
    n_ = static_cast<uint32_t>(lexed_.tokens.size());
    find_data();
    uint32_t ctx = 0;
    std::vector<Frame> frames;
    auto enter = [&](uint32_t open, uint32_t inside, uint32_t inline_module) {
      frames.push_back(Frame{open, inside, inline_module});
      ctx = inside;
    };
    uint32_t i = 0;
    while (i < n_) {
      const Token& t = tok(i);
      if (t.kind == Kind::Close) {
        if (!frames.empty()) {
          const Frame& f = frames.back();
          last_open_ = f.open;
          last_close_ = i;
          if (f.inline_module != kNone) out_.inline_modules[f.inline_module].end = t.end();
          frames.pop_back();
          ctx = frames.empty() ? 0 : frames.back().ctx;
        }
        ++i;
        continue;
      }
      if (t.is_punct('#')) {
        i = attribute(i);
        continue;
      }
      // Most identifiers are none of these: their length says so first.
      if (t.kind == Kind::Ident &&
          (t.len == 3 || t.len == 5 || t.len == 11 || is_punct(i + 1, '!'))) {
        const std::string_view w = text(i);
        if (w == "mod" && is_ident(i + 1)) {
          i = module(i, ctx, enter);
          continue;
        }
        if (w == "macro_rules" && is_punct(i + 1, '!') && is_ident(i + 2) && is_open(i + 3)) {
          i = after(i + 3);
          continue;
        }
        // A declarative macro of the newer form, `macro m(…) { … }`: its body
        // is a template, as a `macro_rules!` one is.
        if (w == "macro" && is_ident(i + 1)) {
          uint32_t j = i + 2;
          if (is_open(j, '(')) j = after(j);
          if (is_open(j, '{')) j = after(j);
          i = j;
          continue;
        }
        if (is_punct(i + 1, '!') && is_open(i + 2)) {
          i = macro_call(i, ctx, enter);
          continue;
        }
      }
      if (t.kind == Kind::Open) {
        enter(i, derived(ctx, false), kNone);
        ++i;
        continue;
      }
      ++i;
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    uint32_t open;
    uint32_t ctx;            // inside the group
    uint32_t inline_module;  // in out_.inline_modules, when the group is one's body
  };

  // The outer attributes just before an item, as far as they matter here.
  struct Attrs {
    uint32_t end = kNone;  // the token after the last one
    std::vector<Candidate> paths;
    bool cfg = false;
    bool bad_path = false;
  };

  const Token& tok(uint32_t i) const { return lexed_.tokens[i]; }
  std::string_view text(uint32_t i) const { return native::lexer::text_of(tok(i), s_); }
  bool is_ident(uint32_t i) const {
    return i < n_ && (tok(i).kind == Kind::Ident || tok(i).kind == Kind::RawIdent);
  }
  // An identifier's name, `r#` dropped: `mod r#async;` is async.rs.
  std::string_view word(uint32_t i) const {
    const std::string_view w = text(i);
    return tok(i).kind == Kind::RawIdent ? w.substr(2) : w;
  }
  bool is_word(uint32_t i, std::string_view w) const {
    return i < n_ && tok(i).kind == Kind::Ident && text(i) == w;
  }
  bool is_punct(uint32_t i, char c) const { return i < n_ && tok(i).is_punct(c); }
  bool is_open(uint32_t i, char c = 0) const {
    return i < n_ && tok(i).kind == Kind::Open && (c == 0 || tok(i).ch == c);
  }
  bool is_colon2(uint32_t i) const {
    return is_punct(i, ':') && is_punct(i + 1, ':') && tok(i + 1).start == tok(i).end();
  }
  // The close of the group opened at `open`, or n_: a walk over what the
  // caller skips anyway (an attribute, a macro's body, its arguments).
  uint32_t close_of(uint32_t open) const {
    uint32_t depth = 0;
    for (uint32_t i = open; i < n_; ++i) {
      if (tok(i).kind == Kind::Open) {
        ++depth;
      } else if (tok(i).kind == Kind::Close && --depth == 0) {
        return i;
      }
    }
    return n_;
  }
  uint32_t after(uint32_t open) const {
    const uint32_t close = close_of(open);
    return close >= n_ ? n_ : close + 1;
  }

  // `include_str!("…")` and `include_bytes!("…")` anywhere, attributes and
  // macro bodies too: a `#[doc = include_str!("README.md")]` is the common
  // one.
  void find_data() {
    for (uint32_t i = 0; i + 3 < n_; ++i) {
      if (tok(i).kind != Kind::Ident || (tok(i).len != 11 && tok(i).len != 13) ||
          !is_punct(i + 1, '!') || !is_open(i + 2)) {
        continue;
      }
      const std::string_view w = text(i);
      if (w != "include_str" && w != "include_bytes") continue;
      if (const std::optional<std::string> v = string_value(tok(i + 3), s_)) {
        out_.data.push_back(DataFile{fs::path(*v), std::string(w)});
      }
    }
  }

  // The context of a group opened in `ctx`: a block, unless inside a macro's
  // call, whose groups are the macro's own syntax (`cfg_if! { if … { mod
  // unix; } }`); or, with `macro_call`, the inside of a macro's call.
  uint32_t derived(uint32_t ctx, bool macro_call) {
    std::vector<uint32_t>& memo = macro_call ? macro_of_ : block_of_;
    if (memo.size() <= ctx) memo.resize(contexts_.size(), kNone);
    if (memo[ctx] != kNone) return memo[ctx];
    std::vector<Place> places = contexts_[ctx];
    bool changed = false;
    for (Place& p : places) {
      if (macro_call) {
        changed |= !p.macro;
        p.macro = true;
      } else if (!p.macro && !p.block) {
        // rustc drops the non-mod-rs file's own folder inside a block.
        changed = true;
        p.block = true;
        p.relative.clear();
      }
    }
    uint32_t out = ctx;
    if (changed) {
      out = static_cast<uint32_t>(contexts_.size());
      contexts_.push_back(std::move(places));
      depth_.push_back(depth_[ctx]);
    }
    memo[ctx] = out;
    return out;
  }

  uint32_t attribute(uint32_t i) {
    uint32_t j = i + 1;
    const bool inner = is_punct(j, '!');
    if (inner) ++j;
    if (!is_open(j, '[')) return i + 1;
    const uint32_t close = close_of(j);
    if (close >= n_) return n_;
    if (!inner) {
      if (attrs_.end != i) attrs_ = Attrs{};
      meta(j + 1, close, false, 0);
      attrs_.end = close + 1;
    }
    return close + 1;
  }

  // One attribute in [i, end). True when it is a `path` that applies
  // wherever the attribute does, so that nothing after it in the same
  // `cfg_attr` can win.
  bool meta(uint32_t i, uint32_t end, bool conditional, int depth) {
    if (i >= end) return false;
    if (is_word(i, "path") && is_punct(i + 1, '=')) {
      std::optional<std::string> v;
      if (i + 3 == end) v = string_value(tok(i + 2), s_);
      if (v) {
        attrs_.paths.push_back(Candidate{std::move(*v), conditional});
      } else {
        attrs_.bad_path = true;
        note(TreeNote::Kind::Unfollowed, tok(i).start, "#[path]");
      }
      return true;
    }
    if (is_word(i, "cfg") && is_open(i + 1, '(')) {
      attrs_.cfg = true;
      return false;
    }
    if (is_word(i, "cfg_attr") && is_open(i + 1, '(') && depth < kMaxAttrNesting) {
      const uint32_t close = std::min(close_of(i + 1), end);
      uint32_t j = i + 2;
      bool predicate = true;
      while (j < close) {
        uint32_t k = j;
        while (k < close && !is_punct(k, ',')) k = is_open(k) ? std::min(after(k), close) : k + 1;
        if (!predicate && meta(j, k, true, depth + 1)) break;
        predicate = false;
        j = k + 1;
      }
    }
    return false;
  }

  // Where the item whose keyword is at `i` begins: its visibility and
  // `unsafe`, which stand between its attributes and `mod`.
  uint32_t item_start(uint32_t i) const {
    uint32_t k = i;
    if (k > 0 && is_word(k - 1, "unsafe")) --k;
    if (k > 0 && tok(k - 1).kind == Kind::Close && tok(k - 1).ch == ')') {
      const uint32_t open = last_close_ == k - 1 ? last_open_ : kNone;
      if (open < k - 1 && open > 0 && is_word(open - 1, "pub")) k = open - 1;
    } else if (k > 0 && is_word(k - 1, "pub")) {
      --k;
    }
    return k;
  }

  template <typename Enter>
  uint32_t module(uint32_t i, uint32_t ctx, Enter& enter) {
    const std::string name(word(i + 1));
    Attrs attrs;
    if (attrs_.end == item_start(i)) attrs = attrs_;
    const uint32_t j = i + 2;
    const bool outline = is_punct(j, ';');
    if (!outline && !is_open(j, '{')) return i + 1;
    if (attrs.bad_path) return outline ? j + 1 : j;  // rustc stops there
    std::vector<Candidate> paths;
    bool default_too = true;
    for (const Candidate& c : attrs.paths) {
      paths.push_back(c);
      if (!c.conditional) {
        default_too = false;
        break;
      }
    }
    if (outline) {
      if (!contexts_[ctx].empty()) {
        out_.decls.push_back(
            Decl{false, name, contexts_[ctx], paths, default_too, attrs.cfg, tok(i).start});
      }
      return j + 1;
    }
    // An inline module: what rustc makes of the folder for what it declares.
    // Past kMaxInline, what it declares is not followed: its context has no
    // place.
    std::vector<Place> inside;
    auto add = [&](Place p) {
      for (const Place& q : inside) {
        if (same_place(p, q)) return;
      }
      if (inside.size() == kMaxPlaces) {
        note(TreeNote::Kind::Limit, tok(i).start, "places");
        return;
      }
      inside.push_back(std::move(p));
    };
    uint32_t inline_module = kNone;
    if (!contexts_[ctx].empty() && depth_[ctx] == kMaxInline) {
      note(TreeNote::Kind::Limit, tok(i).start, "nesting");
    } else if (!contexts_[ctx].empty()) {
      for (const Place& p : contexts_[ctx]) {
        const std::string module = p.module + "::" + name;
        for (const Candidate& c : paths) add(Place{p.dir / c.path, "", false, p.macro, module});
        if (!default_too) continue;
        fs::path dir = p.dir;
        if (!p.relative.empty()) dir /= p.relative;
        add(Place{dir / name, "", p.block, p.macro, module});
      }
      // Its end is set when its close is met; an unclosed one runs to the end.
      inline_module = static_cast<uint32_t>(out_.inline_modules.size());
      out_.inline_modules.push_back(
          InlineModule{inside.front().module, tok(j).start, static_cast<uint32_t>(s_.size())});
    }
    const uint32_t inner = static_cast<uint32_t>(contexts_.size());
    contexts_.push_back(std::move(inside));
    depth_.push_back(depth_[ctx] + 1);
    enter(j, inner, inline_module);
    return j + 1;
  }

  template <typename Enter>
  uint32_t macro_call(uint32_t i, uint32_t ctx, Enter& enter) {
    const uint32_t group = i + 2;
    const std::string_view w = text(i);
    // Only the standard library's: `include!`, `std::include!`, `::core::include!`.
    const bool builtin = !(i >= 2 && is_colon2(i - 2)) ||
                         (i >= 3 && (is_word(i - 3, "std") || is_word(i - 3, "core")));
    if (builtin && (w == "include_str" || w == "include_bytes")) return after(group);
    if (builtin && w == "include") {
      // rustc takes one string literal, and a comma after it.
      const uint32_t close = close_of(group);
      std::optional<std::string> v;
      if (group + 1 < close &&
          (group + 2 == close || (group + 3 == close && is_punct(group + 2, ',')))) {
        v = string_value(tok(group + 1), s_);
      }
      if (!v) {
        note(TreeNote::Kind::Unfollowed, tok(i).start, "include!");
      } else if (!contexts_[ctx].empty()) {
        out_.decls.push_back(Decl{true, *v, contexts_[ctx], {}, false, false, tok(i).start});
      }
      return after(group);
    }
    enter(group, derived(ctx, true), kNone);
    return group + 1;
  }

  void note(TreeNote::Kind kind, uint32_t offset, std::string name) {
    if (kind == TreeNote::Kind::Limit) {
      for (const TreeNote& n : out_.notes) {
        if (n.kind == kind && n.name == name) return;
      }
    }
    out_.notes.push_back(TreeNote{kind, {}, offset, std::move(name), {}, false, {}});
  }

  std::string_view s_;
  native::lexer::Lexed& lexed_;
  uint32_t n_ = 0;
  // The group that the last close ended, for `pub(crate) mod`.
  uint32_t last_open_ = kNone;
  uint32_t last_close_ = kNone;
  // Each context is the places a declaration there may stand in: more than
  // one inside an inline module with a `cfg_attr(…, path)`.
  std::vector<std::vector<Place>> contexts_;
  std::vector<size_t> depth_;  // of inline modules, for each context
  std::vector<uint32_t> block_of_;
  std::vector<uint32_t> macro_of_;
  Attrs attrs_;
  Scan out_;
};

}  // namespace

bool may_declare(std::string_view text) {
  // memchr for a letter that code holds few of, and the word around it: on
  // a large crate four times as fast as `find` of each word, which stops at
  // every `m`, `i` and `p`.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* d = begin; (d = static_cast<const char*>(std::memchr(d, 'd', end - d))); ++d) {
    if (d - begin >= 2 && d[-1] == 'o' && d[-2] == 'm') return true;
    if (d - begin >= 5 && end - d >= 2 && d[1] == 'e' && std::memcmp(d - 5, "inclu", 5) == 0) {
      return true;
    }
  }
  for (const char* h = begin; (h = static_cast<const char*>(std::memchr(h, 'h', end - h))); ++h) {
    if (h - begin >= 3 && std::memcmp(h - 3, "pat", 3) == 0) return true;
  }
  return false;
}

namespace {

// One file to read as one module, and what to say if it is not there.
struct Work {
  fs::path path;  // as rustc names it: the folder joined with what was declared
  Place place;    // of its top level
  Reach how;
  bool editable;
  size_t parent;     // in the walks, or kNoParent for the root
  uint32_t offset;   // of the declaration in the parent's file
  std::string name;  // the module declared, or `include!`
  bool maybe_unused;
};

constexpr size_t kNoParent = static_cast<size_t>(-1);

class Tree {
 public:
  explicit Tree(const Reader& read) : read_(read) {}

  ModuleTree run(const fs::path& root) {
    editable_.push_back(Work{root, Place{root.parent_path(), "", false, false, "crate"},
                             Reach::Root, true, kNoParent, 0, "crate", false});
    // Every file that may be edited is walked before any that may not: only
    // an editable walk finds editable files, so a file reached both ways is
    // walked as editable first, and what it declares with it.
    for (;;) {
      std::vector<Work>& from = !editable_.empty() ? editable_ : later_;
      if (from.empty()) break;
      Work w = std::move(from.back());
      from.pop_back();
      walk(w);
    }
    return std::move(out_);
  }

 private:
  // Files are told apart by the reader's `real`; the same file as the same
  // module from the same folder is walked once.
  using Key = std::tuple<fs::path::string_type, fs::path::string_type, std::string, std::string>;
  static Key key_of(const fs::path& file, const Place& top) {
    return Key{file.native(), top.dir.native(), top.relative, top.module};
  }

  const fs::path& from(const Work& w) const {
    return w.parent == kNoParent ? w.path : walks_[w.parent].real;
  }

  void note(const Work& w, TreeNote::Kind kind, std::vector<fs::path> paths, std::string why) {
    out_.notes.push_back(TreeNote{kind, from(w), w.offset, w.name, std::move(paths), w.maybe_unused,
                                  std::move(why)});
  }

  // Whether `file` is already on the chain from the root to `w`: rustc's
  // "circular modules: src/a.rs -> src/b.rs -> src/a.rs".
  bool circular(const Work& w, const fs::path& file, bool real) {
    for (size_t p = w.parent; p != kNoParent; p = walks_[p].parent) {
      if ((real ? walks_[p].real : walks_[p].declared) != file) continue;
      std::vector<fs::path> paths;
      for (size_t q = w.parent;; q = walks_[q].parent) {
        paths.push_back(walks_[q].real);
        if (q == p) break;
      }
      std::reverse(paths.begin(), paths.end());
      paths.push_back(walks_[p].real);
      note(w, TreeNote::Kind::Circular, std::move(paths), "");
      return true;
    }
    return false;
  }

  void walk(const Work& w) {
    const fs::path declared = w.path.lexically_normal();
    if (circular(w, declared, false)) return;
    if (!seen_.insert(key_of(declared, w.place)).second) return;
    size_t chain = 0;
    for (size_t p = w.parent; p != kNoParent; p = walks_[p].parent) ++chain;
    if (chain >= kMaxChain) {
      limit(w, "chain");
      return;
    }
    if (walks_.size() >= kMaxWalks) {
      limit(w, "walks");
      return;
    }
    LoadedFile loaded = read_.read(w.path);
    if (loaded.status == LoadedFile::Status::Missing) {
      note(w, TreeNote::Kind::Missing, {declared}, "");
      return;
    }
    if (loaded.status != LoadedFile::Status::Read) {
      note(w, TreeNote::Kind::Unreadable, {declared}, std::move(loaded.why));
      return;
    }
    // Through a link, the same file can come back under ever longer names.
    const fs::path real = loaded.real.empty() ? declared : loaded.real;
    if (real != declared && circular(w, real, true)) return;
    if (real != declared && !seen_.insert(key_of(real, w.place)).second) return;
    walks_.push_back(Walked{declared, real, w.parent});
    const size_t self = walks_.size() - 1;

    const Place& top = w.place;
    const auto found = index_.emplace(real.native(), out_.files.size());
    const bool fresh = found.second;
    if (fresh) {
      out_.files.push_back(ModuleFile{real, {top.module}, w.how, w.editable, {}});
    } else {
      ModuleFile& f = out_.files[found.first->second];
      if (std::find(f.modules.begin(), f.modules.end(), top.module) == f.modules.end()) {
        f.modules.push_back(top.module);
      }
      f.editable = f.editable || w.editable;
    }
    if (loaded.text.size() > native::lexer::kMaxInput) {
      out_.notes.push_back(TreeNote{TreeNote::Kind::Unreadable,
                                    real,
                                    0,
                                    top.module,
                                    {real},
                                    false,
                                    "it is larger than 4 GiB"});
      return;
    }
    Scan scan = loaded.lexed               ? Scanner(loaded.text, top, loaded.tokens).run(true)
                : may_declare(loaded.text) ? Scanner(loaded.text, top, lexed_).run(false)
                                           : Scan{};
    loaded = LoadedFile();
    if (fresh) out_.files[found.first->second].inline_modules = std::move(scan.inline_modules);
    for (DataFile& d : scan.data) {
      d.path = (w.path.parent_path() / d.path).lexically_normal();
      if (data_seen_.insert(d.path.native()).second) out_.data.push_back(std::move(d));
    }
    for (TreeNote& n : scan.notes) {
      n.file = real;
      out_.notes.push_back(std::move(n));
    }
    std::vector<Work> next;
    for (const Decl& d : scan.decls) {
      if (d.include) {
        include(d, w, self, next);
      } else {
        declare(d, w, real, self, next);
      }
    }
    // The last pushed is walked first: in the order of the file.
    for (auto it = next.rbegin(); it != next.rend(); ++it) {
      (it->editable ? editable_ : later_).push_back(std::move(*it));
    }
  }

  void include(const Decl& d, const Work& w, size_t self, std::vector<Work>& out) {
    const fs::path file = w.path.parent_path() / d.name;
    // An included file's `mod` declarations resolve as a mod.rs's in its own
    // folder, in a block or not; its items are the including module's.
    std::set<std::pair<std::string, bool>> made;
    for (const Place& p : d.places) {
      if (!made.emplace(p.module, p.macro).second) continue;
      out.push_back(Work{file, Place{file.parent_path(), "", false, false, p.module},
                         p.macro ? Reach::Macro : Reach::Include, w.editable && !p.macro, self,
                         d.offset, "include!", p.macro});
    }
  }

  void declare(const Decl& d, const Work& w, const fs::path& real, size_t self,
               std::vector<Work>& out) {
    bool conditional = false;
    for (const Candidate& c : d.paths) conditional = conditional || c.conditional;
    for (const Place& p : d.places) {
      const std::string module = p.module + "::" + d.name;
      const bool editable = w.editable && !p.macro;
      const bool maybe = d.cfg || p.macro;
      auto note = [&](TreeNote::Kind kind, std::vector<fs::path> paths, bool unused) {
        for (fs::path& q : paths) q = q.lexically_normal();
        out_.notes.push_back(TreeNote{kind, real, d.offset, d.name, std::move(paths), unused, {}});
      };
      auto child = [&](const fs::path& file, Place place, Reach how, bool unused) {
        out.push_back(Work{file, std::move(place), p.macro ? Reach::Macro : how, editable, self,
                           d.offset, d.name, unused});
      };
      for (const Candidate& c : d.paths) {
        // A file loaded by `#[path]` owns its folder, as a mod.rs does.
        const fs::path file = p.dir / c.path;
        child(file, Place{file.parent_path(), "", false, false, module}, Reach::Path,
              maybe || c.conditional);
      }
      if (!d.default_too) continue;
      if (p.block) {
        note(TreeNote::Kind::InBlock, {}, false);
        continue;
      }
      const fs::path base = p.relative.empty() ? p.dir : p.dir / p.relative;
      const fs::path file = base / (d.name + ".rs");
      const fs::path folder = base / d.name / "mod.rs";
      const bool a = read_.exists(file);
      const bool b = read_.exists(folder);
      if (a && b) {
        note(TreeNote::Kind::Ambiguous, {file, folder}, false);
      } else if (a) {
        child(file, Place{base, d.name, false, false, module}, Reach::Mod, maybe);
      } else if (b) {
        child(folder, Place{base / d.name, "", false, false, module}, Reach::Mod, maybe);
      } else {
        note(TreeNote::Kind::Missing, {file, folder}, maybe || conditional);
      }
    }
  }

  void limit(const Work& w, const char* what) {
    if (!limits_.insert(what).second) return;
    out_.notes.push_back(
        TreeNote{TreeNote::Kind::Limit, from(w), w.offset, what, {w.path}, false, {}});
  }

  const Reader& read_;
  native::lexer::Lexed lexed_;
  std::vector<Work> editable_;
  std::vector<Work> later_;
  struct Walked {
    fs::path declared;
    fs::path real;
    size_t parent;
  };
  std::vector<Walked> walks_;
  std::set<Key> seen_;
  std::map<fs::path::string_type, size_t> index_;
  std::set<fs::path::string_type> data_seen_;
  std::set<std::string> limits_;
  ModuleTree out_;
};

// Relative to `base` when under it; a path outside it is clearer whole than
// climbing out with `..`.
std::string shown(const fs::path& p, const fs::path& base) {
  if (!base.empty()) {
    const fs::path r = p.lexically_relative(base);
    if (!r.empty() && *r.begin() != "..") return r.generic_string();
  }
  return p.generic_string();
}

}  // namespace

ModuleTree module_tree(const fs::path& root, const Reader& read) { return Tree(read).run(root); }

std::string note_text(const TreeNote& note, const fs::path& base) {
  auto list = [&](const char* between) {
    std::string s;
    for (const fs::path& p : note.paths) {
      if (!s.empty()) s += between;
      s += shown(p, base);
    }
    return s;
  };
  const bool include = note.name == "include!";
  switch (note.kind) {
    case TreeNote::Kind::Missing: {
      std::string s = include                ? "file not found for `include!`: "
                      : note.name == "crate" ? "file not found for the crate's root: "
                                             : "file not found for module `" + note.name + "`: ";
      s += list(", ");
      if (note.maybe_unused)
        s += " (under a cfg, a cfg_attr or a macro call: rustc may not need it)";
      return s;
    }
    case TreeNote::Kind::Ambiguous:
      return "file for module `" + note.name + "` found at both " + list(" and ");
    case TreeNote::Kind::Circular:
      return "circular modules: " + list(" -> ");
    case TreeNote::Kind::InBlock:
      return "cannot declare a file module inside a block unless it has a path attribute: `" +
             note.name + "` not followed";
    case TreeNote::Kind::Unfollowed:
      return include ? "`include!` of something else than a string literal is not followed"
                     : "a `#[path]` that is not a string literal is not followed";
    case TreeNote::Kind::Unreadable:
      return "could not read " + list(", ") + ": " + note.why;
    case TreeNote::Kind::Limit:
      if (note.name == "chain") {
        return "modules nested more than " + std::to_string(kMaxChain) +
               " files deep are not followed: " + list(", ");
      }
      if (note.name == "walks") {
        return "more than " + std::to_string(kMaxWalks) +
               " files read as modules: the rest are not followed";
      }
      if (note.name == "nesting") {
        return "inline modules nested more than " + std::to_string(kMaxInline) +
               " deep: what they declare is not followed";
      }
      return "an inline module that may stand for more than " + std::to_string(kMaxPlaces) +
             " folders: the rest are not followed";
  }
  return "";
}

}  // namespace cli
}  // namespace toolgate
