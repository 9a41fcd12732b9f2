/*
 * Reads one JSON text by recursive descent into a tree of Values that owns its strings. parse()
 * runs a Parser over the text; value() picks a method by the next character, and array() and
 * object() call value() again for what they hold. They all share the cursor pos_, which only moves
 * forward, and the first error message. A false return unwinds straight to parse(), which drops
 * the half-built tree, so a caller sees a whole document or none.
 */
#include "cargo/json.h"

namespace toolgate {
namespace cli {
namespace json {

namespace {

// The document's own value is at depth 0, and what an array or object holds is one deeper than it.
// Each level costs stack frames, so this bounds the recursion whatever the input.
constexpr int kMaxDepth = 256;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool document(Value& out) {
    if (!value(out, 0)) return false;
    space();
    // Only white space may follow the value: `{} x` fails here.
    if (pos_ != s_.size()) return fail("trailing characters");
    return true;
  }

  // For use after a failure: fail() leaves pos_ where parsing stopped, which for an unknown escape
  // is just past its letter.
  std::string error() const { return error_ + " at byte " + std::to_string(pos_); }

 private:
  bool fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  void space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // Near the end substr gives a shorter view, so a cut-off `tru` compares unequal instead of
    // reading past the text.
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool value(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    space();
    if (pos_ >= s_.size()) return fail("unexpected end");
    const char c = s_[pos_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.kind = Value::Kind::String;
      return string(out.text);
    }
    if (c == 't' || c == 'f') {
      out.kind = Value::Kind::Bool;
      out.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      out.kind = Value::Kind::Null;
      return literal("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(out);
    return fail("unexpected character");
  }

  // Checks the form and keeps the spelling: `-1.5e+3` is stored as those seven characters, so no
  // number can overflow or lose precision here. Each run of digits needs at least one, which
  // refuses `-`, `1.` and `1e`.
  bool number(Value& out) {
    const size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    auto digits = [this] {
      const size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (!digits()) return fail("invalid number");
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) return fail("invalid number");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return fail("invalid number");
    }
    out.kind = Value::Kind::Number;
    out.text = std::string(s_.substr(start, pos_ - start));
    return true;
  }

  // Each byte after the first carries six bits: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes
  // C3 A9.
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool hex4(unsigned& out) {
    if (pos_ + 4 > s_.size()) return fail("invalid escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
    }
    return true;
  }

  // Appends to `out`, which must come in empty, and leaves pos_ after the closing quote.
  bool string(std::string& out) {
    ++pos_;  // "
    for (;;) {
      if (pos_ >= s_.size()) return fail("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
      // and pass for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return fail("unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            unsigned low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return fail("invalid surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xD800 && cp < 0xE000) {
            // A half with no escape after it, or a low half that comes first, has no UTF-8 form,
            // so the replacement character stands in and parsing goes on.
            cp = 0xFFFD;
          }
          put_utf8(out, cp);
          break;
        }
        default:
          return fail("invalid escape");
      }
    }
  }

  bool array(Value& out, int depth) {
    out.kind = Value::Kind::Array;
    ++pos_;
    space();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      // The item is parsed in place. The reference stays good because the nested call grows only
      // that item's own vectors, not this one.
      out.items.emplace_back();
      if (!value(out.items.back(), depth + 1)) return false;
      space();
      if (pos_ >= s_.size()) return fail("unterminated array");
      if (s_[pos_] == ',') {
        ++pos_;
        // Back to value(), which refuses a `]` here: `[1,]` is an error.
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `]`");
    }
  }

  bool object(Value& out, int depth) {
    out.kind = Value::Kind::Object;
    ++pos_;
    space();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      space();
      // Also met after a comma, so `{"a":1,}` fails for want of a name.
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a member name");
      out.members.emplace_back();
      if (!string(out.members.back().first)) return false;
      space();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected `:`");
      ++pos_;
      if (!value(out.members.back().second, depth + 1)) return false;
      space();
      if (pos_ >= s_.size()) return fail("unterminated object");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected `,` or `}`");
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

const Value& Value::operator[](std::string_view key) const {
  // One shared null, alive for the whole run, so a reference to it can be returned and lookups can
  // be chained: a missing member's own members are null too, and its text is empty.
  static const Value kNull;
  if (kind != Kind::Object) return kNull;
  for (const auto& member : members) {
    // The first of duplicate names wins.
    if (member.first == key) return member.second;
  }
  return kNull;
}

std::unique_ptr<Value> parse(std::string_view text, std::string* error) {
  auto out = std::make_unique<Value>();
  Parser parser(text);
  if (!parser.document(*out)) {
    if (error) *error = parser.error();
    return nullptr;
  }
  return out;
}

}  // namespace json
}  // namespace cli
}  // namespace toolgate
