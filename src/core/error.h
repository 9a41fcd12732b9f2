// Every failure of the library: a message and the range of source it is about.
#ifndef TOOLGATE_ERROR_H_
#define TOOLGATE_ERROR_H_

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {

class Error {
 public:
  Error() = default;
  // `Error::new`: an error about one token.
  Error(proc_macro::Span span, Str msg) : begin_(span), end_(span), msg_(msg) {}
  static Error new2(proc_macro::Span begin, proc_macro::Span end, Str msg) {
    Error e(begin, msg);
    e.end_ = end;
    return e;
  }
  // Covers the top-level trees of the group's contents, or the whole group
  // when it is empty. Invisible groups inside count as one tree each.
  static Error group(Arena& arena, const proc_macro::TokenTree& group, Str msg);

  proc_macro::Span begin() const { return begin_; }
  proc_macro::Span end() const { return end_; }
  Str msg() const { return msg_; }

  // `compile_error ! { "msg" }`, running from `begin` to `end`.
  proc_macro::TokenStream into_compile_error(Arena& arena) const;

 private:
  proc_macro::Span begin_;
  proc_macro::Span end_;
  Str msg_;
};

// A value or the one error that stopped its making.
template <class T>
class Result {
 public:
  Result(const T& value) : ok_(true), value_(value) {}       // NOLINT
  Result(const Error& error) : ok_(false), error_(error) {}  // NOLINT

  bool ok() const { return ok_; }
  T& value() { return value_; }
  const Error& error() const { return error_; }

 private:
  bool ok_;
  T value_{};
  Error error_;
};

// What a step that yields no value returns: the error, if it failed.
using Status = Option<Error>;

}  // namespace toolgate

#endif  // TOOLGATE_ERROR_H_
