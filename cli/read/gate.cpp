/*
 * Carries a macro use from file tokens to the macro's parser and back. A name becomes a `Macro`, a
 * token range becomes a nested stream, the parser's outcome becomes a `Reading`, and spans in it
 * lead back to bytes of the file. The link between the two directions is the span number, so a
 * span has to be looked up in the same `Source` its stream was built from.
 */
#include "read/gate.h"

#include "attr.h"
#include "expand.h"
#include "lib.h"

namespace toolgate {
namespace cli {

using native::lexer::Kind;
using native::lexer::Token;
using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace {

// `Macro` numbers the macros as the library registers them.
static_assert(lib::kRegistrationCount == static_cast<size_t>(Macro::Select) + 1,
              "one Macro per macro");

Delimiter delimiter_of(char open) {
  return open == '(' ? Delimiter::Parenthesis : open == '[' ? Delimiter::Bracket : Delimiter::Brace;
}

Str str_of(std::string_view text, const Token& t) { return Str(text.data() + t.start, t.len); }

}  // namespace

// The position in the registration table is the enum value, so both must keep the same order; the
// assertion above compares just their sizes.
std::optional<Macro> macro_named(std::string_view name) {
  for (size_t i = 0; i < lib::kRegistrationCount; ++i) {
    if (name == lib::kRegistrations[i].name) return static_cast<Macro>(i);
  }
  return std::nullopt;
}

const char* name_of(Macro macro) { return lib::kRegistrations[static_cast<size_t>(macro)].name; }

TokenStream to_stream(Arena& arena, const Source& source, uint32_t first, uint32_t last) {
  // A group still being filled: its open delimiter, and the stream to resume once it closes. This
  // stack stands in for recursion.
  struct Frame {
    uint32_t open;
    TokenStream outer;
  };
  const std::vector<Token>& tokens = source.tokens;
  std::vector<Frame> frames;
  TokenStream current;
  uint32_t i = first;
  for (;;) {
    bool closed = false;
    // A group ends at its partner or at `last`, whichever comes first, so groups still open at the
    // end of the range are all closed here, innermost first. For `(a)` at tokens 0 to 2, the frame
    // opened at 0 closes at 2 and the group gets span 1.
    while (!frames.empty() && (i >= last || source.partner[frames.back().open] == i)) {
      const uint32_t open = frames.back().open;
      const TokenTree group =
          TokenTree::group(delimiter_of(tokens[open].ch), current, Span(open + 1));
      current = frames.back().outer;
      current.extend(arena, group);
      frames.pop_back();
      // At the end of the range no close delimiter was met, so there is none to step past.
      closed = i < last;
    }
    if (closed) {
      ++i;  // past the close delimiter, which may close the next group too
      continue;
    }
    if (i >= last) break;
    const Token& t = tokens[i];
    const Span span(i + 1);
    switch (t.kind) {
      case Kind::Open:
        frames.push_back(Frame{i, current});
        current = TokenStream();
        break;
      case Kind::Close:
        break;  // closes nothing
      case Kind::Ident:
      case Kind::RawIdent:
        current.extend(arena, TokenTree::ident(str_of(source.text, t), span));
        break;
      case Kind::Lifetime: {
        // Both pieces carry the same span, so an error on either points at the whole lifetime.
        current.extend(arena, TokenTree::punct('\'', Spacing::Joint, span));
        const Str name = str_of(source.text, t);
        current.extend(arena, TokenTree::ident(Str(name.ptr + 1, name.len - 1), span));
        break;
      }
      case Kind::Literal:
        current.extend(arena, TokenTree::literal(str_of(source.text, t), span));
        break;
      case Kind::Punct: {
        // In `=>` the `=` is joint and the `>` alone; in `= >` both are alone. A token at the end
        // of the range is alone even when punctuation touches it in the file.
        const bool joint =
            i + 1 < last && tokens[i + 1].kind == Kind::Punct && tokens[i + 1].start == t.end();
        current.extend(arena,
                       TokenTree::punct(t.ch, joint ? Spacing::Joint : Spacing::Alone, span));
        break;
      }
      default:
        break;  // trivia and errors never reach the token list
    }
    ++i;
  }
  return current;
}

Bytes bytes_of(const Source& source, Span span, Bytes call_site) {
  // Span 5 is token 4. Zero, or a number past the tokens, has no place in the file and falls back
  // to the call.
  if (span.id == 0 || span.id > source.tokens.size()) return call_site;
  const uint32_t i = span.id - 1;
  const Token& t = source.tokens[i];
  if (t.kind == Kind::Open) {
    const uint32_t close = source.partner[i];
    // An unclosed group reaches to the end of the text.
    const uint32_t end = close < source.tokens.size() ? source.tokens[close].end()
                                                      : static_cast<uint32_t>(source.text.size());
    return Bytes{t.start, end};
  }
  return Bytes{t.start, t.end()};
}

Reading read(Arena& arena, Macro macro, const TokenStream& args) {
  // `Stable` is a filler here; the selector means something once `ok` is set.
  Reading out{false, Expr::Stable(), false, proc_macro::Span(), Error()};
  if (macro == Macro::Attr) {
    const Result<Args> parsed = attr::parse(arena, args);
    if (!parsed.ok) {
      out.error = parsed.error;
      return out;
    }
    out.ok = true;
    out.selector = parsed.value.condition;
    out.makes_const = parsed.value.then.kind == Then::Kind::Const;
    out.const_span = parsed.value.then.span;
    return out;
  }
  // Read as the macro's own entry reads it, so that its errors are the macro's.
  const Result<Expr> parsed = macro == Macro::Cfg
                                  ? expand::parse_selector(arena, args)
                                  : expand::parse_attribute(arena, name_of(macro), args);
  if (!parsed.ok) {
    out.error = parsed.error;
    return out;
  }
  out.ok = true;
  out.selector = parsed.value;
  return out;
}

std::string message_of(const Reading& reading, const Arena& arena) {
  // An arena failure takes precedence over whatever error the reading holds.
  if (arena.failed()) return std::string("internal error in toolgate: ") + arena.why();
  return std::string(reading.error.msg.ptr, reading.error.msg.len);
}

}  // namespace cli
}  // namespace toolgate
