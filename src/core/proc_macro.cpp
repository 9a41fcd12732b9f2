#include "proc_macro.h"

namespace toolgate {
namespace proc_macro {

TokenStream::TokenStream(Arena& arena, const TokenTree& tree) { entries_.push(arena, tree); }

TokenStream TokenStream::foreign(Arena& arena, Server& server, uint32_t stream) {
  return TokenStream(arena, TokenTree::run(server, stream));
}

bool TokenStream::is_empty(Arena& arena) const {
  for (const TokenTree& entry : entries_) {
    if (entry.kind() != TokenTree::Kind::Run || !entry.server()->is_empty(arena, entry.handle())) {
      return false;
    }
  }
  return true;
}

void TokenStream::extend(Arena& arena, const TokenTree& tree) { entries_.push(arena, tree); }

void TokenStream::extend(Arena& arena, const TokenStream& other) {
  // A stream extended only by another takes that one's entries as they are.
  if (entries_.empty()) {
    entries_ = other.entries_;
    return;
  }
  for (const TokenTree& entry : other.entries_) entries_.push(arena, entry);
}

TokenStream::IntoIter TokenStream::into_iter() const { return IntoIter(*this); }

const TokenTree* TokenStream::IntoIter::next(Arena& arena) {
  for (;;) {
    // An arena that failed reads every stream as ended.
    if (arena.failed()) return nullptr;
    if (run_at_ != run_end_) return run_at_++;
    if (at_ == end_) return nullptr;
    const TokenTree* entry = at_++;
    if (entry->kind() != TokenTree::Kind::Run) return entry;
    const TokenStream fetched = entry->server()->expand(arena, entry->handle());
    run_at_ = fetched.entries_.begin();
    run_end_ = fetched.entries_.end();
  }
}

TokenTree TokenTree::group(Delimiter delimiter, TokenStream stream, Span span, uint32_t origin) {
  TokenTree t;
  t.kind_ = Kind::Group;
  t.delimiter_ = delimiter;
  t.stream_ = stream;
  t.span_ = span;
  t.origin_ = origin;
  return t;
}

TokenTree TokenTree::ident(Str text, Span span, uint32_t origin) {
  TokenTree t;
  t.kind_ = Kind::Ident;
  t.text_ = text;
  t.span_ = span;
  t.origin_ = origin;
  return t;
}

TokenTree TokenTree::punct(char ch, Spacing spacing, Span span, uint32_t origin) {
  TokenTree t;
  t.kind_ = Kind::Punct;
  t.ch_ = ch;
  t.spacing_ = spacing;
  t.span_ = span;
  t.origin_ = origin;
  return t;
}

TokenTree TokenTree::literal(Str text, Span span, uint32_t origin) {
  TokenTree t;
  t.kind_ = Kind::Literal;
  t.text_ = text;
  t.span_ = span;
  t.origin_ = origin;
  return t;
}

TokenTree TokenTree::string(Str value) {
  TokenTree t = literal(value);
  t.made_string_ = true;
  return t;
}

TokenTree TokenTree::run(Server& server, uint32_t stream) {
  TokenTree t;
  t.kind_ = Kind::Run;
  t.server_ = &server;
  t.origin_ = stream;
  return t;
}

}  // namespace proc_macro
}  // namespace toolgate
