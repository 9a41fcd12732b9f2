// The arguments of `attr`: a selector, a comma, then `const` or attributes.
#ifndef TOOLGATE_ATTR_H_
#define TOOLGATE_ATTR_H_

#include "arena.h"
#include "error.h"
#include "expr.h"
#include "proc_macro.h"

namespace toolgate {

class Then {
 public:
  enum class Kind : uint8_t { Const, Attribute };

  Then() = default;
  // `span` is that of the word `const` that the user wrote.
  static Then Const(proc_macro::Span span) { return Then(Kind::Const, span, {}); }
  static Then Attribute(proc_macro::TokenStream attrs) {
    return Then(Kind::Attribute, proc_macro::Span(), attrs);
  }

  Kind kind() const { return kind_; }
  proc_macro::Span span() const { return span_; }                  // Const
  const proc_macro::TokenStream& attrs() const { return attrs_; }  // Attribute

 private:
  Then(Kind kind, proc_macro::Span span, const proc_macro::TokenStream& attrs)
      : kind_(kind), span_(span), attrs_(attrs) {}
  Kind kind_ = Kind::Const;
  proc_macro::Span span_;
  proc_macro::TokenStream attrs_;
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
