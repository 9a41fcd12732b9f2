// libFuzzer target: arbitrary token trees into every registered macro.
//
// The input is Rust-like text with a few control bytes, so that seeds can be
// written as the source a macro would see and the fuzzer can still reach
// tokens that no lexer makes:
//
//   text        identifiers (`r#x` raw), numbers lexed as rustc does (`1.34.2`
//               is `1.34` `.` `2`; `1.` before a non-digit is one literal),
//               strings with escapes and prefixes/suffixes, chars, every
//               punctuation character (`Joint` when another follows directly),
//               `( ) [ ] { }` and `«` `»` (UTF-8) for invisible groups; any
//               closing byte closes the innermost group
//   0x01        ends the argument stream and starts the item stream
//   0x02 n b*   a literal whose text is the next n bytes, verbatim
//   0x03 c s    a punct of any byte c, spacing Joint when s is odd
//   0x05 n b*   an identifier whose text is the next n bytes, verbatim
//   0x06 k n n  n (16 bits) levels of `kw(`, kw from `not any all` or all three
//               in turn (k mod 4); the groups stay open
//   0x07 n n    n (16 bits) nested invisible groups, left open
//   0x08        the next group's contents are served lazily by the server
//   0x09        opens a lazy run: its trees are spliced into the enclosing
//               stream as a stream the server has not handed over yet
//   0x0A        the current top-level stream (arguments or item) is lazy
//   0x0B        the next lazy stream fails when the server is asked for it
//   0x0C k n n  a lazy chain n (16 bits) levels deep of `kw(` (k mod 4: not,
//               any, all) or of invisible groups (k mod 4 == 3; at most 8191
//               levels), made level by level as the library reads it; what
//               follows up to the next closing byte is its innermost content
//   0x0D n      repeats the last tree of the current stream n + 1 more times
//
// Native trees (groups, 0x06, 0x07, runs) nest at most kMaxNesting deep: see
// its comment. Every token gets its own span id, from 1 up.
#include <algorithm>  // min
#include <cstddef>    // size_t
#include <cstdint>    // uint8_t, uint32_t
#include <cstdio>     // fprintf
#include <cstdlib>    // abort
#include <cstring>    // memchr
#include <exception>
#include <optional>
#include <stdexcept>  // runtime_error
#include <string>
#include <utility>
#include <vector>

#include "lib.h"
#include "proc_macro.h"

namespace {

using toolgate::lib::kMacroCount;
using toolgate::lib::kRegistrations;
using toolgate::lib::MacroKind;
using toolgate::proc_macro::Delimiter;
using toolgate::proc_macro::Group;
using toolgate::proc_macro::Ident;
using toolgate::proc_macro::Literal;
using toolgate::proc_macro::Punct;
using toolgate::proc_macro::Server;
using toolgate::proc_macro::Spacing;
using toolgate::proc_macro::Span;
using toolgate::proc_macro::TokenStream;
using toolgate::proc_macro::TokenTree;

// A native tree is copied and destroyed by one recursion per nesting level
// (TokenTree, Group, TokenStream, vector, TokenTree …). With this target's
// flags (ASan, UBSan, -O1) a copy costs about 360 bytes of stack per level
// and a destruction about 100: a 24000-deep copy overflows the 8 MiB main
// thread. 2000 levels use under 1 MiB for a copy, which leaves a margin of
// eight for the harness's own comparisons stacked on the library's copies,
// for smaller thread stacks and for other compilers. The compiler's streams
// nest without that limit; the lazy chains (0x0C) stand in for them, as they
// cost no recursion to build or to destroy.
constexpr size_t kMaxNesting = 2000;
constexpr uint32_t kMaxInvisibleChain = 0x1FFF;
// Bounds the trees one input may make, so that 0x0D cannot grow exponentially.
constexpr size_t kMaxWeight = size_t{1} << 17;
// Handles are entry | level << kLevelShift.
constexpr uint32_t kLevelShift = 12;
constexpr uint32_t kMaxEntries = (uint32_t{1} << kLevelShift) - 1;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "toolgate fuzz: invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

#define CHECK(cond, ...)            \
  do {                              \
    if (!(cond)) fail(__VA_ARGS__); \
  } while (0)

// The token interface hands out a stream's trees by const reference only.
// Every stream taken apart this way is the harness's own copy, never const
// in fact, so its trees may be moved out.
TokenTree& own(const TokenTree& tree) { return const_cast<TokenTree&>(tree); }

const char* const kNestingKeywords[3] = {"not", "any", "all"};

class LazyServer final : public Server {
 public:
  struct Entry {
    TokenStream content;
    bool fails = false;
    bool in_item = false;
    // A chain: `levels` generated levels, then entry `inner`.
    bool chain = false;
    uint8_t kind = 0;  // 0..2: kNestingKeywords, 3: invisible groups
    uint32_t levels = 0;
    uint32_t inner = 0;
    uint32_t span_base = 0;
  };

  size_t entries() const { return entries_.size(); }
  bool full() const { return entries_.size() >= kMaxEntries; }
  uint32_t add(Entry entry) {
    entries_.push_back(std::move(entry));
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  std::vector<TokenTree> expand(uint32_t handle) override {
    const Entry& e = reach(handle);
    const uint32_t level = handle >> kLevelShift;
    if (e.chain && level < e.levels) {
      std::vector<TokenTree> out;
      const TokenStream next =
          TokenStream::foreign(*this, (handle & kMaxEntries) | ((level + 1) << kLevelShift));
      const uint32_t span = e.span_base + 2 * level;
      if (e.kind < 3) {
        out.emplace_back(Ident(kNestingKeywords[e.kind], Span(span), span));
        out.emplace_back(Group(Delimiter::Parenthesis, next, Span(span + 1), span + 1));
      } else {
        out.emplace_back(Group(Delimiter::None, next, Span(span + 1), span + 1));
      }
      return out;
    }
    if (e.chain) return expand(e.inner);
    std::vector<TokenTree> out;
    TokenStream::IntoIter it = TokenStream(e.content).into_iter();
    while (std::optional<TokenTree> tree = it.next()) out.push_back(std::move(*tree));
    return out;
  }

  bool is_empty(uint32_t handle) override {
    const Entry& e = reach(handle);
    if (e.chain) return (handle >> kLevelShift) < e.levels ? false : is_empty(e.inner);
    return e.content.is_empty();
  }

  // Set while a macro runs that must not look at its item.
  bool item_forbidden = false;

 private:
  const Entry& reach(uint32_t handle) {
    const uint32_t index = handle & kMaxEntries;
    CHECK(index < entries_.size(), "the library used a stream handle it was never given");
    const Entry& e = entries_[index];
    CHECK(!e.chain ? handle >> kLevelShift == 0 : handle >> kLevelShift <= e.levels,
          "the library used a stream handle it was never given");
    CHECK(!(e.in_item && item_forbidden), "a selector attribute read its item");
    if (e.fails) throw std::runtime_error("the compiler could not hand over a token stream");
    return e;
  }

  std::vector<Entry> entries_;
};

bool is_punct_char(uint8_t c) { return c && std::memchr("=<>!~+-*/%^&|@.,;:#$?'", c, 22); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_ident_start(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_continue(uint8_t c) { return is_ident_start(c) || is_digit(c); }

struct Input {
  TokenStream args;
  TokenStream item;
  uint32_t span_limit = 1;  // every span handed out is below this
};

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size, LazyServer& server)
      : p_(data), end_(data + size), server_(server) {}

  Input run() {
    Input in;
    frames_.push_back(Frame(Frame::kTop));
    while (p_ < end_) {
      if (*p_ == 0x01 && !in_item_) {
        ++p_;
        in.args = close_top();
        in_item_ = true;
        frames_.push_back(Frame(Frame::kTop));
        continue;
      }
      step();
    }
    if (in_item_) {
      in.item = close_top();
    } else {
      in.args = close_top();
    }
    in.span_limit = next_span_;
    return in;
  }

 private:
  struct Frame {
    enum Kind { kTop, kGroup, kRun, kChain };
    explicit Frame(Kind k) : kind(k) {}
    Kind kind;
    Delimiter delimiter = Delimiter::Parenthesis;
    uint32_t span = 0;
    bool lazy = false;
    bool fails = false;
    uint8_t chain_kind = 0;
    uint32_t levels = 0;
    uint32_t span_base = 0;
    TokenStream content;
    size_t weight = 0;       // trees inside, at any depth
    size_t last_weight = 0;  // of the last tree pushed
  };

  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t u16() {
    const uint32_t hi = byte();
    return hi << 8 | byte();
  }
  std::string bytes(size_t n) {
    n = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  uint32_t span() { return next_span_++; }
  // Groups, runs and chains all count: a lazy entry's trees are copied
  // natively when the server hands them over.
  bool can_open() const { return frames_.size() <= kMaxNesting; }

  void push(TokenTree tree, size_t weight = 1) {
    Frame& f = frames_.back();
    f.content.extend(std::move(tree));
    f.weight += weight;
    f.last_weight = weight;
    total_weight_ += weight;
  }

  void open(Frame::Kind kind, Delimiter delimiter = Delimiter::Parenthesis) {
    if (!can_open()) return;
    Frame f(kind);
    f.delimiter = delimiter;
    f.span = span();
    if (kind == Frame::kGroup) f.lazy = std::exchange(pending_lazy_, false);
    if (kind != Frame::kGroup || f.lazy) f.fails = std::exchange(pending_fail_, false);
    frames_.push_back(std::move(f));
  }

  // Null when the server's table is full; the trees then stay native.
  std::optional<uint32_t> store(Frame& f) {
    if (server_.full()) return std::nullopt;
    LazyServer::Entry e;
    e.content = std::move(f.content);
    e.fails = f.fails;
    e.in_item = in_item_;
    return server_.add(std::move(e));
  }

  void close() {
    if (frames_.back().kind == Frame::kTop) return;
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    const size_t weight = f.weight + 1;
    switch (f.kind) {
      case Frame::kTop:
        break;
      case Frame::kGroup: {
        TokenStream stream;
        if (f.lazy) {
          if (std::optional<uint32_t> h = store(f)) {
            stream = TokenStream::foreign(server_, *h);
          } else {
            stream = std::move(f.content);
          }
        } else {
          stream = std::move(f.content);
        }
        push(Group(f.delimiter, std::move(stream), Span(f.span), 0), weight);
        break;
      }
      case Frame::kRun:
        if (std::optional<uint32_t> h = store(f)) {
          extend(TokenStream::foreign(server_, *h), weight);
        } else {
          extend(std::move(f.content), weight);
        }
        break;
      case Frame::kChain: {
        // Two entries: the chain and its innermost content.
        std::optional<uint32_t> inner =
            server_.entries() + 2 <= kMaxEntries ? store(f) : std::nullopt;
        if (!inner) {
          extend(std::move(f.content), weight);
          break;
        }
        LazyServer::Entry e;
        e.chain = true;
        e.kind = f.chain_kind;
        e.levels = f.levels;
        e.inner = *inner;
        e.span_base = f.span_base;
        e.in_item = in_item_;
        extend(TokenStream::foreign(server_, server_.add(std::move(e))), weight);
        break;
      }
    }
  }

  void extend(TokenStream stream, size_t weight) {
    Frame& f = frames_.back();
    f.content.extend(std::move(stream));
    f.weight += weight;
    // A run is no tree of its own: 0x0D after it repeats nothing new.
    f.last_weight = 0;
  }

  TokenStream close_top() {
    while (frames_.back().kind != Frame::kTop) close();
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    pending_lazy_ = false;
    if (f.lazy) {
      if (std::optional<uint32_t> h = store(f)) return TokenStream::foreign(server_, *h);
    }
    return std::move(f.content);
  }

  void step() {
    const uint8_t c = *p_;
    const uint8_t next = p_ + 1 < end_ ? p_[1] : 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++p_;
      return;
    }
    if (c == 0xC2 && (next == 0xAB || next == 0xBB)) {
      p_ += 2;
      if (next == 0xAB) {
        open(Frame::kGroup, Delimiter::None);
      } else {
        close();
      }
      return;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++p_;
      open(Frame::kGroup, c == '('   ? Delimiter::Parenthesis
                          : c == '[' ? Delimiter::Bracket
                                     : Delimiter::Brace);
      return;
    }
    if (c == ')' || c == ']' || c == '}') {
      ++p_;
      close();
      return;
    }
    if (total_weight_ >= kMaxWeight) {
      ++p_;
      return;
    }
    if (c == '"') return string_literal(p_);
    if (c == '\'') return quote();
    if (is_digit(c)) return number();
    if (is_ident_start(c)) return ident();
    if (is_punct_char(c)) {
      ++p_;
      const bool joint = p_ < end_ && is_punct_char(*p_);
      push(Punct(static_cast<char>(c), joint ? Spacing::Joint : Spacing::Alone, Span(span()), 0));
      return;
    }
    ++p_;
    control(c);
  }

  void control(uint8_t c) {
    switch (c) {
      case 0x02: {
        std::string text = bytes(byte());
        push(Literal(std::move(text), Span(span())));
        break;
      }
      case 0x03: {
        const char ch = static_cast<char>(byte());
        const Spacing spacing = byte() & 1 ? Spacing::Joint : Spacing::Alone;
        push(Punct(ch, spacing, Span(span()), 0));
        break;
      }
      case 0x05: {
        std::string text = bytes(byte());
        push(Ident(std::move(text), Span(span())));
        break;
      }
      case 0x06: {
        const uint8_t k = byte() % 4;
        const uint32_t n = u16();
        for (uint32_t i = 0; i < n && can_open() && total_weight_ < kMaxWeight; ++i) {
          push(Ident(kNestingKeywords[k < 3 ? k : i % 3], Span(span())));
          open(Frame::kGroup);
        }
        break;
      }
      case 0x07: {
        const uint32_t n = u16();
        for (uint32_t i = 0; i < n && can_open(); ++i) open(Frame::kGroup, Delimiter::None);
        break;
      }
      case 0x08:
        pending_lazy_ = true;
        break;
      case 0x09:
        open(Frame::kRun);
        break;
      case 0x0A:
        frames_.front().lazy = true;
        frames_.front().fails = std::exchange(pending_fail_, false);
        break;
      case 0x0B:
        pending_fail_ = true;
        break;
      case 0x0C: {
        const uint8_t k = byte() % 4;
        // The cursor walks every invisible level, one fetch each: 8191 of
        // them are already four times the native cap at a bearable cost.
        const uint32_t n = k == 3 ? u16() & kMaxInvisibleChain : u16();
        if (!can_open()) break;
        Frame f(Frame::kChain);
        f.chain_kind = k;
        f.levels = n;
        f.span_base = next_span_;
        next_span_ += 2 * n + 2;
        f.fails = std::exchange(pending_fail_, false);
        frames_.push_back(std::move(f));
        break;
      }
      case 0x0D: {
        const Frame& f = frames_.back();
        if (f.content.trees().empty() || f.last_weight == 0) break;
        const size_t n = size_t{byte()} + 1;
        const TokenTree last = f.content.trees().back();
        const size_t weight = f.last_weight;
        for (size_t i = 0; i < n && total_weight_ + weight <= kMaxWeight; ++i) push(last, weight);
        break;
      }
      default:
        break;  // bytes of no meaning, so that mutations stay decodable
    }
  }

  // `"…"` with backslash escapes, from `begin` (a prefix such as `b` may
  // stand before the quote), then a suffix.
  void string_literal(const uint8_t* begin) {
    ++p_;  // the opening quote
    while (p_ < end_ && *p_ != '"') p_ += *p_ == '\\' && p_ + 1 < end_ ? 2 : 1;
    if (p_ < end_) ++p_;
    while (p_ < end_ && is_ident_continue(*p_)) ++p_;
    push(Literal(std::string(begin, p_), Span(span())));
  }

  void quote() {
    const uint8_t* begin = p_;
    const size_t left = static_cast<size_t>(end_ - p_);
    if (left >= 3 && p_[1] != '\\' && p_[2] == '\'') {
      p_ += 3;
    } else if (left >= 4 && p_[1] == '\\' && p_[3] == '\'') {
      p_ += 4;
    } else {
      // The `'` of a lifetime.
      ++p_;
      push(Punct('\'', Spacing::Joint, Span(span()), 0));
      return;
    }
    while (p_ < end_ && is_ident_continue(*p_)) ++p_;
    push(Literal(std::string(begin, p_), Span(span())));
  }

  void number() {
    const uint8_t* begin = p_;
    while (p_ < end_ && is_ident_continue(*p_)) ++p_;
    if (p_ < end_ && *p_ == '.') {
      const uint8_t after = p_ + 1 < end_ ? p_[1] : 0;
      if (is_digit(after)) {
        ++p_;
        while (p_ < end_ && is_ident_continue(*p_)) ++p_;
      } else if (after != '.' && !is_ident_start(after)) {
        ++p_;  // `1.` is a literal of its own
      }
    }
    push(Literal(std::string(begin, p_), Span(span())));
  }

  void ident() {
    const uint8_t* begin = p_;
    while (p_ < end_ && is_ident_continue(*p_)) ++p_;
    if (p_ < end_ && *p_ == '"') return string_literal(begin);
    if (p_ - begin == 1 && *begin == 'r' && p_ + 1 < end_ && p_[0] == '#' &&
        is_ident_start(p_[1])) {
      ++p_;
      while (p_ < end_ && is_ident_continue(*p_)) ++p_;
    }
    push(Ident(std::string(begin, p_), Span(span())));
  }

  const uint8_t* p_;
  const uint8_t* end_;
  LazyServer& server_;
  std::vector<Frame> frames_;
  uint32_t next_span_ = 1;
  size_t total_weight_ = 0;
  bool in_item_ = false;
  bool pending_lazy_ = false;
  bool pending_fail_ = false;
};

// ---------------------------------------------------------------------------
// Comparing streams. A stream returned as received must be the same stream:
// the same trees and the same runs not yet fetched, at the same places.

bool same_stream(const TokenStream& a, const TokenStream& b, size_t a_from = 0);

// Takes both trees apart, so that deep trees cost no copy per level.
bool same_tree(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind() || a.span() != b.span() || a.origin() != b.origin()) return false;
  switch (a.kind()) {
    case TokenTree::Kind::Group:
      return a.group()->delimiter() == b.group()->delimiter() &&
             same_stream(std::move(*own(a).group()).stream(), std::move(*own(b).group()).stream());
    case TokenTree::Kind::Ident:
      return a.ident()->to_string() == b.ident()->to_string();
    case TokenTree::Kind::Punct:
      return a.punct()->as_char() == b.punct()->as_char() &&
             a.punct()->spacing() == b.punct()->spacing();
    case TokenTree::Kind::Literal:
      return a.literal()->to_string() == b.literal()->to_string() &&
             a.literal()->is_made_string() == b.literal()->is_made_string();
  }
  return false;
}

// Whether `a` from its tree `a_from` on is `b`.
bool same_stream(const TokenStream& a, const TokenStream& b, size_t a_from) {
  const std::vector<TokenTree>& at = a.trees();
  const std::vector<TokenTree>& bt = b.trees();
  if (at.size() < a_from || at.size() - a_from != bt.size()) return false;
  const std::vector<TokenStream::Splice>& as = a.splices();
  const std::vector<TokenStream::Splice>& bs = b.splices();
  if (as.size() != bs.size()) return false;
  for (size_t i = 0; i < as.size(); ++i) {
    if (as[i].at != bs[i].at + a_from || as[i].server != bs[i].server ||
        as[i].stream != bs[i].stream) {
      return false;
    }
  }
  for (size_t i = 0; i < bt.size(); ++i) {
    if (!same_tree(at[a_from + i], bt[i])) return false;
  }
  return true;
}

bool is_nothing(const TokenStream& s) { return s.trees().empty() && s.splices().empty(); }

// The same token by its surface alone; spans are distinct, so this tells
// tokens apart without opening groups.
bool same_token(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind() || a.span() != b.span() || a.origin() != b.origin()) return false;
  if (const Group* g = a.group()) return g->delimiter() == b.group()->delimiter();
  if (const Ident* i = a.ident()) return i->to_string() == b.ident()->to_string();
  if (const Punct* p = a.punct()) {
    return p->as_char() == b.punct()->as_char() && p->spacing() == b.punct()->spacing();
  }
  return a.literal()->to_string() == b.literal()->to_string();
}

// The top-level trees with invisible groups dissolved, as the cursor yields them.
std::vector<TokenTree> flatten(TokenStream stream) {
  std::vector<TokenTree> out;
  std::vector<TokenStream::IntoIter> stack;
  stack.push_back(std::move(stream).into_iter());
  while (!stack.empty()) {
    std::optional<TokenTree> tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
    } else if (tree->group() && tree->group()->delimiter() == Delimiter::None) {
      stack.push_back(std::move(*tree->group()).stream().into_iter());
    } else {
      out.push_back(std::move(*tree));
    }
  }
  return out;
}

bool is_ident(const TokenTree& t, const char* text, std::optional<Span> span = Span()) {
  return t.ident() && t.ident()->to_string() == text && (!span || t.span() == *span);
}
bool is_punct(const TokenTree& t, char ch, Span span = Span()) {
  return t.punct() && t.punct()->as_char() == ch && t.punct()->spacing() == Spacing::Alone &&
         t.span() == span;
}
const Group* as_group(const TokenTree& t, Delimiter d, Span span = Span()) {
  const Group* g = t.group();
  return g && g->delimiter() == d && g->span() == span ? g : nullptr;
}

// ---------------------------------------------------------------------------
// Output shapes.

struct Diagnostic {
  std::string msg;
  Span begin;
  Span end;
  bool operator==(const Diagnostic& o) const {
    return msg == o.msg && begin == o.begin && end == o.end;
  }
};

// `compile_error ! { "…" }`, spans and message checked, or nothing.
std::optional<Diagnostic> as_compile_error(const TokenStream& out, uint32_t span_limit) {
  const std::vector<TokenTree>& t = out.trees();
  if (!out.splices().empty() || t.size() != 3 || !is_ident(t[0], "compile_error", std::nullopt)) {
    return std::nullopt;
  }
  const Span begin = t[0].span();
  const Group* body = t[2].group();
  CHECK(is_punct(t[1], '!', begin), "compile_error without `!` on its span");
  CHECK(body && body->delimiter() == Delimiter::Brace, "compile_error body not in braces");
  const Span end = body->span();
  const TokenStream inner = body->stream();
  CHECK(inner.splices().empty() && inner.trees().size() == 1, "compile_error body not one token");
  const Literal* lit = inner.trees()[0].literal();
  CHECK(lit && lit->is_made_string() && lit->span() == end,
        "compile_error body not a string literal on the end span");
  CHECK(begin.id() < span_limit && end.id() < span_limit, "error spanned on no token of the input");
  const std::string& msg = lit->string_value();
  CHECK(!msg.empty(), "empty error message");
  CHECK(!(msg[0] >= 'A' && msg[0] <= 'Z') && msg.back() != '.', "message not styled", msg);
  return Diagnostic{msg, begin, end};
}

enum class Outcome { Threw, Kept, Dropped, True, False, Failed };

struct Shape {
  Outcome outcome;
  Diagnostic diagnostic;  // Failed
};

// A selector attribute: the item as received, nothing, or an error alone.
Shape check_selector(const TokenStream& out, const TokenStream& item, uint32_t span_limit) {
  if (is_nothing(out)) return {Outcome::Dropped, {}};
  if (std::optional<Diagnostic> d = as_compile_error(out, span_limit)) {
    return {Outcome::Failed, std::move(*d)};
  }
  CHECK(same_stream(out, item), "selector attribute output neither item, nothing, nor an error");
  return {Outcome::Kept, {}};
}

Shape check_cfg(const TokenStream& out, uint32_t span_limit) {
  if (std::optional<Diagnostic> d = as_compile_error(out, span_limit)) {
    return {Outcome::Failed, std::move(*d)};
  }
  CHECK(out.splices().empty() && out.trees().size() == 1, "cfg! output not one token");
  const TokenTree& t = out.trees()[0];
  if (is_ident(t, "true")) return {Outcome::True, {}};
  CHECK(is_ident(t, "false"), "cfg! output neither `true` nor `false` at the call site");
  return {Outcome::False, {}};
}

// `const` put before the run of qualifiers that ends at the first `fn`.
bool is_const_inserted(const TokenStream& out, TokenStream item) {
  if (!out.splices().empty()) return false;
  std::vector<TokenTree> flat;
  try {
    flat = flatten(std::move(item));
  } catch (const std::exception&) {
    return false;
  }
  const std::vector<TokenTree>& t = out.trees();
  if (t.size() != flat.size() + 1) return false;
  size_t p = 0;
  while (p < flat.size() && same_token(t[p], flat[p])) ++p;
  if (!is_ident(t[p], "const", std::nullopt)) return false;
  for (size_t i = p; i < flat.size(); ++i) {
    if (!same_token(t[i + 1], flat[i])) return false;
  }
  // At most `async unsafe extern "abi"` between `const` and `fn`.
  for (size_t i = p + 1; i < t.size() && i <= p + 5; ++i) {
    if (is_ident(t[i], "fn", std::nullopt)) return true;
  }
  return false;
}

void check_attr(const TokenStream& out, const TokenStream& item, uint32_t span_limit) {
  if (as_compile_error(out, span_limit)) return;
  const std::vector<TokenTree>& t = out.trees();
  // Every span of the input is non-zero, so a `#` at the call site is ours.
  if (!t.empty() && is_punct(t[0], '#')) {
    CHECK(t.size() >= 2, "`#` without its attribute");
    const Group* bracket = as_group(t[1], Delimiter::Bracket);
    CHECK(bracket, "`#` not followed by `[…]` at the call site");
    const TokenStream inside = bracket->stream();
    const std::vector<TokenTree>& c = inside.trees();
    CHECK(inside.splices().empty() && c.size() == 2 && is_ident(c[0], "cfg_attr"),
          "not `#[cfg_attr(…)]`");
    const Group* paren = as_group(c[1], Delimiter::Parenthesis);
    CHECK(paren, "`cfg_attr` without its parenthesis");
    const TokenStream args = paren->stream();
    const std::vector<TokenTree>& a = args.trees();
    CHECK(a.size() >= 4 && is_ident(a[0], "all") && is_punct(a[2], ','),
          "not `cfg_attr(all(), attrs)`");
    const Group* empty = as_group(a[1], Delimiter::Parenthesis);
    CHECK(empty && is_nothing(empty->stream()), "`all` of something");
    CHECK(same_stream(out, item, 2), "the item changed behind `#[cfg_attr(…)]`");
    return;
  }
  if (is_const_inserted(out, item)) return;
  CHECK(same_stream(out, item), "attr output neither item, cfg_attr, const fn, nor an error");
}

struct Call {
  Outcome outcome = Outcome::Threw;
  Diagnostic diagnostic;
};

Call run_selector(size_t index, const Input& in, LazyServer& server) {
  TokenStream item = in.item;
  server.item_forbidden = true;
  Call call;
  try {
    TokenStream out = kRegistrations[index].attribute(in.args, in.item);
    server.item_forbidden = false;
    Shape r = check_selector(out, item, in.span_limit);
    call.outcome = r.outcome;
    call.diagnostic = std::move(r.diagnostic);
  } catch (const std::exception&) {
    // A failing server stream; the bridge turns this into a diagnostic.
  }
  server.item_forbidden = false;
  if (call.outcome == Outcome::Kept && is_nothing(item)) call.outcome = Outcome::Dropped;
  return call;
}

Call run_cfg(TokenStream input, uint32_t span_limit, LazyServer& server) {
  server.item_forbidden = true;
  Call call;
  try {
    TokenStream out = kRegistrations[kMacroCount - 1].function(std::move(input));
    Shape r = check_cfg(out, span_limit);
    call.outcome = r.outcome;
    call.diagnostic = std::move(r.diagnostic);
  } catch (const std::exception&) {
  }
  server.item_forbidden = false;
  return call;
}

void run_attr(size_t index, const Input& in) {
  TokenStream item = in.item;
  try {
    TokenStream out = kRegistrations[index].attribute(in.args, in.item);
    check_attr(out, item, in.span_limit);
  } catch (const std::exception&) {
  }
}

// `#[toolgate::K(A)]` means the selector `K(A)`: so says `cfg!(K(A))` too,
// error for error.
void check_against_cfg(const char* keyword, const Input& in, const Call& attribute,
                       LazyServer& server) {
  TokenStream selector(TokenTree(Ident(keyword, Span::call_site())));
  bool empty;
  try {
    empty = in.args.is_empty();
  } catch (const std::exception&) {
    CHECK(attribute.outcome == Outcome::Threw, "is_empty failed for cfg! only");
    return;
  }
  if (!empty) selector.extend(TokenTree(Group(Delimiter::Parenthesis, in.args)));
  const Call cfg = run_cfg(std::move(selector), in.span_limit, server);
  switch (attribute.outcome) {
    case Outcome::Threw:
      CHECK(cfg.outcome == Outcome::Threw, "attribute threw, cfg! did not", keyword);
      break;
    case Outcome::Kept:
      CHECK(cfg.outcome == Outcome::True, "item kept but cfg! is not true", keyword);
      break;
    case Outcome::Dropped:
      CHECK(cfg.outcome == Outcome::False || (cfg.outcome == Outcome::True && is_nothing(in.item)),
            "item dropped but cfg! is not false", keyword);
      break;
    case Outcome::Failed:
      CHECK(cfg.outcome == Outcome::Failed && cfg.diagnostic == attribute.diagnostic,
            "attribute and cfg! disagree on the error", keyword);
      break;
    case Outcome::True:
    case Outcome::False:
      fail("attribute answered like cfg!");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LazyServer server;
  const Input in = Decoder(data, size, server).run();
  for (size_t i = 0; i < kMacroCount; ++i) {
    const toolgate::lib::Registration& reg = kRegistrations[i];
    CHECK((reg.kind == MacroKind::Attribute) == (reg.attribute != nullptr) &&
              (reg.kind == MacroKind::Function) == (reg.function != nullptr),
          "registration with the wrong entry point set", reg.name);
    if (reg.kind == MacroKind::Function) {
      run_cfg(in.args, in.span_limit, server);
    } else if (std::string(reg.name) == "attr") {
      run_attr(i, in);
    } else {
      check_against_cfg(reg.name, in, run_selector(i, in, server), server);
    }
  }
  return 0;
}
