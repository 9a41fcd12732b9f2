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
    if (count > UINT32_MAX) {
      arena.fail("out of memory");
      return TokenStream();
    }
    // The host's buffers last only until its next answer: the text moves
    // into the arena in one piece, and the tokens point into that copy.
    size_t text_len = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t end = size_t{raw[i].text} + raw[i].len;
      if (end > text_len) text_len = end;
    }
    const Str copy = arena.copy(Str(text ? text : "", text ? text_len : 0));
    TokenStream trees;
    TokenTree* out =
        static_cast<TokenTree*>(trees.entries.append(arena, static_cast<uint32_t>(count)));
    if (!out) return TokenStream();
    // Made in place, field by field: unoptimised, as the library is built,
    // each constructor of a tree and of its parts would be a call of its own.
    memset(static_cast<void*>(out), 0, count * sizeof(TokenTree));
    const uint8_t none = TG_NONE;
    for (size_t i = 0; i < count; ++i) {
      const tg_tree& r = raw[i];
      TokenTree& t = out[i];
      switch (r.kind) {
        case TG_GROUP:
          // Its contents, a run of its own, not fetched until read.
          t.stream = TokenStream::foreign(arena, *this, r.stream);
          break;
        case TG_IDENT:
        case TG_PUNCT:
        case TG_LITERAL:
          break;
        default:
          arena.fail("the compiler handed over a token of unknown kind");
          return TokenStream();
      }
      t.kind = static_cast<TokenTree::Kind>(r.kind);
      t.delimiter = static_cast<Delimiter>(r.delimiter < none ? r.delimiter : none);
      t.spacing = static_cast<Spacing>(r.spacing != 0);
      t.ch = static_cast<char>(r.ch);
      t.span.id = t.origin = r.id;
      // Empty for a group and a punct, but never null.
      t.text.ptr = copy.ptr + r.text;
      t.text.len = r.len;
    }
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

 private:
  const tg_host& host_;
};

// The output stream as ops for the Rust side: received trees and streams go
// back by handle, so they return exactly as they came.
class Emitter {
 public:
  explicit Emitter(Arena& arena) : arena_(arena) {}

  void stream(const TokenStream& stream) {
    // A token that the compiler's constructors refuse.
    if (fault("panic")) {
      op(TG_OP_IDENT, 0);
      text("not an identifier");
    }
    for (const TokenTree& entry : stream.entries) tree(entry);
  }

  const Vec<uint32_t>& ops() const { return ops_; }
  const Vec<char>& chars() const { return text_; }

 private:
  void tree(const TokenTree& tree) {
    if (tree.kind == TokenTree::Kind::Run) return op(TG_OP_STREAM, tree.origin);
    if (const uint32_t origin = tree.origin) {
      if (tree.span.id == origin) return op(TG_OP_TREE, origin);
      return op(TG_OP_RESPAN, origin, tree.span.id);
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

  void op(uint32_t code) { ops_.push(arena_, code); }
  void op(uint32_t code, uint32_t a) {
    op(code);
    op(a);
  }
  void op(uint32_t code, uint32_t a, uint32_t b) {
    op(code, a);
    op(b);
  }
  void op(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    op(code, a, b);
    op(c);
  }

  void text(Str s) {
    op(text_.len, static_cast<uint32_t>(s.len));
    if (s.len == 0) return;
    void* room = s.len <= UINT32_MAX ? text_.append(arena_, static_cast<uint32_t>(s.len)) : nullptr;
    if (!room) return arena_.fail("out of memory");
    memcpy(room, s.ptr, s.len);
  }

  Arena& arena_;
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
  const TokenStream out = reg.kind == lib::MacroKind::Attribute
                              ? reg.attribute(arena, TokenStream::foreign(arena, server, args),
                                              TokenStream::foreign(arena, server, item))
                              : reg.function(arena, TokenStream::foreign(arena, server, args));
  Emitter emitter(arena);
  emitter.stream(out);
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
