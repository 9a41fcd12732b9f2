#include "select.h"

#include "expr.h"
#include "iter.h"
#include "msrv.h"
#include "token.h"
#include "version.h"

namespace toolgate {
namespace select {

using proc_macro::Delimiter;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace {

// Nested invisible groups that an item may come in (a `$i:item` passed on
// by one `macro_rules!` to another) looked into at most.
constexpr int kMaxWrapping = 8;

bool is_word(const TokenTree* t, Str word) { return t && t->is_ident(word); }
bool is_name(const TokenTree* t) { return t && t->kind == TokenTree::Kind::Ident; }

// One past the item or `let` statement that begins at `t[i]`, or 0 when
// what begins there is neither, or its end is not found. An item that may
// have a body ends at its first top-level brace group that no `>` or `,`
// follows, as a const argument's does (`Foo<{ N }>`), or at a `;`; the rest
// (and `let`) at their first top-level `;`, which nothing inside them has.
uint32_t item_end(Arena& arena, const TokenTree* t, uint32_t i, uint32_t n, int wrapping) {
  auto at = [&](uint32_t k) { return k < n ? t + k : nullptr; };
  uint32_t j = i;
  while (at(j + 1) && t[j].is_punct('#') && t[j + 1].is_group(Delimiter::Bracket)) j += 2;
  if (is_word(at(j), "pub")) {
    ++j;
    if (at(j) && t[j].is_group(Delimiter::Parenthesis)) ++j;
  }
  const TokenTree* w = at(j);
  if (!w) return 0;
  if (w->is_group(Delimiter::None)) {
    // An item whole inside a fragment's group goes with the group.
    if (wrapping == kMaxWrapping) return 0;
    const TokenStream inner = w->stream.fetched(arena);
    const uint32_t m = inner.entries.len;
    const bool whole = m != 0 && item_end(arena, inner.entries.data, 0, m, wrapping + 1) == m;
    return whole ? j + 1 : 0;
  }
  bool braced = true;
  if (w->is_ident("let") || w->is_ident("use") || (w->is_ident("type") && is_name(at(j + 1))) ||
      (w->is_ident("extern") && is_word(at(j + 1), "crate"))) {
    braced = false;
  } else if (w->is_ident("static")) {
    // Not `static ||`, a closure.
    const uint32_t k = is_word(at(j + 1), "mut") ? j + 2 : j + 1;
    if (!is_name(at(k)) || is_word(at(k), "move") || !at(k + 1) || !t[k + 1].is_punct(':')) {
      return 0;
    }
    braced = false;
  } else if (w->is_ident("const") && is_name(at(j + 1)) && at(j + 2) && t[j + 2].is_punct(':')) {
    braced = false;
  } else if (w->is_ident("struct") || w->is_ident("enum") || w->is_ident("union") ||
             w->is_ident("mod")) {
    if (!is_name(at(j + 1))) return 0;
  } else if (w->is_ident("macro_rules")) {
    if (!at(j + 1) || !t[j + 1].is_punct('!') || !is_name(at(j + 2))) return 0;
  } else {
    // `fn`, `impl`, `trait` and extern blocks, after their qualifiers; not
    // `const { … }`, `unsafe { … }` or `async { … }`, which are
    // expressions, nor `unsafe fn(…)`, a type.
    uint32_t k = j;
    bool block = false;
    while (is_word(at(k), "const") || is_word(at(k), "async") || is_word(at(k), "unsafe") ||
           is_word(at(k), "safe") || is_word(at(k), "extern") || is_word(at(k), "auto")) {
      if (t[k].is_ident("extern")) {
        block = true;
        if (at(k + 1) && t[k + 1].kind == TokenTree::Kind::Literal) ++k;
      }
      ++k;
    }
    const TokenTree* what = at(k);
    if (!what) return 0;
    const bool item = (what->is_ident("fn") && is_name(at(k + 1))) || what->is_ident("impl") ||
                      what->is_ident("trait") || (block && what->is_group(Delimiter::Brace));
    if (!item) return 0;
  }
  for (uint32_t k = j; k < n; ++k) {
    if (t[k].is_punct(';')) return k + 1;
    const TokenTree* next = at(k + 1);
    if (braced && t[k].is_group(Delimiter::Brace) &&
        !(next && (next->is_punct('>') || next->is_punct(',')))) {
      return k + 1;
    }
  }
  return 0;
}

Status parse_arrow(IterImpl& iter, Span* begin, Span* end) {
  const TokenTree* eq = iter.next();
  if (!eq || !eq->is_punct('=')) return Error(eq ? eq->span : Span::call_site(), "expected `=>`");
  const TokenTree* gt = iter.next();
  if (!gt || !gt->is_punct('>')) return Error(eq->span, "expected `=>`");
  *begin = eq->span;
  *end = gt->span;
  return Status();
}

}  // namespace

TokenStream before_items(Arena& arena, const TokenStream& tokens, const TokenStream& attr) {
  const TokenStream trees = tokens.fetched(arena);
  const TokenTree* t = trees.entries.data;
  const uint32_t n = trees.entries.len;
  for (uint32_t i = 0; i < n; ++i) {
    // Not read to the end yet: left as it is.
    if (t[i].kind == TokenTree::Kind::Run) return tokens;
  }
  TokenStream out;
  uint32_t i = 0;
  while (i < n) {
    uint32_t end = item_end(arena, t, i, n, 0);
    if (end) {
      out.extend(arena, attr);
    } else {
      end = i;
      while (end < n && !t[end].is_punct(';')) ++end;
      if (end < n) ++end;
    }
    for (; i < end; ++i) out.extend(arena, t[i]);
  }
  return out;
}

Status parse_arm(IterImpl& iter, bool after_wildcard, Arm* arm) {
  const TokenTree* first = iter.peek();
  if (after_wildcard) {
    return Error(first->span, first->is_ident("_") ? "only one `_` arm is allowed"
                                                   : "the `_` arm must come last");
  }
  arm->first = first->span;
  arm->wildcard = first->is_ident("_");
  if (arm->wildcard) {
    iter.next();
    arm->selector = Expr::All(Vec<Expr>{});
  } else {
    Result<Expr> parsed = expr::parse(iter);
    if (!parsed.ok) return parsed.error;
    arm->selector = parsed.value;
  }
  Span arrow_end;
  const Status arrow = parse_arrow(iter, &arm->arrow, &arrow_end);
  if (arrow.failed) return arrow.error;
  const TokenTree* body = iter.next();
  if (!body) return Error::new2(arm->arrow, arrow_end, "expected `{` after `=>`");
  if (!body->is_group(Delimiter::Brace)) return Error(body->span, "expected `{`");
  token::parse_optional_punct(iter, ',');
  arm->body = body;
  return Status();
}

Result<TokenStream> try_select(Arena& arena, const TokenStream& input) {
  IterImpl iter(arena, input);
  const TokenTree* chosen = nullptr;
  // The selectors of the arms before the chosen one, none of which holds.
  Vec<Expr> passed{};
  Expr own{};
  bool wildcard = false;
  while (iter.peek()) {
    Arm arm{};
    const Status read = parse_arm(iter, wildcard, &arm);
    if (read.failed) return read.error;
    wildcard = arm.wildcard;
    if (chosen) continue;
    if (arm.wildcard || arm.selector.eval(TOOLGATE)) {
      chosen = arm.body;
      own = arm.selector;
    } else {
      passed.push(arena, arm.selector);
    }
  }
  if (!chosen) return TokenStream();
  // The arm is taken where its selector holds and none before it does.
  const TokenStream attr = msrv::attribute(arena, own, passed);
  // Unread, the arm goes back as the very stream received.
  if (attr.entries.len == 0) return chosen->stream;
  return before_items(arena, chosen->stream, attr);
}

}  // namespace select
}  // namespace toolgate
