#include "lib.h"

#include "attr.h"
#include "expand.h"

namespace toolgate {
namespace lib {

TokenStream stable(TokenStream args, TokenStream item) {
  return expand::cfg("stable", std::move(args), std::move(item));
}
TokenStream beta(TokenStream args, TokenStream item) {
  return expand::cfg("beta", std::move(args), std::move(item));
}
TokenStream nightly(TokenStream args, TokenStream item) {
  return expand::cfg("nightly", std::move(args), std::move(item));
}
TokenStream since(TokenStream args, TokenStream item) {
  return expand::cfg("since", std::move(args), std::move(item));
}
TokenStream before(TokenStream args, TokenStream item) {
  return expand::cfg("before", std::move(args), std::move(item));
}
TokenStream not_(TokenStream args, TokenStream item) {
  return expand::cfg("not", std::move(args), std::move(item));
}
TokenStream any(TokenStream args, TokenStream item) {
  return expand::cfg("any", std::move(args), std::move(item));
}
TokenStream all(TokenStream args, TokenStream item) {
  return expand::cfg("all", std::move(args), std::move(item));
}

TokenStream attr(TokenStream args, TokenStream item) {
  // On a parse failure the item is dropped unread.
  Result<Args> parsed = attr::parse(std::move(args));
  if (!parsed.ok()) return std::move(parsed.error()).into_compile_error();
  Result<TokenStream> out = expand::try_attr(std::move(parsed.value()), std::move(item));
  if (!out.ok()) return std::move(out.error()).into_compile_error();
  return std::move(out.value());
}

TokenStream cfg(TokenStream input) {
  Result<TokenStream> out = expand::try_cfg_macro(std::move(input));
  if (!out.ok()) return std::move(out.error()).into_compile_error();
  return std::move(out.value());
}

const Registration kRegistrations[kMacroCount] = {
    {MacroKind::Attribute, "stable", stable, nullptr},
    {MacroKind::Attribute, "beta", beta, nullptr},
    {MacroKind::Attribute, "nightly", nightly, nullptr},
    {MacroKind::Attribute, "since", since, nullptr},
    {MacroKind::Attribute, "before", before, nullptr},
    {MacroKind::Attribute, "not", not_, nullptr},
    {MacroKind::Attribute, "any", any, nullptr},
    {MacroKind::Attribute, "all", all, nullptr},
    {MacroKind::Attribute, "attr", attr, nullptr},
    {MacroKind::Function, "cfg", nullptr, cfg},
};

}  // namespace lib
}  // namespace toolgate
