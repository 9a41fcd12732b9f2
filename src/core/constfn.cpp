#include "constfn.h"

#include <string.h>  // memcpy

#include "iter.h"

namespace toolgate {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// The words that the scan for `fn` compares every tree before it against.
constexpr Str kFnWord = "fn"_s, kAsyncWord = "async"_s, kUnsafeWord = "unsafe"_s,
              kExternWord = "extern"_s;

namespace qualifiers {

Qualifiers from_ident(const TokenTree& ident) {
  // By length first: most words before `fn` (`pub`, `crate`, `const`) are
  // then told apart without a comparison, each a call at -O0.
  const Str text = ident.text;
  switch (text.len) {
    case kAsyncWord.len:
      if (text == kAsyncWord) return Qualifiers::Async;
      break;
    case kUnsafeWord.len:
      if (text == kUnsafeWord) return Qualifiers::Unsafe;
      if (text == kExternWord) return Qualifiers::Extern;
      break;
    default:
      break;
  }
  return Qualifiers::None;
}

}  // namespace qualifiers

namespace {

using Step = IterImpl::Step;

// The first elements of a short Vec on the caller's frame, in a buffer laid
// out as grow_buffer lays one out: the Vec allocates only once it outgrows
// them, which most items never make it do. Left unconstructed until pushed.
template <class T, uint32_t N>
struct FirstRoom {
  BufferHeader header;
  union {
    T first[N];
  };
  FirstRoom() : header{0, N, 0} {}
};

// An invisible group of the item being written out again, or the item itself
// (`group` null).
struct Frame {
  const TokenTree* group;
  TokenStream out;
  // The group holds the new `const` or the `fn`: it goes back around its new
  // contents. Any other group goes back as it came.
  bool changed;
};

void close(Arena& arena, Vec<Frame>& frames) {
  TOOLGATE_ASSERT(frames.len > 1);
  if (frames.len < 2) return;
  const Frame inner = frames.data[frames.len - 1];
  truncate_buffer(frames.data, &frames.len, frames.len - 1, sizeof *frames.data);
  frames.data[frames.len - 1].out.extend(
      arena, inner.changed ? TokenTree::group(Delimiter::None, inner.out, inner.group->span)
                           : *inner.group);
}

// Appends the trees from `first` up to `end` to `out` in one piece; returns
// where they went, or null when the arena could not give the room.
TokenTree* append(Arena& arena, TokenStream& out, const TokenTree* first, const TokenTree* end) {
  const uint32_t count = static_cast<uint32_t>(end - first);
  TokenTree* room = static_cast<TokenTree*>(out.entries.append(arena, count));
  if (room) memcpy(static_cast<void*>(room), first, count * sizeof *room);
  return room;
}

// Whether a type's tokens join bounds with `+` outside angle brackets.
bool joins_bounds(Arena& arena, const TokenTree& group) {
  IterImpl iter(arena, group.stream);
  int32_t angles = 0;
  bool arrow = false;  // the `-` of `->`, whose `>` closes nothing
  while (const TokenTree* t = iter.next()) {
    if (t->is_punct('+') && angles <= 0) return true;
    if (t->is_punct('<')) ++angles;
    if (t->is_punct('>') && !arrow) --angles;
    arrow = t->is_punct('-') && t->spacing == Spacing::Joint;
  }
  return false;
}

// The signature after `fn`, every tree as it came but one kind. rustc's
// parser reads through an invisible group that a macro returns, even the
// very group that rustc gave it (so on 1.63, 1.95 and 1.97 alike): a type
// captured by `macro_rules!`, such as `dyn A + Sync`, then reads after `&` as
// `&dyn A` and a stray `+ Sync`, "ambiguous `+` in a type". After a
// reference or pointer sigil, where only a type can stand, such a group goes
// back inside parentheses, which rustc does respect and which mean the same
// around a type; only where its `+` needs them, for elsewhere rustc warns of
// unneeded parentheses. Read from the cursor's level a run at a time and
// copied to `out` as it comes: a push for each tree cost about a hundred
// instructions at -O0, as users build the library.
void signature(IterImpl& iter, TokenStream& out) {
  // Where the trees so far leave the signature: `Sigil` after `&`, `&'a`,
  // `&mut`, `*const` or `*mut`, where a type follows.
  enum class After : uint8_t { Other, Sigil, Quote, Star };
  Arena& arena = iter.arena();
  After after = After::Other;
  const TokenTree* end = nullptr;
  while (const TokenTree* first = iter.next_slice_in_level(&end)) {
    TokenTree* const copied = append(arena, out, first, end);
    if (!copied) return;
    for (TokenTree* t = copied; t != copied + (end - first); ++t) {
      After next = After::Other;
      switch (t->kind) {
        case TokenTree::Kind::Punct:
          if (t->ch == '&') {
            next = After::Sigil;
          } else if (t->ch == '*') {
            next = After::Star;
          } else if (t->ch == '\'' && after == After::Sigil) {
            next = After::Quote;
          }
          break;
        case TokenTree::Kind::Ident:
          if (after == After::Quote || (after == After::Sigil && t->is_ident("mut"_s)) ||
              (after == After::Star && (t->is_ident("const"_s) || t->is_ident("mut"_s)))) {
            next = After::Sigil;
          }
          break;
        case TokenTree::Kind::Group:
          if (after == After::Sigil && t->is_group(Delimiter::None) && joins_bounds(arena, *t)) {
            *t = TokenTree::group(Delimiter::Parenthesis, TokenStream(arena, *t), t->span);
          }
          break;
        default:
          break;
      }
      after = next;
    }
  }
}

// The item again, from what the scan read up to `fn` and what the cursor
// still holds, with `const` before step `at` of `read` (or before `fn`).
TokenStream rewrite(IterImpl& iter, const Vec<Step>& read, uint32_t at, const TokenTree& fn,
                    Span span) {
  Arena& arena = iter.arena();
  FirstRoom<Frame, 4> room;
  Vec<Frame> frames{room.first, 0};
  if (!frames.push(arena, Frame{nullptr, TokenStream(), true})) return TokenStream();
  // Outside invisible groups, the item's own level: its trees, `const`, and
  // what follows `fn`, in one allocation.
  if (iter.depth() == 0)
    frames.data[0].out.entries.reserve(arena, read.len + 2 + iter.level_size_hint());
  for (uint32_t i = 0;; ++i) {
    if (i == at) {
      for (uint32_t f = 0; f < frames.len; ++f) frames.data[f].changed = true;
      frames.data[frames.len - 1].out.extend(arena, TokenTree::ident("const"_s, span));
    }
    if (i == read.len) break;
    const Step& step = read.data[i];
    if (step.kind == Step::Kind::Enter) {
      if (!frames.push(arena, Frame{step.tree, TokenStream(), false})) return TokenStream();
    } else if (step.kind == Step::Kind::Leave) {
      close(arena, frames);
    } else {
      frames.data[frames.len - 1].out.extend(arena, *step.tree);
    }
  }
  // From `fn` on nothing is entered: every group goes back as it came.
  TOOLGATE_ASSERT(frames.len == iter.depth() + 1);
  frames.data[frames.len - 1].out.extend(arena, fn);
  signature(iter, frames.data[frames.len - 1].out);
  while (frames.len > 1) {
    frames.data[frames.len - 1].changed = true;
    close(arena, frames);
    TokenStream& out = frames.data[frames.len - 1].out;
    const TokenTree* end = nullptr;
    while (const TokenTree* first = iter.next_slice_in_level(&end)) {
      if (!append(arena, out, first, end)) break;
    }
  }
  return frames.data[0].out;
}

}  // namespace

Result<TokenStream> insert_const(Arena& arena, const TokenStream& item, Span span) {
  IterImpl iter(arena, item);
  // What the scan has read before `fn`, the invisible groups it went into
  // and out of included, so that the output can keep those groups.
  FirstRoom<Step, 8> room;
  Vec<Step> read{room.first, 0};
  // Where in `read` the run of qualifiers held for `fn` begins.
  uint32_t run = 0;
  Qualifiers rank = Qualifiers::None;
  for (;;) {
    const Step step = iter.step();
    if (step.kind == Step::Kind::End) return Error(span, "only allowed on a fn item");
    if (step.kind == Step::Kind::Token) {
      const TokenTree& tree = *step.tree;
      Qualifiers q = Qualifiers::None;
      if (tree.kind == TokenTree::Kind::Ident) {
        if (tree.text.len == kFnWord.len && tree.text == kFnWord) {
          return rewrite(iter, read, rank == Qualifiers::None ? read.len : run, tree, span);
        }
        q = qualifiers::from_ident(tree);
      } else if (tree.kind == TokenTree::Kind::Literal && rank == Qualifiers::Extern) {
        q = Qualifiers::Abi;
      }
      if (q > rank) {
        if (rank == Qualifiers::None) run = read.len;
        rank = q;
      } else {
        rank = Qualifiers::None;
      }
    }
    read.push(arena, step);
  }
}

}  // namespace toolgate
