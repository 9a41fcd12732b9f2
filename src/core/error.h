// Every failure of the library: a message and the range of source it is about.
#ifndef TOOLGATE_ERROR_H_
#define TOOLGATE_ERROR_H_

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {

struct Error {
  proc_macro::Span begin;
  proc_macro::Span end;
  Str msg;

  constexpr Error() {}
  // `Error::new`: an error about one token.
  Error(proc_macro::Span span, Str message) : begin(span), end(span), msg(message) {}
  static Error new2(proc_macro::Span begin, proc_macro::Span end, Str msg);
  // Covers the top-level trees of the group's contents, or the whole group
  // when it is empty. Invisible groups inside count as one tree each.
  static Error group(Arena& arena, const proc_macro::TokenTree& group, Str msg);

  // `compile_error ! { "msg" }`, running from `begin` to `end`.
  proc_macro::TokenStream into_compile_error(Arena& arena) const;
};

// What a success holds in place of an error. Copied rather than made: at
// -O0, as users build the library, `error()` would be three constructor calls
// for every value that a parse step returns (about 400 instructions a `since`).
inline constexpr Error kNoError{};

// A value or the one error that stopped its making: `ok` says which.
template <class T>
struct Result {
  bool ok;
  T value;
  Error error;

  Result(const T& v) : ok(true), value(v), error(kNoError) {}  // NOLINT
  Result(const Error& e) : ok(false), value(), error(e) {}     // NOLINT
};

// What a step that yields no value returns: the error, if it failed.
struct Status {
  bool failed;
  Error error;

  Status() : failed(false), error(kNoError) {}
  Status(const Error& e) : failed(true), error(e) {}  // NOLINT
};

}  // namespace toolgate

#endif  // TOOLGATE_ERROR_H_
