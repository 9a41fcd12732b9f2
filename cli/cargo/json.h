// Just enough JSON to read `cargo metadata`'s output (out/json.h writes it).
#ifndef TOOLGATE_CLI_CARGO_JSON_H_
#define TOOLGATE_CLI_CARGO_JSON_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolgate {
namespace cli {
namespace json {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // String: the value; Number: as written
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // The member `key` of an object, or null when there is none (or this is no
  // object): absent and null read alike, as they do to cargo.
  const Value& operator[](std::string_view key) const;
  bool is_string() const { return kind == Kind::String; }
};

// The document in `text`, or nothing with `error` set (and its byte offset).
// Nesting deeper than 256 levels is an error rather than a deep recursion.
std::unique_ptr<Value> parse(std::string_view text, std::string* error);

}  // namespace json
}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_JSON_H_
