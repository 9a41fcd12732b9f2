// libFuzzer target: arbitrary token trees into every registered macro.
// `select!` and `cfg!` take the argument stream as their input.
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
//   0x07 n n    nested invisible groups, left open: n mod 64 of them, or for
//               n = 0xF0bb, 64 + bb up to kMaxNesting (see `rare_depth`)
//   0x08        the next group's contents are served lazily by the server
//   0x09        opens a lazy run: its trees are spliced into the enclosing
//               stream as a stream the server has not handed over yet
//   0x0A        the current top-level stream (arguments or item) is lazy
//   0x0B        the next lazy stream fails when the server is asked for it
//   0x0C k n n  a lazy chain n (16 bits) levels deep of `kw(` (k mod 4: not,
//               any, all), or of invisible groups (k mod 4 == 3; as deep as
//               `rare_depth` says, at most kMaxInvisibleChain), made level by
//               level as the library reads it; what follows up to the next
//               closing byte is its innermost content
//   0x0D n      repeats the last tree of the current stream n + 1 more times
//   0x0E n      once every call has run, runs each again in an arena whose
//               allocation number n mod A (from 0) and all after it fail,
//               where A is how many allocations the call made the first time
//
// Native trees (groups, 0x06, 0x07, runs) nest at most kMaxNesting deep, and
// an input makes at most kMaxWeight trees: see their comments. Every token
// gets its own span id, from 1 up; 0x0D repeats a tree with its spans.
#include <algorithm>  // min
#include <cstddef>    // size_t
#include <cstdint>    // uint8_t, uint32_t
#include <cstdio>     // fprintf
#include <cstdlib>    // abort, setenv, unsetenv
#include <cstring>    // memchr, strcmp
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "lib.h"
#include "proc_macro.h"

namespace {

using toolgate::Arena;
using toolgate::Str;
using toolgate::Vec;
using toolgate::lib::kRegistrationCount;
using toolgate::lib::kRegistrations;
using toolgate::lib::MacroKind;
using toolgate::proc_macro::Delimiter;
using toolgate::proc_macro::Server;
using toolgate::proc_macro::Spacing;
using toolgate::proc_macro::Span;
using toolgate::proc_macro::TokenStream;
using toolgate::proc_macro::TokenTree;

// `cfg!`'s place in the table, which the test of the registrations holds.
constexpr size_t kCfg = 9;

// The library reads at most 65 levels of not/any/all, and sees through
// invisible groups with a loop and a growing vector rather than recursion:
// 256 native levels cross the first bound four times over and the vector's
// every doubling up to 256, which is all that depth can show. Deeper would
// only cost time on every call, for the cursor walks native invisible nests
// in full. The compiler's streams nest without a limit; the lazy keyword
// chains (0x0C), which cost only the levels read, stand in for them.
constexpr size_t kMaxNesting = 256;
// The cursor walks a lazy invisible chain in full too, one fetch a level, on
// every call of the input: a few hundred levels prove what thousands did.
constexpr uint32_t kMaxInvisibleChain = 300;
// What one level of such a chain weighs against kMaxWeight: in the
// arguments, which every call reads, a level cost the input twenty times
// what a tree did (ASan, a chain of 300 against a list of 2,400 trees); in
// the item, which only `attr(…, const)` enters, two and a half times. So an
// input holds at most 256 such levels, nested or repeated.
constexpr size_t kInvisibleLevelWeight = 16;
// Bounds the trees one input makes (each counted once, a repeat as what it
// repeats, a lazy chain by the levels it can cost), and so the work of every
// call on it: 0x0D cannot grow exponentially, nor chains add up. 4096 trees
// of 56 bytes still take the arena through several chunk doublings.
constexpr size_t kMaxWeight = 4096;
// Handles are entry | level << kLevelShift.
constexpr uint32_t kLevelShift = 12;
constexpr uint32_t kMaxEntries = (uint32_t{1} << kLevelShift) - 1;

// What the server records when a stream fails, as the bridge's server does.
constexpr const char* kStreamFailure = "the compiler could not hand over a token stream";
constexpr const char* kOutOfMemory = "out of memory";
// The bound on selector nesting, and what the parser says past it.
constexpr uint32_t kMaxDepth = 64;
constexpr const char* kDepthMessage =
    "selector nested too deeply: at most 64 levels of `not`, `any` and `all`";
// Beyond this many levels the parser stops, so a lazy keyword chain costs no
// more than this however deep it is asked to be.
constexpr uint32_t kKeywordLevelsRead = kMaxDepth + 1;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "toolgate fuzz: invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

#define CHECK(cond, ...)            \
  do {                              \
    if (!(cond)) fail(__VA_ARGS__); \
  } while (0)

std::string str(Str s) { return std::string(s.ptr, s.len); }

// A buffer that every input reuses, emptied: under ASan a malloc costs about
// as much as a short macro call, and most inputs would otherwise make dozens.
// There is one buffer for each element type and `kUser`: no two users of one
// may hold it at once.
template <class T, int kUser = 0>
std::vector<T>& scratch() {
  static std::vector<T> buffer;
  buffer.clear();
  return buffer;
}

const char* const kNestingKeywords[3] = {"not", "any", "all"};

class LazyServer final : public Server {
  using Pending = std::vector<std::pair<const TokenTree*, const TokenTree*>>;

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

  // Every stream handed out lives in `store`, which outlives every call.
  explicit LazyServer(Arena& store) : store_(store) {}

  size_t entries() const { return entries_.size(); }
  bool full() const { return entries_.size() >= kMaxEntries; }
  uint32_t add(Entry entry) {
    entries_.push_back(entry);
    // The tables of earlier inputs are emptied rather than freed.
    if (made_.size() < entries_.size()) made_.emplace_back();
    made_[entries_.size() - 1].clear();
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  // Around each library call: the arena the call owns, and whether the call
  // must leave its item unread.
  void begin(Arena& call, bool item_forbidden) {
    call_ = &call;
    item_forbidden_ = item_forbidden;
    failure_reached_ = false;
  }
  // Whether the call asked for a stream that fails.
  bool end() {
    call_ = nullptr;
    item_forbidden_ = false;
    return failure_reached_;
  }

  // Trees only, as the compiler hands them over: runs inside an entry are
  // spliced in place, without recursion however deep they nest. Each stream
  // is made once, in the input's arena, and handed to every call after that
  // as it is: the calls of one input read the same streams over and over,
  // and a deep chain would otherwise cost each call anew what it cost the
  // first.
  TokenStream expand(Arena& arena, uint32_t handle) override {
    if (!reach(arena, handle)) return TokenStream();
    if (const std::optional<TokenStream>& made = made_at(handle)) return *made;
    TokenStream out;
    Pending& pending = scratch<Pending::value_type>();
    if (!open(arena, handle, out, pending)) return TokenStream();
    while (!pending.empty()) {
      if (pending.back().first == pending.back().second) {
        pending.pop_back();
        continue;
      }
      const TokenTree& tree = *pending.back().first++;
      if (tree.kind != TokenTree::Kind::Run) {
        out.extend(store_, tree);
      } else if (!open(arena, tree.origin, out, pending)) {
        // Not kept: a stream that fails must fail every call that asks.
        return TokenStream();
      }
    }
    made_at(handle) = out;
    return out;
  }

  bool is_empty(Arena& arena, uint32_t handle) override {
    const Entry* e = reach(arena, handle);
    if (!e) return true;
    if (e->chain) return (handle >> kLevelShift) < e->levels ? false : is_empty(arena, e->inner);
    return e->content.is_empty(arena);
  }

 private:
  // The generated level of a chain goes to `out`; an entry's own trees are
  // left to `pending`. False once the stream failed, in the call's arena.
  bool open(Arena& arena, uint32_t handle, TokenStream& out, Pending& pending) {
    const Entry* e = reach(arena, handle);
    if (!e) return false;
    const uint32_t level = handle >> kLevelShift;
    if (e->chain && level < e->levels) {
      const TokenStream next = TokenStream::foreign(
          store_, *this, (handle & kMaxEntries) | ((level + 1) << kLevelShift));
      const uint32_t span = e->span_base + 2 * level;
      if (e->kind < 3) {
        out.extend(store_, TokenTree::ident(kNestingKeywords[e->kind], Span(span), span));
        out.extend(store_,
                   TokenTree::group(Delimiter::Parenthesis, next, Span(span + 1), span + 1));
      } else {
        out.extend(store_, TokenTree::group(Delimiter::None, next, Span(span + 1), span + 1));
      }
      return true;
    }
    if (e->chain && !(e = reach(arena, e->inner))) return false;
    pending.emplace_back(e->content.entries.begin(), e->content.entries.end());
    return true;
  }

  // Only for a handle that `reach` accepts.
  std::optional<TokenStream>& made_at(uint32_t handle) {
    std::vector<std::optional<TokenStream>>& made = made_[handle & kMaxEntries];
    const uint32_t level = handle >> kLevelShift;
    if (made.size() <= level) made.resize(level + 1);
    return made[level];
  }

  // Null, with the failure recorded in `arena`, for a stream that fails.
  const Entry* reach(Arena& arena, uint32_t handle) {
    // The bridge's server fails the call through the arena it is handed: a
    // library that handed it any other would lose the failure.
    CHECK(!call_ || &arena == call_, "the library asked the server with an arena not its call's");
    const uint32_t index = handle & kMaxEntries;
    CHECK(index < entries_.size(), "the library used a stream handle it was never given");
    const Entry& e = entries_[index];
    CHECK(!e.chain ? handle >> kLevelShift == 0 : handle >> kLevelShift <= e.levels,
          "the library used a stream handle it was never given");
    CHECK(!(e.in_item && item_forbidden_), "a selector attribute read its item");
    if (e.fails) {
      if (call_) failure_reached_ = true;
      arena.fail(kStreamFailure);
      return nullptr;
    }
    return &e;
  }

  Arena& store_;
  std::vector<Entry>& entries_ = scratch<Entry>();
  // By entry, then by level of a chain; longer than `entries_` when an
  // earlier input had more.
  std::vector<std::vector<std::optional<TokenStream>>>& made_ = made_tables();
  static std::vector<std::vector<std::optional<TokenStream>>>& made_tables() {
    static std::vector<std::vector<std::optional<TokenStream>>> tables;
    return tables;
  }
  Arena* call_ = nullptr;  // null while the harness itself reads
  bool item_forbidden_ = false;
  bool failure_reached_ = false;
};

bool is_punct_char(uint8_t c) { return c && std::memchr("=<>!~+-*/%^&|@.,;:#$?'", c, 22); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_ident_start(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_continue(uint8_t c) { return is_ident_start(c) || is_digit(c); }

// A depth from a 16-bit operand, deep only rarely: most values ask for at most
// 63 levels, already past every bound that invisible groups meet, and only
// the 256 from 0xF000 to 0xF0FF ask for 64 more than their low byte, up to
// `cap`, so that the mutator spends most inputs on everything else. (Bytes
// of 0xFF, which mutations make often, stay shallow.)
uint32_t rare_depth(uint32_t n, uint32_t cap) {
  if ((n >> 8) != 0xF0) return n & 0x3F;
  return std::min<uint32_t>(64 + (n & 0xFF), cap);
}

struct Input {
  TokenStream args;
  TokenStream item;
  uint32_t span_limit = 1;  // every span handed out is below this
  Arena* keep = nullptr;    // what outlives the calls
  // Whether `args` is empty, nothing when a stream fails on the way: asked
  // once, for the server answers alike every time.
  std::optional<bool> args_empty;
  std::optional<size_t> fail_from;  // 0x0E
};

// Builds the input's trees in `arena`; their text points into the input
// itself, as the bridge's point into the compiler's buffers.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size, LazyServer& server, Arena& arena)
      : p_(data), end_(data + size), server_(server), arena_(arena) {}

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
    in.keep = &arena_;
    in.fail_from = fail_from_;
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
  Str bytes(size_t n) {
    n = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    const Str s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  static Str text(const uint8_t* begin, const uint8_t* end) {
    return Str(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
  }
  uint32_t span() { return next_span_++; }
  // Groups, runs and chains all count: a lazy entry's trees are copied
  // natively when the server hands them over.
  bool can_open() const { return frames_.size() <= kMaxNesting; }

  // `made`: the trees that come into being with this one, which the contents
  // of a group closing now are not: they were counted as they were pushed.
  void push(const TokenTree& tree, size_t weight = 1, size_t made = 1) {
    Frame& f = frames_.back();
    f.content.extend(arena_, tree);
    f.weight += weight;
    f.last_weight = weight;
    total_weight_ += made;
  }
  size_t budget() const { return kMaxWeight - std::min(total_weight_, kMaxWeight); }

  void open(Frame::Kind kind, Delimiter delimiter = Delimiter::Parenthesis) {
    if (!can_open()) return;
    Frame f(kind);
    f.delimiter = delimiter;
    f.span = span();
    if (kind == Frame::kGroup) f.lazy = std::exchange(pending_lazy_, false);
    if (kind != Frame::kGroup || f.lazy) f.fails = std::exchange(pending_fail_, false);
    frames_.push_back(f);
  }

  // Null when the server's table is full; the trees then stay native.
  std::optional<uint32_t> store(const Frame& f) {
    if (server_.full()) return std::nullopt;
    LazyServer::Entry e;
    e.content = f.content;
    e.fails = f.fails;
    e.in_item = in_item_;
    return server_.add(e);
  }

  TokenStream foreign(uint32_t handle) { return TokenStream::foreign(arena_, server_, handle); }

  void close() {
    if (frames_.back().kind == Frame::kTop) return;
    const Frame f = frames_.back();
    frames_.pop_back();
    const size_t weight = f.weight + 1;
    switch (f.kind) {
      case Frame::kTop:
        break;
      case Frame::kGroup: {
        TokenStream stream = f.content;
        if (f.lazy) {
          if (std::optional<uint32_t> h = store(f)) stream = foreign(*h);
        }
        push(TokenTree::group(f.delimiter, stream, Span(f.span), 0), weight, 1);
        break;
      }
      case Frame::kRun:
        if (std::optional<uint32_t> h = store(f)) {
          extend(foreign(*h), weight, 1);
        } else {
          extend(f.content, weight, 0);
        }
        break;
      case Frame::kChain: {
        // Two entries: the chain and its innermost content.
        std::optional<uint32_t> inner =
            server_.entries() + 2 <= kMaxEntries ? store(f) : std::nullopt;
        if (!inner) {
          extend(f.content, weight, 0);
          break;
        }
        LazyServer::Entry e;
        e.chain = true;
        e.kind = f.chain_kind;
        e.levels = f.levels;
        e.inner = *inner;
        e.span_base = f.span_base;
        e.in_item = in_item_;
        // Its levels were counted when it opened.
        const size_t levels = chain_cost(f.chain_kind, f.levels);
        extend(foreign(server_.add(e)), weight + levels, 1);
        break;
      }
    }
  }

  void extend(const TokenStream& stream, size_t weight, size_t made) {
    Frame& f = frames_.back();
    f.content.extend(arena_, stream);
    f.weight += weight;
    total_weight_ += made;
    // A run is no tree of its own: 0x0D after it repeats nothing new.
    f.last_weight = 0;
  }

  // The trees that a chain's levels stand for, as far as the library reads.
  static size_t chain_cost(uint8_t kind, uint32_t levels) {
    return kind == 3 ? kInvisibleLevelWeight * size_t{levels}
                     : 2 * size_t{std::min(levels, kKeywordLevelsRead)};
  }

  TokenStream close_top() {
    while (frames_.back().kind != Frame::kTop) close();
    const Frame f = frames_.back();
    frames_.pop_back();
    pending_lazy_ = false;
    if (f.lazy) {
      if (std::optional<uint32_t> h = store(f)) return foreign(*h);
    }
    return f.content;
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
      push(TokenTree::punct(static_cast<char>(c), joint ? Spacing::Joint : Spacing::Alone,
                            Span(span())));
      return;
    }
    ++p_;
    control(c);
  }

  void control(uint8_t c) {
    switch (c) {
      case 0x02: {
        const Str t = bytes(byte());
        push(TokenTree::literal(t, Span(span())));
        break;
      }
      case 0x03: {
        const char ch = static_cast<char>(byte());
        const Spacing spacing = byte() & 1 ? Spacing::Joint : Spacing::Alone;
        push(TokenTree::punct(ch, spacing, Span(span())));
        break;
      }
      case 0x05: {
        const Str t = bytes(byte());
        push(TokenTree::ident(t, Span(span())));
        break;
      }
      case 0x06: {
        const uint8_t k = byte() % 4;
        const uint32_t n = u16();
        for (uint32_t i = 0; i < n && can_open() && total_weight_ < kMaxWeight; ++i) {
          push(TokenTree::ident(kNestingKeywords[k < 3 ? k : i % 3], Span(span())));
          open(Frame::kGroup);
        }
        break;
      }
      case 0x07: {
        const uint32_t n = rare_depth(u16(), kMaxNesting);
        for (uint32_t i = 0; i < n && can_open() && total_weight_ + i < kMaxWeight; ++i) {
          open(Frame::kGroup, Delimiter::None);
        }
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
        uint32_t n = u16();
        if (k == 3) {
          n = static_cast<uint32_t>(std::min<size_t>(rare_depth(n, kMaxInvisibleChain),
                                                     budget() / kInvisibleLevelWeight));
        }
        if (!can_open() || chain_cost(k, n) > budget()) break;
        // Counted now, not when it closes: chains opened inside it would
        // each find the whole budget still free, and sixty nested ones made
        // 18,000 levels that every call of the input walked.
        total_weight_ += chain_cost(k, n);
        Frame f(Frame::kChain);
        f.chain_kind = k;
        f.levels = n;
        f.span_base = next_span_;
        next_span_ += 2 * n + 2;
        f.fails = std::exchange(pending_fail_, false);
        frames_.push_back(f);
        break;
      }
      case 0x0D: {
        const Frame& f = frames_.back();
        if (f.content.entries.len == 0 || f.last_weight == 0) break;
        const size_t n = size_t{byte()} + 1;
        const TokenTree last = f.content.entries.data[f.content.entries.len - 1];
        const size_t weight = f.last_weight;
        for (size_t i = 0; i < n && weight <= budget(); ++i) push(last, weight, weight);
        break;
      }
      case 0x0E:
        fail_from_ = byte();
        break;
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
    push(TokenTree::literal(text(begin, p_), Span(span())));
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
      push(TokenTree::punct('\'', Spacing::Joint, Span(span())));
      return;
    }
    while (p_ < end_ && is_ident_continue(*p_)) ++p_;
    push(TokenTree::literal(text(begin, p_), Span(span())));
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
    push(TokenTree::literal(text(begin, p_), Span(span())));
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
    push(TokenTree::ident(text(begin, p_), Span(span())));
  }

  const uint8_t* p_;
  const uint8_t* end_;
  LazyServer& server_;
  Arena& arena_;
  std::vector<Frame>& frames_ = scratch<Frame>();
  uint32_t next_span_ = 1;
  size_t total_weight_ = 0;
  bool in_item_ = false;
  bool pending_lazy_ = false;
  bool pending_fail_ = false;
  std::optional<size_t> fail_from_;
};

// ---------------------------------------------------------------------------
// Comparing streams. A stream returned as received must be the same stream:
// the same trees and the same runs not yet fetched, at the same places.

bool same_stream(const TokenStream& a, const TokenStream& b, size_t a_from = 0);

bool same_tree(const TokenTree& a, const TokenTree& b) {
  if (a.kind != b.kind || a.origin != b.origin) return false;
  if (a.kind == TokenTree::Kind::Run) return a.server == b.server;
  if (a.span != b.span) return false;
  switch (a.kind) {
    case TokenTree::Kind::Group:
      return a.delimiter == b.delimiter && same_stream(a.stream, b.stream);
    case TokenTree::Kind::Ident:
      return a.text == b.text;
    case TokenTree::Kind::Punct:
      return a.ch == b.ch && a.spacing == b.spacing;
    case TokenTree::Kind::Literal:
      return a.text == b.text && a.made_string == b.made_string;
    case TokenTree::Kind::Run:
      break;
  }
  return false;
}

// Whether the entries of `a` from `a_from` on are those of `b`.
bool same_stream(const TokenStream& a, const TokenStream& b, size_t a_from) {
  const Vec<TokenTree>& at = a.entries;
  const Vec<TokenTree>& bt = b.entries;
  if (at.len < a_from || at.len - a_from != bt.len) return false;
  // Shared entries are the same entries: most of a stream passed through
  // comes back this way, at no cost per level.
  if (at.data + a_from == bt.data) return true;
  for (size_t i = 0; i < bt.len; ++i) {
    if (!same_tree(at.data[a_from + i], bt.data[i])) return false;
  }
  return true;
}

bool is_nothing(const TokenStream& s) { return s.entries.len == 0; }

bool has_run(const TokenStream& s) {
  for (const TokenTree& t : s.entries) {
    if (t.kind == TokenTree::Kind::Run) return true;
  }
  return false;
}

// The same token by its surface alone; spans are distinct, so this tells
// tokens apart without opening groups.
bool same_token(const TokenTree& a, const TokenTree& b) {
  if (a.kind != b.kind || a.span != b.span || a.origin != b.origin) return false;
  switch (a.kind) {
    case TokenTree::Kind::Group:
      return a.delimiter == b.delimiter;
    case TokenTree::Kind::Ident:
      return a.text == b.text;
    case TokenTree::Kind::Punct:
      return a.ch == b.ch && a.spacing == b.spacing;
    case TokenTree::Kind::Literal:
      return a.text == b.text;
    case TokenTree::Kind::Run:
      break;
  }
  return false;
}

// Hands `visit` the tokens of `stream` as the cursor yields them, invisible
// groups dissolved, fetched into `arena` only as far as it reads: until
// `visit` says to stop, as the library stops reading once it knows.
template <class Visit>
void read_tokens(Arena& arena, const TokenStream& stream, Visit visit) {
  std::vector<TokenStream::IntoIter>& stack = scratch<TokenStream::IntoIter>();
  stack.push_back(stream.into_iter());
  while (!stack.empty()) {
    const TokenTree* tree = stack.back().next(arena);
    if (!tree) {
      stack.pop_back();
    } else if (tree->is_group(Delimiter::None)) {
      stack.push_back(tree->stream.into_iter());
    } else if (!visit(*tree)) {
      return;
    }
  }
}

// The top-level trees with invisible groups dissolved, as the cursor yields
// them, fetched into `arena`, up to the first `fn` when `to_fn`, as a scan
// for it reads them; false when a stream failed on the way.
bool flatten(Arena& arena, const TokenStream& stream, std::vector<TokenTree>& out,
             bool to_fn = false) {
  read_tokens(arena, stream, [&](const TokenTree& tree) {
    out.push_back(tree);
    return !(to_fn && tree.is_ident("fn"));
  });
  return !arena.failed();
}

bool is_nesting_keyword(const TokenTree* t) {
  return t && (t->is_ident("not") || t->is_ident("any") || t->is_ident("all"));
}

// How many groups of not/any/all enclose the tokens of a selector, invisible
// groups seen through as the cursor sees them: the most that enclose any
// token (counted up to `give_up`), and the count around the first token
// spanned `wanted`, where the search stops. Fetches into `arena`; nothing
// when a stream failed on the way. Spans repeat only in copies made by 0x0D,
// which the parser meets in order, so the first token found with a span is
// the one that the parser stopped at.
struct Nesting {
  uint32_t deepest = 0;
  std::optional<uint32_t> wanted_at;
};

std::optional<Nesting> nesting(Arena& arena, const TokenStream& stream, uint32_t base,
                               std::optional<Span> wanted, uint32_t give_up) {
  struct Level {
    TokenStream::IntoIter trees;
    uint32_t depth;
    // An invisible group reads on from the tree before it, as the cursor
    // does; a visible one starts afresh.
    bool visible;
  };
  Nesting out;
  out.deepest = base;
  // The tree before the next one, for each visible level.
  std::vector<const TokenTree*>& before = scratch<const TokenTree*>();
  before.push_back(nullptr);
  std::vector<Level>& stack = scratch<Level>();
  stack.push_back(Level{stream.into_iter(), base, true});
  while (!stack.empty() && out.deepest <= give_up) {
    const Level level = stack.back();
    const TokenTree* tree = stack.back().trees.next(arena);
    if (!tree) {
      if (level.visible) before.pop_back();
      stack.pop_back();
      continue;
    }
    if (wanted && tree->span == *wanted) {
      out.wanted_at = level.depth;
      break;
    }
    if (tree->is_group(Delimiter::None)) {
      stack.push_back(Level{tree->stream.into_iter(), level.depth, false});
      continue;
    }
    const TokenTree* previous = std::exchange(before.back(), tree);
    if (tree->kind != TokenTree::Kind::Group) continue;
    const uint32_t depth = level.depth + (is_nesting_keyword(previous) ? 1 : 0);
    out.deepest = std::max(out.deepest, depth);
    before.push_back(nullptr);
    stack.push_back(Level{tree->stream.into_iter(), depth, true});
  }
  if (arena.failed()) return std::nullopt;
  return out;
}

bool is_ident(const TokenTree& t, const char* text, std::optional<Span> span = Span()) {
  return t.is_ident(text) && (!span || t.span == *span);
}
bool is_punct(const TokenTree& t, char ch, Span span = Span()) {
  return t.is_punct(ch) && t.spacing == Spacing::Alone && t.span == span;
}
bool is_group(const TokenTree& t, Delimiter d, Span span = Span()) {
  return t.is_group(d) && t.span == span;
}

// ---------------------------------------------------------------------------
// Output shapes.

struct Diagnostic {
  Str msg;  // in the input's arena: the call's is gone when it is compared
  Span begin;
  Span end;
  bool operator==(const Diagnostic& o) const {
    return msg == o.msg && begin == o.begin && end == o.end;
  }
};

// `compile_error ! { "…" }`, spans and message checked, or nothing.
std::optional<Diagnostic> as_compile_error(const TokenStream& out, const Input& in) {
  const Vec<TokenTree>& t = out.entries;
  if (t.len != 3 || !is_ident(t.data[0], "compile_error", std::nullopt)) return std::nullopt;
  const Span begin = t.data[0].span;
  CHECK(is_punct(t.data[1], '!', begin), "compile_error without `!` on its span");
  CHECK(t.data[2].is_group(Delimiter::Brace), "compile_error body not in braces");
  const Span end = t.data[2].span;
  const Vec<TokenTree>& inner = t.data[2].stream.entries;
  CHECK(inner.len == 1, "compile_error body not one token");
  const TokenTree& lit = inner.data[0];
  CHECK(lit.kind == TokenTree::Kind::Literal && lit.made_string && lit.span == end,
        "compile_error body not a string literal on the end span");
  CHECK(begin.id < in.span_limit && end.id < in.span_limit,
        "error spanned on no token of the input");
  // A made string holds its value unquoted.
  const Str msg = lit.text;
  CHECK(!msg.empty(), "empty error message");
  CHECK(!(msg[0] >= 'A' && msg[0] <= 'Z') && msg[msg.len - 1] != '.', "message not styled",
        str(msg));
  return Diagnostic{in.keep->copy(msg), begin, end};
}

// `Broke`: the arena failed, and the bridge reports that in place of the
// output, which then means nothing.
enum class Outcome { Broke, Kept, Dropped, True, False, Failed };

struct Call {
  Outcome outcome = Outcome::Broke;
  Diagnostic diagnostic;  // Failed
};

// A selector attribute: the item as received, nothing, or an error alone.
Call check_selector(const TokenStream& out, const Input& in) {
  const TokenStream& item = in.item;
  if (is_nothing(out)) return {Outcome::Dropped, {}};
  if (std::optional<Diagnostic> d = as_compile_error(out, in)) {
    return {Outcome::Failed, *d};
  }
  CHECK(same_stream(out, item), "selector attribute output neither item, nothing, nor an error");
  // The item as received, when it was empty, is nothing too.
  return {is_nothing(item) ? Outcome::Dropped : Outcome::Kept, {}};
}

Call check_cfg(const TokenStream& out, const Input& in) {
  if (std::optional<Diagnostic> d = as_compile_error(out, in)) {
    return {Outcome::Failed, *d};
  }
  const Vec<TokenTree>& t = out.entries;
  CHECK(t.len == 1, "cfg! output not one token");
  if (is_ident(t.data[0], "true")) return {Outcome::True, {}};
  CHECK(is_ident(t.data[0], "false"), "cfg! output neither `true` nor `false` at the call site");
  return {Outcome::False, {}};
}

// What `attr` read from its arguments after the selector and its comma, as
// the cursor yields it: the selector at the top level is one keyword and
// perhaps its group, so the first comma there ends it. False when a stream
// failed on the way, or there is no such comma.
bool after_selector(const Input& in, std::vector<TokenTree>& out) {
  Arena arena;
  std::vector<TokenTree>& flat = scratch<TokenTree, 1>();
  if (!flatten(arena, in.args, flat)) return false;
  for (size_t i = 0; i < flat.size(); ++i) {
    if (flat[i].is_punct(',')) {
      out.assign(flat.begin() + static_cast<std::ptrdiff_t>(i) + 1, flat.end());
      return true;
    }
  }
  return false;
}

// How many tokens the cursor yields from `group`'s contents, up to a first
// `fn`; nothing when a stream failed on the way.
std::optional<size_t> tokens_to_fn(Arena& arena, const TokenTree& group) {
  std::vector<TokenTree>& flat = scratch<TokenTree, 3>();
  if (!flatten(arena, group.stream, flat, true)) return std::nullopt;
  return flat.size();
}

// Whether `group` joins bounds with `+` outside angle brackets (the `>` of
// `->` closes none), read no further than its first such `+`, as the library
// reads it: what follows that is passed on unfetched, and a stream there that
// would fail fails nothing. Nothing when a stream failed on the way.
std::optional<bool> joins_bounds(Arena& arena, const TokenTree& group) {
  long angles = 0;
  bool arrow = false;  // the last token was the `-` of `->`
  bool joins = false;
  read_tokens(arena, group.stream, [&](const TokenTree& t) {
    if (t.is_punct('+') && angles <= 0) joins = true;
    if (t.is_punct('<')) ++angles;
    if (t.is_punct('>') && !arrow) --angles;
    arrow = t.is_punct('-') && t.spacing == Spacing::Joint;
    return !joins;
  });
  if (arena.failed()) return std::nullopt;
  return joins;
}

// The output of `attr(…, const)` against its item, level by level. The
// tokens that the cursor yields are numbered in its order; `const` stands
// right before token `at` (the run's first qualifier, or `fn`), in the
// innermost invisible group that holds that token.
class ConstShape {
 public:
  ConstShape(Arena& arena, size_t at, size_t fn, Span span)
      : arena_(arena), at_(at), fn_(fn), span_(span) {}

  // Level by level with a stack of its own, not by recursion: lazy chains
  // nest thousands of invisible levels, all of them rebuilt around `fn`.
  bool matches(const Vec<TokenTree>& output, const TokenStream& item) {
    std::vector<Level>& levels = scratch<Level>();
    levels.push_back(Level{&output, item.into_iter(), 0, false});
    while (!levels.empty()) {
      Level& level = levels.back();
      const TokenTree* t = level.trees.next(arena_);
      if (!t) {
        if (level.o != level.out->len) return false;
        const Level done = level;
        levels.pop_back();
        // A rebuilt group must hold the new word or `fn`.
        if (!levels.empty() && !(done.start <= at_ && at_ < pos_) && done.fn_before == past_fn_) {
          return false;
        }
        continue;
      }
      const Vec<TokenTree>& out = *level.out;
      size_t& o = level.o;
      bool& fn_level = level.fn_level;
      After& after = level.after;
      if (o >= out.len) return false;
      const TokenTree& got = out.data[o++];
      if (past_fn_) {
        // Every tree as it came, but a type of bounds after a sigil on the
        // signature's own level, which goes inside parentheses.
        const After now = after;
        after = After::Other;
        if (fn_level && now == After::Sigil && t->is_group(Delimiter::None)) {
          const std::optional<bool> joins = joins_bounds(arena_, *t);
          if (!joins) return false;
          if (*joins) {
            if (!got.is_group(Delimiter::Parenthesis) || got.span != t->span || got.origin != 0 ||
                got.stream.entries.len != 1 || !same_tree(got.stream.entries.data[0], *t)) {
              return false;
            }
            continue;
          }
        }
        if (!same_tree(got, *t)) return false;
        if (!fn_level) continue;
        if (t->is_punct('&')) {
          after = After::Sigil;
        } else if (t->is_punct('*')) {
          after = After::Star;
        } else if (now == After::Sigil && t->is_punct('\'')) {
          after = After::Quote;
        } else if ((now == After::Quote && t->kind == TokenTree::Kind::Ident) ||
                   (now == After::Sigil && t->is_ident("mut")) ||
                   (now == After::Star && (t->is_ident("const") || t->is_ident("mut")))) {
          after = After::Sigil;
        }
        continue;
      }
      if (t->is_group(Delimiter::None)) {
        const size_t start = pos_;
        // The very group received, its contents shared, not merely equal:
        // the library keeps a group it need not change as it came, and
        // comparing contents would walk every level below at each level
        // of a deep nest, and as deep on the stack. It must hold neither
        // the new word nor `fn`; counted up to `fn` only, for the scan reads
        // no further and neither may this.
        if (same_token(got, *t) && got.stream.entries.data == t->stream.entries.data &&
            got.stream.entries.len == t->stream.entries.len) {
          const std::optional<size_t> tokens = tokens_to_fn(arena_, *t);
          if (!tokens) return false;
          const size_t end = start + *tokens;
          if (!(start <= at_ && at_ < end) && !(start <= fn_ && fn_ < end)) {
            pos_ = end;
            continue;
          }
        }
        // Rebuilt: read level by level, once, so that deep nests cost no
        // more than their tokens.
        if (!got.is_group(Delimiter::None) || got.span != t->span || got.origin != 0) return false;
        levels.push_back(Level{&got.stream.entries, t->stream.into_iter(), start, past_fn_});
        continue;
      }
      if (pos_ == at_) {
        if (!is_ident(got, "const", span_) || o >= out.len) return false;
        const TokenTree& next = out.data[o++];
        if (!same_tree(next, *t)) return false;
      } else if (!same_tree(got, *t)) {
        return false;
      }
      if (pos_++ == fn_) past_fn_ = fn_level = true;
    }
    return true;
  }

 private:
  // After a reference or pointer sigil on `fn`'s level, where only a type
  // can stand.
  enum class After { Other, Sigil, Quote, Star };
  // One level of the output and of the item side by side: the item itself,
  // or an invisible group rebuilt, which began at token `start`.
  struct Level {
    const Vec<TokenTree>* out;
    TokenStream::IntoIter trees;
    size_t start;
    bool fn_before;  // `past_fn_` as the group began
    size_t o = 0;
    bool fn_level = false;  // `fn` is on this level, behind the trees read
    After after = After::Other;
  };

  Arena& arena_;
  const size_t at_;
  const size_t fn_;
  const Span span_;
  size_t pos_ = 0;  // the number of the next token that the cursor yields
  bool past_fn_ = false;
};

// `const` inserted as the rules for a signature place it: before the run of
// strictly rising qualifiers (`async`, `unsafe`, `extern`, then an ABI
// literal) that ends at the first top-level `fn`, where a qualifier that does
// not rise ends a run and belongs to none; spanned as the user's own `const`.
// The invisible groups that hold the new word or `fn` are kept around their
// new contents, on their own spans; every other group goes back as it came,
// as does every tree after `fn` but a type of bounds after a sigil in the
// signature, which goes inside parentheses (see `ConstShape`).
bool is_const_inserted(const TokenStream& out, const Input& in) {
  if (has_run(out)) return false;
  std::vector<TokenTree>& then = scratch<TokenTree, 2>();
  if (!after_selector(in, then)) return false;
  // `const`, then at most one comma.
  if (then.empty() || then.size() > 2 || !then[0].is_ident("const") ||
      (then.size() == 2 && !then[1].is_punct(','))) {
    return false;
  }
  const Span span = then[0].span;
  Arena arena;
  std::vector<TokenTree>& flat = scratch<TokenTree>();
  if (!flatten(arena, in.item, flat, true)) return false;
  size_t run = 0;
  int rank = 0;  // 0: nothing held; 1 to 4: async, unsafe, extern, the ABI
  size_t fn = flat.size();
  for (size_t i = 0; i < flat.size() && fn == flat.size(); ++i) {
    const TokenTree& t = flat[i];
    int q = 0;
    if (t.is_ident("fn")) {
      fn = i;
      continue;
    }
    if (t.is_ident("async")) q = 1;
    if (t.is_ident("unsafe")) q = 2;
    if (t.is_ident("extern")) q = 3;
    if (t.kind == TokenTree::Kind::Literal && rank == 3) q = 4;
    if (q > rank) {
      if (rank == 0) run = i;
      rank = q;
    } else {
      rank = 0;
    }
  }
  if (fn == flat.size()) return false;
  ConstShape shape(arena, rank == 0 ? fn : run, fn, span);
  return shape.matches(out.entries, in.item);
}

Call check_attr(const TokenStream& out, const Input& in) {
  const TokenStream& item = in.item;
  if (std::optional<Diagnostic> d = as_compile_error(out, in)) {
    return {Outcome::Failed, *d};
  }
  const Vec<TokenTree>& t = out.entries;
  // Every span of the input is non-zero, so a `#` at the call site is ours.
  if (t.len != 0 && is_punct(t.data[0], '#')) {
    CHECK(t.len >= 2, "`#` without its attribute");
    CHECK(is_group(t.data[1], Delimiter::Bracket), "`#` not followed by `[…]` at the call site");
    const Vec<TokenTree>& c = t.data[1].stream.entries;
    CHECK(c.len == 2 && is_ident(c.data[0], "cfg_attr"), "not `#[cfg_attr(…)]`");
    CHECK(is_group(c.data[1], Delimiter::Parenthesis), "`cfg_attr` without its parenthesis");
    const Vec<TokenTree>& a = c.data[1].stream.entries;
    CHECK(a.len >= 4 && is_ident(a.data[0], "all") && is_punct(a.data[2], ','),
          "not `cfg_attr(all(), attrs)`");
    CHECK(is_group(a.data[1], Delimiter::Parenthesis) && is_nothing(a.data[1].stream),
          "`all` of something");
    std::vector<TokenTree>& attrs = scratch<TokenTree, 2>();
    if (after_selector(in, attrs)) {
      bool same = attrs.size() + 3 == a.len;
      for (size_t i = 0; same && i < attrs.size(); ++i) same = same_token(a.data[i + 3], attrs[i]);
      CHECK(same, "the attributes changed inside `#[cfg_attr(…)]`");
    }
    CHECK(same_stream(out, item, 2), "the item changed behind `#[cfg_attr(…)]`");
    return {Outcome::Kept, {}};
  }
  if (is_const_inserted(out, in)) return {Outcome::Kept, {}};
  CHECK(same_stream(out, item), "attr output neither item, cfg_attr, const fn, nor an error");
  return {Outcome::Kept, {}};
}

// ---------------------------------------------------------------------------
// Calls. Each runs in an arena of its own, as the bridge gives each macro
// call; with 0x0E it runs once more in an arena that runs out.

struct Context {
  const Input& in;
  LazyServer& server;
  bool item_forbidden;
};

template <class Entry, class Check>
Call call(const Context& s, Entry entry, Check check) {
  Arena arena;
  s.server.begin(arena, s.item_forbidden);
  const TokenStream out = entry(arena);
  const bool failure_reached = s.server.end();
  // A failing stream ends the call as a failure of its arena, and nothing
  // else does.
  CHECK(arena.failed() == failure_reached,
        failure_reached ? "a failing stream left the arena sound" : "the arena failed unprovoked",
        arena.failed() ? arena.why() : "");
  if (arena.failed()) {
    CHECK(std::strcmp(arena.why(), kStreamFailure) == 0, "the failure lost its reason",
          arena.why());
  }
  const Call result = arena.failed() ? Call() : check(out);
  if (!s.in.fail_from) return result;

  // A call makes the same allocations in the same order every time it runs,
  // and none after its arena failed: so the one picked here comes before
  // any failing stream, and must end the call as running out of memory.
  const size_t made = arena.allocations();
  Arena starved;
  starved.fail_from(made ? *s.in.fail_from % made : 0);
  s.server.begin(starved, s.item_forbidden);
  const TokenStream starved_out = entry(starved);
  s.server.end();
  if (made) {
    CHECK(starved.failed() && std::strcmp(starved.why(), kOutOfMemory) == 0,
          "an allocation that failed did not end the call as out of memory",
          starved.failed() ? starved.why() : "(the call passed)");
  } else {
    // Nothing to run out of: the call runs as before.
    CHECK(starved.failed() == arena.failed(), "a call that allocates nothing ran differently");
    CHECK(starved.failed() || same_stream(starved_out, out),
          "a call that allocates nothing changed its output");
  }
  return result;
}

Call run_selector(size_t index, const Context& s) {
  return call(
      s, [&](Arena& arena) { return kRegistrations[index].attribute(arena, s.in.args, s.in.item); },
      [&](const TokenStream& out) { return check_selector(out, s.in); });
}

// The bound on nesting, checked from outside: a selector that was read whole
// nests at most kMaxDepth levels, and the error for nesting too deep stands
// on the keyword that would have opened level kMaxDepth + 1. `base`: the
// levels that the call itself put around the input.
void check_depth(const Input& in, const Call& call, uint32_t base) {
  const bool read_whole = call.outcome == Outcome::True || call.outcome == Outcome::False;
  const bool too_deep = call.outcome == Outcome::Failed && call.diagnostic.msg == kDepthMessage;
  if (!read_whole && !too_deep) return;
  Arena arena;
  const std::optional<Nesting> n = nesting(
      arena, in.args, base, too_deep ? std::optional<Span>(call.diagnostic.begin) : std::nullopt,
      // one level more, to tell where an error one level off stands
      kMaxDepth + 1);
  if (!n) return;
  if (read_whole) {
    CHECK(n->deepest <= kMaxDepth, "a selector nested deeper than the bound was accepted",
          std::to_string(n->deepest));
  } else {
    CHECK(n->wanted_at && *n->wanted_at == kMaxDepth,
          "nesting too deep reported at the wrong level",
          n->wanted_at ? std::to_string(*n->wanted_at) : "(no such token)");
  }
}

// cfg!(INPUT); `keyword` set: cfg!(keyword(INPUT)), or cfg!(keyword) when
// INPUT is empty, built in the call's own arena.
Call run_cfg(const Context& s, const char* keyword, bool input_empty) {
  return call(
      s,
      [&](Arena& arena) {
        TokenStream input = s.in.args;
        if (keyword) {
          input = TokenStream(arena, TokenTree::ident(keyword));
          if (!input_empty) {
            input.extend(arena, TokenTree::group(Delimiter::Parenthesis, s.in.args));
          }
        }
        return kRegistrations[kCfg].function(arena, input);
      },
      [&](const TokenStream& out) {
        const Call result = check_cfg(out, s.in);
        const bool nests =
            keyword && (std::strcmp(keyword, "not") == 0 || std::strcmp(keyword, "any") == 0 ||
                        std::strcmp(keyword, "all") == 0);
        check_depth(s.in, result, nests ? 1 : 0);
        return result;
      });
}

// select!: an error alone, or nothing, or trees of the input as they came:
// with no rust-version in the environment it adds nothing of its own, and
// every tree of the input has a span of its own.
Call check_select(const TokenStream& out, const Input& in) {
  if (std::optional<Diagnostic> d = as_compile_error(out, in)) {
    return {Outcome::Failed, *d};
  }
  for (const TokenTree& t : out.entries) {
    CHECK(t.kind == TokenTree::Kind::Run || t.span != Span::call_site(),
          "select! output holds a token of its own");
  }
  return {Outcome::Kept, {}};
}

// With a rust-version below every release, the arm taken may carry
// `#[clippy::msrv = "…"]`, at the call site, before trees of the input; an
// error is the same error.
Call check_select_msrv(const TokenStream& out, const Input& in) {
  if (std::optional<Diagnostic> d = as_compile_error(out, in)) {
    return {Outcome::Failed, *d};
  }
  const Vec<TokenTree>& t = out.entries;
  for (uint32_t i = 0; i < t.len; ++i) {
    if (t.data[i].kind == TokenTree::Kind::Run || t.data[i].span != Span::call_site()) continue;
    CHECK(is_punct(t.data[i], '#') && i + 1 < t.len && t.data[i + 1].is_group(Delimiter::Bracket) &&
              t.data[i + 1].span == Span::call_site() && t.data[i + 1].stream.entries.len == 6 &&
              is_ident(t.data[i + 1].stream.entries.data[0], "clippy", Span::call_site()),
          "select! output holds a token of its own but clippy's MSRV");
    ++i;
  }
  return {Outcome::Kept, {}};
}

void run_select(size_t index, const Context& s) {
  const Call plain = call(
      s, [&](Arena& arena) { return kRegistrations[index].function(arena, s.in.args); },
      [&](const TokenStream& out) { return check_select(out, s.in); });
  setenv("CARGO_PKG_RUST_VERSION", "1.0", 1);
  const Call msrv = call(
      s, [&](Arena& arena) { return kRegistrations[index].function(arena, s.in.args); },
      [&](const TokenStream& out) { return check_select_msrv(out, s.in); });
  unsetenv("CARGO_PKG_RUST_VERSION");
  CHECK(plain.outcome == msrv.outcome &&
            (plain.outcome != Outcome::Failed || plain.diagnostic == msrv.diagnostic),
        "a rust-version changed what select! decided");
}

void run_attr(size_t index, const Context& s) {
  call(
      s, [&](Arena& arena) { return kRegistrations[index].attribute(arena, s.in.args, s.in.item); },
      [&](const TokenStream& out) { return check_attr(out, s.in); });
}

// `#[toolgate::K(A)]` means the selector `K(A)`: so says `cfg!(K(A))` too,
// error for error.
void check_against_cfg(const char* keyword, const Context& s, const Call& attribute) {
  if (!s.in.args_empty) {
    CHECK(attribute.outcome == Outcome::Broke, "is_empty failed for cfg! only");
    return;
  }
  const Call cfg = run_cfg(s, keyword, *s.in.args_empty);
  switch (attribute.outcome) {
    case Outcome::Broke:
      CHECK(cfg.outcome == Outcome::Broke, "attribute failed, cfg! did not", keyword);
      break;
    case Outcome::Kept:
      CHECK(cfg.outcome == Outcome::True, "item kept but cfg! is not true", keyword);
      break;
    case Outcome::Dropped:
      CHECK(
          cfg.outcome == Outcome::False || (cfg.outcome == Outcome::True && is_nothing(s.in.item)),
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

// The selector attributes' checks expect the item alone: no rust-version,
// unless run_select sets one for itself.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("CARGO_PKG_RUST_VERSION");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's trees, and every stream the server makes, outlive every
  // call's arena.
  Arena input_arena;
  LazyServer server(input_arena);
  Input in = Decoder(data, size, server, input_arena).run();
  {
    Arena arena;
    const bool empty = in.args.is_empty(arena);
    if (!arena.failed()) in.args_empty = empty;
  }
  for (size_t i = 0; i < kRegistrationCount; ++i) {
    const toolgate::lib::Registration& reg = kRegistrations[i];
    CHECK((reg.kind == MacroKind::Attribute) == (reg.attribute != nullptr) &&
              (reg.kind == MacroKind::Function) == (reg.function != nullptr),
          "registration with the wrong entry point set", reg.name);
    if (std::strcmp(reg.name, "select") == 0) {
      run_select(i, Context{in, server, true});
    } else if (reg.kind == MacroKind::Function) {
      run_cfg(Context{in, server, true}, nullptr, false);
    } else if (std::strcmp(reg.name, "attr") == 0) {
      run_attr(i, Context{in, server, false});
    } else {
      check_against_cfg(reg.name, Context{in, server, true},
                        run_selector(i, Context{in, server, true}));
    }
  }
  CHECK(!input_arena.failed(), "the harness ran out of memory", input_arena.why());
  return 0;
}
