#include "bridge.h"

#include <stddef.h>  // offsetof
#include <stdlib.h>  // getenv, in fault-injection builds
#include <string.h>  // strcmp, strlen, memcpy, memset

#include "arena.h"
#include "lib.h"
#include "proc_macro.h"

// bridge/src/lib.rs declares these records again and asserts the same layout
// in its own terms: a field changed on one side alone fails the build, not
// the call.
static_assert(sizeof(tg_tree) == 24 && alignof(tg_tree) == 4, "tg_tree is not RawTree");
static_assert(offsetof(tg_tree, id) == 0 && offsetof(tg_tree, stream) == 4 &&
                  offsetof(tg_tree, ch) == 8 && offsetof(tg_tree, text) == 12 &&
                  offsetof(tg_tree, len) == 16 && offsetof(tg_tree, kind) == 20 &&
                  offsetof(tg_tree, delimiter) == 21 && offsetof(tg_tree, spacing) == 22 &&
                  offsetof(tg_tree, reserved) == 23,
              "tg_tree's fields are not where RawTree has them");
static_assert(sizeof(tg_host) == 5 * sizeof(void*) && alignof(tg_host) == alignof(void*),
              "tg_host is not Host");
static_assert(offsetof(tg_host, ctx) == 0 && offsetof(tg_host, expand) == sizeof(void*) &&
                  offsetof(tg_host, is_empty) == 2 * sizeof(void*) &&
                  offsetof(tg_host, emit) == 3 * sizeof(void*) &&
                  offsetof(tg_host, fail) == 4 * sizeof(void*),
              "tg_host's fields are not where Host has them");

namespace toolgate {
namespace {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// Test builds only: TOOLGATE_FAULT names a failure to force on every call,
// so that tests can watch each failure path end as a diagnostic. Asked as
// `kFaults && fault(…)`, which in users' builds folds to false when compiled:
// no call at -O0, where each cost a fetch and every output a few instructions.
#ifdef TOOLGATE_FAULT_INJECTION
constexpr bool kFaults = true;
#else
constexpr bool kFaults = false;
#endif
bool fault(const char* kind) {
#ifdef TOOLGATE_FAULT_INJECTION
  const char* wanted = getenv("TOOLGATE_FAULT");
  return wanted && strcmp(wanted, kind) == 0;
#else
  (void)kind;
  return false;
#endif
}

// The C codes number kinds, delimiters and spacings as the library does, so
// that each crosses as it is. Compared as ints: `==` on an enum is an
// overload resolution, which cost clang++ 0.6e6 instructions for each of
// these (at -O0, the whole unit about 0.5e9).
static_assert(static_cast<int>(TG_GROUP) == static_cast<int>(TokenTree::Kind::Group) &&
                  static_cast<int>(TG_IDENT) == static_cast<int>(TokenTree::Kind::Ident) &&
                  static_cast<int>(TG_PUNCT) == static_cast<int>(TokenTree::Kind::Punct) &&
                  static_cast<int>(TG_LITERAL) == static_cast<int>(TokenTree::Kind::Literal) &&
                  static_cast<int>(TG_PARENTHESIS) == static_cast<int>(Delimiter::Parenthesis) &&
                  static_cast<int>(TG_BRACE) == static_cast<int>(Delimiter::Brace) &&
                  static_cast<int>(TG_BRACKET) == static_cast<int>(Delimiter::Bracket) &&
                  static_cast<int>(TG_NONE) == static_cast<int>(Delimiter::None) &&
                  static_cast<int>(TG_JOINT) == static_cast<int>(Spacing::Joint) &&
                  static_cast<int>(TG_ALONE) == static_cast<int>(Spacing::Alone),
              "the C codes differ from the library's numbering");

// A fetched level's trees and its groups' runs share one block.
static_assert(sizeof(BufferHeader) % alignof(TokenTree) == 0 &&
                  alignof(proc_macro::RunRoom) <= alignof(TokenTree),
              "a level's trees and runs would be misaligned");

class HostServer final : public proc_macro::Server {
 public:
  explicit HostServer(const tg_host& host) : host_(host) {}

  TokenStream expand(Arena& arena, uint32_t stream) override {
    const tg_tree* raw = nullptr;
    size_t count = 0;
    const char* text = nullptr;
    if (host_.expand(host_.ctx, stream, &raw, &count, &text) != 0 || (kFaults && fault("host"))) {
      arena.fail("the compiler could not hand over a token stream");
      return TokenStream();
    }
    if (count == 0) return TokenStream();
    // The host's buffers last only until its next answer: the text moves
    // into the arena in one piece, and the tokens point into that copy.
    // Each group's contents is a run of its own, not fetched until read.
    // The level is one allocation: its trees as a Vec's buffer (a header,
    // as grow_buffer lays one out, then the trees), the runs, the text.
    uint64_t text_len = 0;
    size_t groups = 0;
    for (const tg_tree* r = raw; r != raw + count; ++r) {
      const uint64_t end = uint64_t{r->text} + r->len;
      if (end > text_len) text_len = end;
      groups += r->kind == TG_GROUP;
    }
    if (!text && text_len) {
      arena.fail("the compiler could not hand over a token stream");
      return TokenStream();
    }
    // Past these, the sizes below could wrap where size_t is 32 bits.
    if (count > UINT32_MAX || count > SIZE_MAX / 8 / sizeof(proc_macro::RunRoom) ||
        text_len > SIZE_MAX / 4) {
      arena.fail("out of memory");
      return TokenStream();
    }
    const size_t trees_end = sizeof(BufferHeader) + count * sizeof(TokenTree);
    const size_t runs_end = trees_end + groups * sizeof(proc_macro::RunRoom);
    char* block = static_cast<char*>(arena.alloc(runs_end + static_cast<size_t>(text_len)));
    if (!block) return TokenStream();
    BufferHeader* header = reinterpret_cast<BufferHeader*>(block);
    header->used = header->cap = static_cast<uint32_t>(count);
    TokenTree* out = reinterpret_cast<TokenTree*>(header + 1);
    proc_macro::RunRoom* room = reinterpret_cast<proc_macro::RunRoom*>(block + trees_end);
    const char* copy = block + runs_end;
    if (text_len) memcpy(block + runs_end, text, static_cast<size_t>(text_len));
    TokenStream trees;
    trees.entries.data = out;
    trees.entries.len = static_cast<uint32_t>(count);
    // Made in place, field by field: unoptimised, as the library is built,
    // each constructor of a tree and of its parts would be a call of its own.
    memset(static_cast<void*>(out), 0, count * sizeof(TokenTree));
    const uint8_t none = TG_NONE;
    uint32_t max_id = max_id_;
    for (TokenTree* t = out; t != out + count; ++t, ++raw) {
      const tg_tree& r = *raw;
      if (r.id > max_id) max_id = r.id;
      // Each kind's own fields only: the rest stay zero.
      switch (r.kind) {
        case TG_GROUP:
          t->stream = TokenStream::foreign(*room, *this, r.stream);
          // Which group the run is the contents of, for the emitter, which
          // must not hand the group away while its contents are still named.
          room->run.span.id = r.id;
          ++room;
          t->delimiter = static_cast<Delimiter>(r.delimiter < none ? r.delimiter : none);
          break;
        case TG_PUNCT:
          t->spacing = static_cast<Spacing>(r.spacing != 0);
          t->ch = static_cast<char>(r.ch);
          break;
        case TG_IDENT:
        case TG_LITERAL:
          t->text.len = r.len;
          break;
        default:
          arena.fail("the compiler handed over a token of unknown kind");
          return TokenStream();
      }
      t->kind = static_cast<TokenTree::Kind>(r.kind);
      t->span.id = t->origin = r.id;
      // Empty for a group and a punct, but never null.
      t->text.ptr = copy + r.text;
    }
    max_id_ = max_id;
    return trees;
  }

  bool is_empty(Arena& arena, uint32_t stream) override {
    uint8_t empty = 0;
    if (host_.is_empty(host_.ctx, stream, &empty) != 0) {
      arena.fail("the compiler could not inspect a token stream");
      return true;
    }
    return empty != 0;
  }

  // The largest id of a tree handed over so far.
  uint32_t max_id() const { return max_id_; }

 private:
  const tg_host& host_;
  uint32_t max_id_ = 0;
};

// The output stream as ops for the Rust side: received trees and streams go
// back by handle, so they return exactly as they came.
class Emitter {
 public:
  // Trees of the compiler's have ids up to `max_id`.
  Emitter(Arena& arena, uint32_t max_id) : arena_(arena), max_id_(max_id) {}

  // The ops and their text are measured first and then written into one
  // allocation, the text after the ops: unoptimised, as the library is
  // built, an append for every op was a call into the buffer code and back.
  void emit(const TokenStream& stream) {
    size_t words = 0;
    size_t chars = 0;
    measure(stream, words, chars);
    if (chars > UINT32_MAX || words > SIZE_MAX / 8 || chars > SIZE_MAX / 2) {
      return arena_.fail("out of memory");
    }
    ops_ = at_ = static_cast<uint32_t*>(arena_.alloc(words * sizeof *ops_ + chars));
    if (!ops_) return;
    text_ = reinterpret_cast<char*>(ops_ + words);
    this->stream(stream);
    TOOLGATE_ASSERT(arena_.failed() || (at_ <= ops_ + words && chars_ <= chars));
  }

  // Valid once `emit` returned with the arena not failed.
  const uint32_t* ops() const { return ops_; }
  size_t op_words() const { return static_cast<size_t>(at_ - ops_); }
  const char* chars() const { return text_; }
  size_t char_count() const { return chars_; }

 private:
  // The words and text bytes that `stream` will take, at most; and how often
  // each received tree is named, up to twice, a group named also by a run of
  // its contents counted twice: a received group named once goes to the
  // Rust side to keep rather than to copy (a copy of a group is a call into
  // rustc, and so is dropping the original).
  void measure(const TokenStream& stream, size_t& words, size_t& chars) {
    if (kFaults && fault("panic")) words += 4, chars += kNotAnIdent.len;
    for (const TokenTree& entry : stream.entries) {
      const uint32_t id = entry.kind == TokenTree::Kind::Run ? entry.span.id : entry.origin;
      if (entry.kind == TokenTree::Kind::Run || entry.origin != 0) {
        words += 3;
      } else if (entry.kind == TokenTree::Kind::Group) {
        words += 4;
        measure(entry.stream, words, chars);
      } else {
        words += 4;
        chars += entry.text.len;
      }
      if (id == 0 || id > max_id_) continue;
      if (!uses_) {
        // Most calls receive few trees: their counts need no allocation.
        const size_t size = size_t{max_id_} + 1;
        uses_ = size <= sizeof few_ ? few_ : static_cast<uint8_t*>(arena_.alloc(size));
        if (!uses_) return;
        memset(uses_, 0, size);
      }
      uses_[id] = entry.kind == TokenTree::Kind::Run || uses_[id] ? 2 : 1;
    }
  }

  void stream(const TokenStream& stream) {
    // A token that the compiler's constructors refuse.
    if (kFaults && fault("panic")) {
      *at_++ = TG_OP_IDENT;
      *at_++ = 0;
      text(kNotAnIdent);
    }
    for (const TokenTree& entry : stream.entries) tree(entry);
  }

  void tree(const TokenTree& tree) {
    uint32_t* w = at_;
    if (tree.kind == TokenTree::Kind::Run) {
      w[0] = TG_OP_STREAM, w[1] = tree.origin;
      at_ = w + 2;
      return;
    }
    if (const uint32_t origin = tree.origin) {
      if (tree.span.id != origin) {
        w[0] = TG_OP_RESPAN, w[1] = origin, w[2] = tree.span.id;
        at_ = w + 3;
        return;
      }
      const bool once =
          tree.kind == TokenTree::Kind::Group && origin <= max_id_ && uses_ && uses_[origin] == 1;
      w[0] = once ? TG_OP_TAKE : TG_OP_TREE, w[1] = origin;
      at_ = w + 2;
      return;
    }
    switch (tree.kind) {
      case TokenTree::Kind::Group:
        w[0] = TG_OP_OPEN, w[1] = static_cast<uint32_t>(tree.delimiter), w[2] = tree.span.id;
        at_ = w + 3;
        stream(tree.stream);
        *at_++ = TG_OP_CLOSE;
        return;
      case TokenTree::Kind::Ident:
        w[0] = TG_OP_IDENT, w[1] = tree.span.id;
        at_ = w + 2;
        return text(tree.text);
      case TokenTree::Kind::Punct:
        w[0] = TG_OP_PUNCT, w[1] = tree.span.id, w[2] = static_cast<uint32_t>(tree.ch);
        w[3] = tree.spacing == Spacing::Joint ? uint32_t{TG_JOINT} : uint32_t{TG_ALONE};
        at_ = w + 4;
        return;
      case TokenTree::Kind::Literal:
        // The library makes no literal but string ones.
        if (!tree.made_string) return arena_.fail("a literal the compiler never saw");
        w[0] = TG_OP_STRING, w[1] = tree.span.id;
        at_ = w + 2;
        return text(tree.text);
      case TokenTree::Kind::Run:
        return;
    }
  }

  // The text's two words, then its bytes at the end of the text.
  void text(Str s) {
    at_[0] = static_cast<uint32_t>(chars_), at_[1] = static_cast<uint32_t>(s.len);
    at_ += 2;
    if (s.len) memcpy(text_ + chars_, s.ptr, s.len);
    chars_ += s.len;
  }

  static constexpr Str kNotAnIdent = "not an identifier"_s;

  Arena& arena_;
  const uint32_t max_id_;
  uint8_t* uses_ = nullptr;  // by id, once the output names a received tree
  uint8_t few_[64];
  uint32_t* ops_ = nullptr;
  uint32_t* at_ = nullptr;  // where the next op goes
  char* text_ = nullptr;
  size_t chars_ = 0;
};

void fail(const tg_host* host, const char* msg) {
  if (host && host->fail) host->fail(host->ctx, msg, strlen(msg));
}

int32_t run(const tg_host& host, uint32_t macro, uint32_t args, uint32_t item) {
  if (macro >= lib::kRegistrationCount) {
    fail(&host, "no such macro");
    return 1;
  }
  const lib::Registration& reg = lib::kRegistrations[macro];
  Arena arena;
  if (kFaults && fault("alloc")) arena.fail_from(0);
  HostServer server(host);
  // The two streams' runs on this frame, which outlives everything of the call.
  // Left unconstructed: `foreign` fills each, and the constructors of a
  // tree's parts are calls of their own at -O0.
  union Rooms {
    Rooms() {}
    proc_macro::RunRoom room[2];
  } rooms;
  const TokenStream out =
      reg.kind == lib::MacroKind::Attribute
          ? reg.attribute(arena, TokenStream::foreign(rooms.room[0], server, args),
                          TokenStream::foreign(rooms.room[1], server, item))
          : reg.function(arena, TokenStream::foreign(rooms.room[0], server, args));
  // The item as it came, what a selector attribute returns whenever it
  // holds: the Rust side has it in hand, and one callback fewer is about a
  // tenth of such a call's cost.
  const TokenTree* lone = out.entries.len == 1 ? out.entries.data : nullptr;
  if (lone && lone->kind == TokenTree::Kind::Run && lone->origin == item &&
      reg.kind == lib::MacroKind::Attribute && !arena.failed() && !(kFaults && fault("panic"))) {
    return TG_SAME_ITEM;
  }
  Emitter emitter(arena, server.max_id());
  emitter.emit(out);
  // The one place where every failure of the call is seen.
  if (arena.failed()) {
    fail(&host, arena.why());
    return 1;
  }
  if (host.emit(host.ctx, emitter.ops(), emitter.op_words(), emitter.chars(),
                emitter.char_count()) != 0) {
    fail(&host, "the compiler could not build the output");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace toolgate

// Nothing here can unwind: the library is built without exceptions, and
// every failure is a status.
extern "C" int32_t toolgate_expand(const tg_host* host, uint32_t macro, uint32_t args,
                                   uint32_t item) {
  if (!host) return 1;
  return toolgate::run(*host, macro, args, item);
}

extern "C" size_t toolgate_macro_count(void) { return toolgate::lib::kRegistrationCount; }

extern "C" int32_t toolgate_macro(size_t index, uint8_t* kind, const char** name) {
  if (index >= toolgate::lib::kRegistrationCount || !kind || !name) return 1;
  *kind = static_cast<uint8_t>(toolgate::lib::kRegistrations[index].kind);
  *name = toolgate::lib::kRegistrations[index].name;
  return 0;
}
