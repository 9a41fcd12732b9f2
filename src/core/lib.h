// The ten macros: their entry points and the table that registers them.
#ifndef TOOLGATE_LIB_H_
#define TOOLGATE_LIB_H_

#include <cstddef>  // size_t
#include <cstdint>  // uint8_t

#include "proc_macro.h"

namespace toolgate {
namespace lib {

using proc_macro::TokenStream;

TokenStream stable(TokenStream args, TokenStream item);
TokenStream beta(TokenStream args, TokenStream item);
TokenStream nightly(TokenStream args, TokenStream item);
TokenStream since(TokenStream args, TokenStream item);
TokenStream before(TokenStream args, TokenStream item);
TokenStream not_(TokenStream args, TokenStream item);
TokenStream any(TokenStream args, TokenStream item);
TokenStream all(TokenStream args, TokenStream item);
TokenStream attr(TokenStream args, TokenStream item);
TokenStream cfg(TokenStream input);

enum class MacroKind : uint8_t { Attribute = 1, Function = 2 };

struct Registration {
  MacroKind kind;
  const char* name;
  // Exactly one is set, as `kind` says.
  TokenStream (*attribute)(TokenStream args, TokenStream item);
  TokenStream (*function)(TokenStream input);
};

constexpr size_t kMacroCount = 10;
extern const Registration kRegistrations[kMacroCount];

}  // namespace lib
}  // namespace toolgate

#endif  // TOOLGATE_LIB_H_
