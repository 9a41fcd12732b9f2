// What every test file needs: the native token layer, and checks of errors
// by message and by both spans.
#ifndef TOOLGATE_TESTS_COMMON_H_
#define TOOLGATE_TESTS_COMMON_H_

#include <gtest/gtest.h>

#include <cstdlib>  // setenv, unsetenv; _putenv_s on Windows
#include <optional>
#include <string>

#include "arena.h"
#include "date.h"
#include "error.h"
#include "fake_server.h"
#include "proc_macro.h"
#include "reader.h"

namespace toolgate {
namespace testkit {

using native::Deep;
using native::FakeServer;
using native::print;
using native::PrintOptions;
using native::quote;
using native::read;
using native::Source;
using native::str;

// Sets the variable `name` of this process to `value`, or removes it when
// `value` is null. The Windows C library has no setenv; there, a value set
// to nothing is removed.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

constexpr proc_macro::Span kCallSite = proc_macro::Span::call_site();

// The date that messages show in this test binary (see main.cpp).
constexpr const char* kPinnedDate = "2020-02-25";

inline std::string describe(proc_macro::Span begin, proc_macro::Span end, const std::string& msg) {
  return "\"" + msg + "\" @" + std::to_string(begin.id) + ".." + std::to_string(end.id);
}

inline std::string describe(const Error& e) { return describe(e.begin, e.end, str(e.msg)); }

// Whether a result failed with exactly this message and range.
template <class T>
::testing::AssertionResult fails_with(Result<T>& result, const std::string& msg,
                                      proc_macro::Span begin, proc_macro::Span end) {
  if (result.ok) return ::testing::AssertionFailure() << "succeeded, expected " << msg;
  std::string got = describe(result.error);
  std::string want = describe(begin, end, msg);
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

template <class T>
::testing::AssertionResult fails_with(Result<T>& result, const std::string& msg,
                                      proc_macro::Span at) {
  return fails_with(result, msg, at, at);
}

inline ::testing::AssertionResult fails_with(const Status& status, const std::string& msg,
                                             proc_macro::Span begin, proc_macro::Span end) {
  if (!status.failed) return ::testing::AssertionFailure() << "succeeded, expected " << msg;
  std::string got = describe(status.error);
  std::string want = describe(begin, end, msg);
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

inline ::testing::AssertionResult fails_with(const Status& status, const std::string& msg,
                                             proc_macro::Span at) {
  return fails_with(status, msg, at, at);
}

// The library's option as the standard one, so that gtest can compare and
// print it.
template <class T>
std::optional<T> std_optional(const Option<T>& option) {
  if (!option.has) return std::nullopt;
  return option.value;
}

inline std::string date_text(Date date) {
  Arena arena;
  return str(date::to_string(arena, date));
}

}  // namespace testkit
}  // namespace toolgate

#endif  // TOOLGATE_TESTS_COMMON_H_
