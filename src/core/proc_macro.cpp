/*
 * Builds token trees and streams and walks them, fetching compiler-held runs only when they are
 * needed. A stream is a list of entries, each a tree or a run that names a server and a handle.
 * The iterator reads a fetched run to its end before it takes the next entry. What it fetches
 * stays in the iterator and is not written back, so the stream keeps its run entry.
 */
#include "proc_macro.h"

#include <stddef.h>  // offsetof
#include <string.h>  // memset

namespace toolgate {
namespace proc_macro {

TokenStream::TokenStream(Arena& arena, const TokenTree& tree) { entries.push(arena, tree); }

TokenStream TokenStream::foreign(Arena& arena, Server& server, uint32_t stream) {
  return TokenStream(arena, TokenTree::run(server, stream));
}

TokenStream TokenStream::foreign(RunRoom& room, Server& server, uint32_t stream) {
  static_assert(offsetof(RunRoom, run) == sizeof(BufferHeader), "a run must follow its header");
  memset(static_cast<void*>(&room), 0, sizeof room);
  // One slot, already used: the room has no spare place that an append could claim.
  room.header.used = room.header.cap = 1;
  room.run.kind = TokenTree::Kind::Run;
  room.run.origin = stream;
  room.run.server = &server;
  TokenStream out;
  out.entries.data = &room.run;
  out.entries.len = 1;
  return out;
}

// A tree settles the answer at once, while a run is asked about through the server without being
// expanded. A stream of nothing but empty runs is empty too.
bool TokenStream::is_empty(Arena& arena) const {
  for (uint32_t i = 0; i < entries.len; ++i) {
    const TokenTree& entry = entries.data[i];
    if (entry.kind != TokenTree::Kind::Run || !entry.server->is_empty(arena, entry.origin)) {
      return false;
    }
  }
  return true;
}

// A stream with several entries comes back as it is, with its runs still unfetched.
TokenStream TokenStream::fetched(Arena& arena) const {
  if (entries.len != 1 || entries.data[0].kind != TokenTree::Kind::Run) return *this;
  return entries.data[0].server->expand(arena, entries.data[0].origin);
}

void TokenStream::extend(Arena& arena, const TokenTree& tree) { entries.push(arena, tree); }

void TokenStream::extend(Arena& arena, const TokenStream& other) {
  // A stream extended only by another takes that one's entries as they are.
  if (entries.len == 0) {
    entries = other.entries;
    return;
  }
  for (uint32_t i = 0; i < other.entries.len; ++i) entries.push(arena, other.entries.data[i]);
}

TokenStream::IntoIter TokenStream::into_iter() const { return IntoIter(*this); }

// Entries A, run(B, C), an empty run and D come out as A, B, C, D: after each fetch the loop
// starts again, so an empty run is passed over and a failed fetch ends the iteration.
const TokenTree* TokenStream::IntoIter::next(Arena& arena) {
  for (;;) {
    // An arena that failed reads every stream as ended.
    if (arena.why_) return nullptr;  // failed(), without its call at -O0
    TOOLGATE_ASSERT(at_ <= end_ && run_at_ <= run_end_);
    if (run_at_ != run_end_) return run_at_++;
    if (at_ == end_) return nullptr;
    // Stepping past the entry before the fetch means the loop goes on behind the run once its
    // trees are spent.
    const TokenTree* entry = at_++;
    if (entry->kind != TokenTree::Kind::Run) return entry;
    const TokenStream fetched = entry->server->expand(arena, entry->origin);
    run_at_ = fetched.entries.data;
    run_end_ = fetched.entries.data + fetched.entries.len;
  }
}

// With a run of B, C and D just reached, it returns B and sets `*end` behind D; if `next` had
// already taken B, the slice would be C and D.
const TokenTree* TokenStream::IntoIter::next_slice(Arena& arena, const TokenTree** end) {
  const TokenTree* first = next(arena);
  if (!first) return nullptr;
  // From a run, the rest of it goes with its first; a spent run's end can
  // meet a tree only as that very tree's end, which is then the answer too.
  if (run_at_ == first + 1) {
    *end = run_at_ = run_end_;
  } else {
    *end = first + 1;
  }
  return first;
}

namespace {

// The empty braces clear the fields of the other kinds, so `server` is null and `made_string`
// false unless a caller sets them.
TokenTree make(TokenTree::Kind kind, Span span, uint32_t origin) {
  TokenTree t{};
  t.kind = kind;
  t.span = span;
  t.origin = origin;
  return t;
}

}  // namespace

TokenTree TokenTree::group(Delimiter delimiter, const TokenStream& stream, Span span,
                           uint32_t origin) {
  TokenTree t = make(Kind::Group, span, origin);
  t.delimiter = delimiter;
  t.stream = stream;
  return t;
}

TokenTree TokenTree::ident(Str text, Span span, uint32_t origin) {
  TokenTree t = make(Kind::Ident, span, origin);
  t.text = text;
  return t;
}

TokenTree TokenTree::punct(char ch, Spacing spacing, Span span, uint32_t origin) {
  TokenTree t = make(Kind::Punct, span, origin);
  t.ch = ch;
  t.spacing = spacing;
  return t;
}

TokenTree TokenTree::literal(Str text, Span span, uint32_t origin) {
  TokenTree t = make(Kind::Literal, span, origin);
  t.text = text;
  return t;
}

TokenTree TokenTree::string(Str value, Span span) {
  TokenTree t = literal(value, span);
  t.made_string = true;
  return t;
}

// Keeps only a pointer, so the server must outlive each use of the tree.
TokenTree TokenTree::run(Server& server, uint32_t stream) {
  TokenTree t = make(Kind::Run, Span(), stream);
  t.server = &server;
  return t;
}

}  // namespace proc_macro
}  // namespace toolgate
