/*
 * Forwards each macro call to the expansion code and hands back the tokens that replace the call.
 * The eight selector attributes differ only in the keyword they pass to `expand::cfg`, since
 * `args` holds what follows the macro's name and not the name itself. The other three call steps
 * that return a `Result`, and a failure becomes the output through `into_compile_error`, so each
 * entry point returns a plain stream either way. The table at the end pairs the entry points with
 * their public names.
 */
#include "lib.h"

#include "attr.h"
#include "expand.h"
#include "select.h"

namespace toolgate {
namespace lib {

TokenStream stable(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "stable"_s, args, item);
}
TokenStream beta(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "beta"_s, args, item);
}
TokenStream nightly(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "nightly"_s, args, item);
}
TokenStream since(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "since"_s, args, item);
}
TokenStream before(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "before"_s, args, item);
}
// The underscore is needed because `not` is an operator token in C++; the keyword and the
// registered name stay `not`.
TokenStream not_(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "not"_s, args, item);
}
TokenStream any(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "any"_s, args, item);
}
TokenStream all(Arena& arena, const TokenStream& args, const TokenStream& item) {
  return expand::cfg(arena, "all"_s, args, item);
}

TokenStream attr(Arena& arena, const TokenStream& args, const TokenStream& item) {
  // On a parse failure the item is dropped unread.
  Result<Args> parsed = attr::parse(arena, args);
  if (!parsed.ok) return parsed.error.into_compile_error(arena);
  Result<TokenStream> out = expand::try_attr(arena, parsed.value, item);
  if (!out.ok) return out.error.into_compile_error(arena);
  return out.value;
}

TokenStream cfg(Arena& arena, const TokenStream& input) {
  Result<TokenStream> out = expand::try_cfg_macro(arena, input);
  if (!out.ok) return out.error.into_compile_error(arena);
  return out.value;
}

TokenStream select(Arena& arena, const TokenStream& input) {
  Result<TokenStream> out = select::try_select(arena, input);
  if (!out.ok) return out.error.into_compile_error(arena);
  return out.value;
}

// Rows are filled by position, so an attribute goes third and a function-like macro fourth, with
// null in the other slot. A new row needs a larger `kRegistrationCount`: an extra row does not
// compile, but a count too high leaves a zeroed row with a null name.
const Registration kRegistrations[kRegistrationCount] = {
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
    {MacroKind::Function, "select", nullptr, select},
};

}  // namespace lib
}  // namespace toolgate
