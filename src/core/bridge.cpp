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
// so that tests can watch each failure path end as a diagnostic.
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
    if (host_.expand(host_.ctx, stream, &raw, &count, &text) != 0 || fault("host")) {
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

  void emit(const TokenStream& stream) {
    count(stream);
    // Room for the ops of a stream of received trees, in one allocation.
    if (stream.entries.len < UINT32_MAX / 4) ops_.reserve(arena_, stream.entries.len * 2 + 4);
    this->stream(stream);
  }

  const Vec<uint32_t>& ops() const { return ops_; }
  const Vec<char>& chars() const { return text_; }

 private:
  // How often each received tree is named, up to twice, a group named also
  // by a run of its contents counted twice: a received group named once goes
  // to the Rust side to keep rather than to copy (a copy of a group is a
  // call into rustc, and so is dropping the original).
  void count(const TokenStream& stream) {
    for (const TokenTree& entry : stream.entries) {
      const uint32_t id = entry.kind == TokenTree::Kind::Run ? entry.span.id : entry.origin;
      if (id == 0) {
        if (entry.kind == TokenTree::Kind::Group) count(entry.stream);
        continue;
      }
      if (id > max_id_) continue;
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
    if (fault("panic")) {
      op(TG_OP_IDENT, 0);
      text("not an identifier");
    }
    for (const TokenTree& entry : stream.entries) tree(entry);
  }

  void tree(const TokenTree& tree) {
    if (tree.kind == TokenTree::Kind::Run) return op(TG_OP_STREAM, tree.origin);
    if (const uint32_t origin = tree.origin) {
      if (tree.span.id != origin) return op(TG_OP_RESPAN, origin, tree.span.id);
      const bool once =
          tree.kind == TokenTree::Kind::Group && origin <= max_id_ && uses_ && uses_[origin] == 1;
      return op(once ? TG_OP_TAKE : TG_OP_TREE, origin);
    }
    switch (tree.kind) {
      case TokenTree::Kind::Group:
        op(TG_OP_OPEN, static_cast<uint32_t>(tree.delimiter), tree.span.id);
        stream(tree.stream);
        return op(TG_OP_CLOSE);
      case TokenTree::Kind::Ident:
        op(TG_OP_IDENT, tree.span.id);
        return text(tree.text);
      case TokenTree::Kind::Punct:
        return op(TG_OP_PUNCT, tree.span.id, static_cast<uint32_t>(tree.ch),
                  tree.spacing == Spacing::Joint ? uint32_t{TG_JOINT} : uint32_t{TG_ALONE});
      case TokenTree::Kind::Literal:
        // The library makes no literal but string ones.
        if (!tree.made_string) return arena_.fail("a literal the compiler never saw");
        op(TG_OP_STRING, tree.span.id);
        return text(tree.text);
      case TokenTree::Kind::Run:
        return;
    }
  }

  // Each op's words in one append, not one push a word.
  uint32_t* words(uint32_t n) { return static_cast<uint32_t*>(ops_.append(arena_, n)); }
  void op(uint32_t code) {
    if (uint32_t* w = words(1)) w[0] = code;
  }
  void op(uint32_t code, uint32_t a) {
    if (uint32_t* w = words(2)) w[0] = code, w[1] = a;
  }
  void op(uint32_t code, uint32_t a, uint32_t b) {
    if (uint32_t* w = words(3)) w[0] = code, w[1] = a, w[2] = b;
  }
  void op(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    if (uint32_t* w = words(4)) w[0] = code, w[1] = a, w[2] = b, w[3] = c;
  }

  void text(Str s) {
    if (uint32_t* w = words(2)) w[0] = text_.len, w[1] = static_cast<uint32_t>(s.len);
    if (s.len == 0) return;
    void* room = s.len <= UINT32_MAX ? text_.append(arena_, static_cast<uint32_t>(s.len)) : nullptr;
    if (!room) return arena_.fail("out of memory");
    memcpy(room, s.ptr, s.len);
  }

  Arena& arena_;
  const uint32_t max_id_;
  uint8_t* uses_ = nullptr;  // by id, once the output names a received tree
  uint8_t few_[64];
  Vec<uint32_t> ops_{};
  Vec<char> text_{};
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
  if (fault("alloc")) arena.fail_from(0);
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
      reg.kind == lib::MacroKind::Attribute && !arena.failed() && !fault("panic")) {
    return TG_SAME_ITEM;
  }
  Emitter emitter(arena, server.max_id());
  emitter.emit(out);
  // The one place where every failure of the call is seen.
  if (arena.failed()) {
    fail(&host, arena.why());
    return 1;
  }
  const Vec<uint32_t>& ops = emitter.ops();
  const Vec<char>& text = emitter.chars();
  if (host.emit(host.ctx, ops.data, ops.len, text.data, text.len) != 0) {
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
