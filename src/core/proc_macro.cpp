#include "proc_macro.h"

#include <cstdio>  // snprintf
#include <new>     // placement new
#include <utility>

namespace toolgate {
namespace proc_macro {

TokenStream::TokenStream(TokenTree tree) { trees_.push_back(std::move(tree)); }

TokenStream::TokenStream(std::vector<TokenTree> trees) : trees_(std::move(trees)) {}

TokenStream TokenStream::foreign(Server& server, uint32_t stream) {
  TokenStream s;
  s.splices_.push_back(Splice{0, &server, stream});
  return s;
}

bool TokenStream::is_empty() const {
  if (!trees_.empty()) return false;
  for (const Splice& splice : splices_) {
    if (!splice.server->is_empty(splice.stream)) return false;
  }
  return true;
}

void TokenStream::extend(TokenTree tree) { trees_.push_back(std::move(tree)); }

void TokenStream::extend(TokenStream other) {
  const size_t base = trees_.size();
  for (Splice splice : other.splices_) {
    splice.at += base;
    splices_.push_back(splice);
  }
  if (trees_.empty()) {
    trees_ = std::move(other.trees_);
  } else {
    trees_.reserve(base + other.trees_.size());
    for (TokenTree& tree : other.trees_) trees_.push_back(std::move(tree));
  }
}

TokenStream::IntoIter TokenStream::into_iter() && { return IntoIter(std::move(*this)); }

std::optional<TokenTree> TokenStream::IntoIter::next() {
  for (;;) {
    if (fetched_at_ < fetched_.size()) return std::move(fetched_[fetched_at_++]);
    const std::vector<Splice>& splices = stream_.splices_;
    if (splice_ < splices.size() && splices[splice_].at == tree_) {
      const Splice& splice = splices[splice_++];
      fetched_ = splice.server->expand(splice.stream);
      fetched_at_ = 0;
      continue;
    }
    if (tree_ < stream_.trees_.size()) return std::move(stream_.trees_[tree_++]);
    return std::nullopt;
  }
}

Group::Group(Delimiter delimiter, TokenStream stream)
    : delimiter_(delimiter), stream_(std::move(stream)) {}

Group::Group(Delimiter delimiter, TokenStream stream, Span span, uint32_t origin)
    : delimiter_(delimiter), stream_(std::move(stream)), span_(span), origin_(origin) {}

namespace {

// The escaping of the compiler's `Literal::string`, so that native streams
// print as the compiler would print them.
std::string quote(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

Literal Literal::string(std::string value) {
  Literal lit(quote(value), Span::call_site());
  lit.made_string_ = true;
  lit.value_ = std::move(value);
  return lit;
}

TokenTree::TokenTree(Group group) : kind_(Kind::Group) { new (&u_.group) Group(std::move(group)); }
TokenTree::TokenTree(Ident ident) : kind_(Kind::Ident) { new (&u_.ident) Ident(std::move(ident)); }
TokenTree::TokenTree(Punct punct) : kind_(Kind::Punct) { new (&u_.punct) Punct(punct); }
TokenTree::TokenTree(Literal literal) : kind_(Kind::Literal) {
  new (&u_.literal) Literal(std::move(literal));
}

TokenTree::TokenTree(const TokenTree& other) : kind_(other.kind_) { construct_from(other); }
TokenTree::TokenTree(TokenTree&& other) noexcept : kind_(other.kind_) {
  construct_from(std::move(other));
}

TokenTree& TokenTree::operator=(const TokenTree& other) {
  if (this != &other) {
    TokenTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this != &other) {
    destroy();
    kind_ = other.kind_;
    construct_from(std::move(other));
  }
  return *this;
}

TokenTree::~TokenTree() { destroy(); }

void TokenTree::destroy() noexcept {
  switch (kind_) {
    case Kind::Group:
      u_.group.~Group();
      break;
    case Kind::Ident:
      u_.ident.~Ident();
      break;
    case Kind::Punct:
      u_.punct.~Punct();
      break;
    case Kind::Literal:
      u_.literal.~Literal();
      break;
  }
}

void TokenTree::construct_from(const TokenTree& other) {
  switch (other.kind_) {
    case Kind::Group:
      new (&u_.group) Group(other.u_.group);
      break;
    case Kind::Ident:
      new (&u_.ident) Ident(other.u_.ident);
      break;
    case Kind::Punct:
      new (&u_.punct) Punct(other.u_.punct);
      break;
    case Kind::Literal:
      new (&u_.literal) Literal(other.u_.literal);
      break;
  }
}

void TokenTree::construct_from(TokenTree&& other) noexcept {
  switch (other.kind_) {
    case Kind::Group:
      new (&u_.group) Group(std::move(other.u_.group));
      break;
    case Kind::Ident:
      new (&u_.ident) Ident(std::move(other.u_.ident));
      break;
    case Kind::Punct:
      new (&u_.punct) Punct(other.u_.punct);
      break;
    case Kind::Literal:
      new (&u_.literal) Literal(std::move(other.u_.literal));
      break;
  }
}

Span TokenTree::span() const {
  switch (kind_) {
    case Kind::Group:
      return u_.group.span();
    case Kind::Ident:
      return u_.ident.span();
    case Kind::Punct:
      return u_.punct.span();
    case Kind::Literal:
      return u_.literal.span();
  }
  return Span();
}

uint32_t TokenTree::origin() const {
  switch (kind_) {
    case Kind::Group:
      return u_.group.origin();
    case Kind::Ident:
      return u_.ident.origin();
    case Kind::Punct:
      return u_.punct.origin();
    case Kind::Literal:
      return u_.literal.origin();
  }
  return 0;
}

}  // namespace proc_macro
}  // namespace toolgate
