// The macros: their entry points and the table that registers them.
#ifndef TOOLGATE_LIB_H_
#define TOOLGATE_LIB_H_

#include <stddef.h>  // size_t
#include <stdint.h>  // uint8_t

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {
namespace lib {

using proc_macro::TokenStream;

// Everything the output holds lives in `arena`; when the arena failed during
// the call, the output means nothing and the caller reports the failure.
TokenStream stable(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream beta(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream nightly(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream since(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream before(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream not_(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream any(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream all(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream attr(Arena& arena, const TokenStream& args, const TokenStream& item);
TokenStream cfg(Arena& arena, const TokenStream& input);
TokenStream select(Arena& arena, const TokenStream& input);

enum class MacroKind : uint8_t { Attribute = 1, Function = 2 };

struct Registration {
  MacroKind kind;
  const char* name;
  // Exactly one is set, as `kind` says.
  TokenStream (*attribute)(Arena& arena, const TokenStream& args, const TokenStream& item);
  TokenStream (*function)(Arena& arena, const TokenStream& input);
};

// Every macro, in the order of the bridge's `Macro` and of the command-line
// tool's.
constexpr size_t kRegistrationCount = 11;
extern const Registration kRegistrations[kRegistrationCount];

}  // namespace lib
}  // namespace toolgate

#endif  // TOOLGATE_LIB_H_
