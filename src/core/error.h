// Every failure of the library: a message and the range of source it is about.
#ifndef TOOLGATE_ERROR_H_
#define TOOLGATE_ERROR_H_

#include <optional>
#include <string>
#include <utility>

#include "proc_macro.h"

namespace toolgate {

class Error {
 public:
  // `Error::new`: an error about one token.
  Error(proc_macro::Span span, std::string msg) : begin_(span), end_(span), msg_(std::move(msg)) {}
  static Error new2(proc_macro::Span begin, proc_macro::Span end, std::string msg) {
    Error e(begin, std::move(msg));
    e.end_ = end;
    return e;
  }
  // Covers the top-level trees of the group's contents, or the whole group
  // when it is empty. Invisible groups inside count as one tree each.
  static Error group(proc_macro::Group group, std::string msg);

  proc_macro::Span begin() const { return begin_; }
  proc_macro::Span end() const { return end_; }
  const std::string& msg() const { return msg_; }

  // `compile_error ! { "msg" }`, running from `begin` to `end`.
  proc_macro::TokenStream into_compile_error() &&;

 private:
  proc_macro::Span begin_;
  proc_macro::Span end_;
  std::string msg_;
};

// A value or the one error that stopped its making.
template <class T>
class Result {
 public:
  // By reference, so that `return local;` moves the local in.
  Result(T&& value) : value_(std::move(value)) {}
  Result(const T& value) : value_(value) {}
  Result(Error&& error) : error_(std::move(error)) {}
  Result(const Error& error) : error_(error) {}

  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  Error& error() { return *error_; }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

// What a step that yields no value returns: the error, if it failed.
using Status = std::optional<Error>;

}  // namespace toolgate

#endif  // TOOLGATE_ERROR_H_
