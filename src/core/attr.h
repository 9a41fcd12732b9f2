// The arguments of `attr`: a selector, a comma, then `const` or attributes.
#ifndef TOOLGATE_ATTR_H_
#define TOOLGATE_ATTR_H_

#include "arena.h"
#include "error.h"
#include "expr.h"
#include "proc_macro.h"

namespace toolgate {

struct Then {
  enum class Kind : uint8_t { Const, Attribute };

  Kind kind;
  proc_macro::Span span;          // Const: that of the word `const` the user wrote
  proc_macro::TokenStream attrs;  // Attribute

  static Then Const(proc_macro::Span span) { return Then{Kind::Const, span, {}}; }
  static Then Attribute(const proc_macro::TokenStream& attrs) {
    return Then{Kind::Attribute, proc_macro::Span(), attrs};
  }
};

struct Args {
  Expr condition;
  Then then;
};

namespace attr {

Result<Args> parse(Arena& arena, const proc_macro::TokenStream& args);

}  // namespace attr
}  // namespace toolgate

#endif  // TOOLGATE_ATTR_H_
