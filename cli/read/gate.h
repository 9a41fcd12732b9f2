// One use of a toolgate macro, read as the macro itself reads it: the same
// token streams, the same parser, the same messages; only the verdict is
// reached differently (over many compilers, see space.h).
#ifndef TOOLGATE_CLI_READ_GATE_H_
#define TOOLGATE_CLI_READ_GATE_H_

#include <cstdint>  // uint32_t
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "error.h"
#include "expr.h"
#include "lexer.h"
#include "proc_macro.h"

namespace toolgate {
namespace cli {

enum class Macro : uint8_t {
  Stable,
  Beta,
  Nightly,
  Since,
  Before,
  Not,
  Any,
  All,
  Attr,
  Cfg,
  Select
};

std::optional<Macro> macro_named(std::string_view name);
const char* name_of(Macro macro);

// No partner: a close delimiter that closes nothing.
constexpr uint32_t kNoPartner = 0xFFFFFFFFu;

// A lexed file: its text, its tokens, and for each delimiter the index of
// the other one (an unclosed open is closed by the end, `tokens.size()`).
struct Source {
  std::string_view text;
  std::vector<native::lexer::Token> tokens;
  std::vector<uint32_t> partner;
};

// Bytes [begin, end) of the text.
struct Bytes {
  uint32_t begin;
  uint32_t end;
};
inline bool operator==(Bytes a, Bytes b) { return a.begin == b.begin && a.end == b.end; }

// The tokens `[first, last)` as the compiler would hand them to a macro:
// groups nested, `'a` as `'` and `a`, spans numbered by token index + 1 so
// that span 0 stays the call site. Built without recursion, so that no depth
// of nesting in the file can exhaust the stack.
proc_macro::TokenStream to_stream(Arena& arena, const Source& source, uint32_t first,
                                  uint32_t last);

// The bytes that a span of `to_stream` stands for; a group's span covers the
// whole group.
Bytes bytes_of(const Source& source, proc_macro::Span span, Bytes call_site);

struct Reading {
  bool ok;
  Expr selector;                // ok: in the arena given
  bool makes_const;             // ok, `attr(…, const)`
  proc_macro::Span const_span;  // makes_const: the word `const`
  Error error;                  // !ok
};

// What `macro` makes of `args`: the selector it decides, or its error.
// `args` are a selector attribute's or `attr`'s arguments, or `cfg!`'s input.
Reading read(Arena& arena, Macro macro, const proc_macro::TokenStream& args);

// The message of `error`, copied out of the arena.
std::string message_of(const Reading& reading, const Arena& arena);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_GATE_H_
