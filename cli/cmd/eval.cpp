// `cargo toolgate eval SELECTOR`: what `toolgate::cfg!(SELECTOR)` is on a
// compiler, or on a version given.
#include <algorithm>
#include <utility>  // move

#include "arena.h"
#include "args/options.h"
#include "cargo/compiler.h"
#include "cmd/command.h"
#include "decide/versions.h"
#include "lexer.h"
#include "out/put.h"
#include "read/gate.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {

namespace lexer = native::lexer;

namespace {

Error at(std::string message, const std::string& selector, Bytes bytes) {
  return Error{std::move(message), Error::At{"<selector>", selector, bytes}};
}

// The selector read as `cfg!` reads it, or the error that rustc would show.
std::optional<Error> read_selector(const std::string& selector, bool* holds, Version version) {
  Source source{selector, {}, {}};
  lexer::Lexed lexed = lexer::lex(selector);
  // Only the first error is reported, even when the lexer found several.
  if (!lexed.errors.empty()) {
    const lexer::Token& e = lexed.errors[0];
    return at(lexer::message(e, selector), selector, Bytes{e.start, e.end()});
  }
  // The tokens must be in `source` before match_groups runs, as it is given nothing else to match.
  source.tokens = std::move(lexed.tokens);
  const std::vector<DelimiterError> unbalanced = match_groups(source, "the selector");
  if (!unbalanced.empty()) {
    // An unbalanced delimiter is marked as one byte: offset 5 gives the range 5 to 6.
    const uint32_t offset = unbalanced[0].offset;
    return at(unbalanced[0].message, selector, Bytes{offset, offset + 1});
  }
  Arena arena;
  const proc_macro::TokenStream stream =
      to_stream(arena, source, 0, static_cast<uint32_t>(source.tokens.size()));
  const Reading reading = read(arena, Macro::Cfg, stream);
  // The arena is checked as well as the reading, so a selector read with a failed arena is never
  // evaluated.
  if (!reading.ok || arena.failed()) {
    const Bytes whole{0, static_cast<uint32_t>(selector.size())};
    const Bytes begin = bytes_of(source, reading.error.begin, whole);
    const Bytes end = bytes_of(source, reading.error.end, whole);
    // The end never falls before the end of the first span: with begin at 6 to 11 and end at 2 to
    // 4, the range is 6 to 11.
    return at(message_of(reading, arena), selector,
              Bytes{begin.begin, std::max(begin.end, end.end)});
  }
  *holds = reading.selector.eval(version);
  return std::nullopt;
}

}  // namespace

Outcome eval(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o = options(args, "eval", {"rustc", "version"}, {}, &error);
  if (!o) return failed(error);
  if (o->positional.empty()) return failed("`eval` needs a selector, such as `since(1.70)`");
  if (o->rustc && o->version) return failed("give `--rustc` or `--version`, not both");
  std::string selector;
  // Arguments split by the shell are joined with one space, so `not(` and `since(1.70))` become
  // `not( since(1.70))`. Error offsets count in this joined text.
  for (const std::string& p : o->positional) selector += (selector.empty() ? "" : " ") + p;

  // A compiler is looked for, and its config warnings printed, only when no `--version` is given.
  // This comes before the selector is read, so a bad version is reported ahead of a bad selector.
  const std::optional<Version> version =
      o->version ? parse_version(*o->version, &error)
                 : probe(context.host, warned_compiler(context, o->rustc), &error);
  if (!version) return failed(error);

  bool holds = false;
  // `holds` is set only when no error comes back, so it must not be used before this test.
  if (std::optional<Error> wrong = read_selector(selector, &holds, *version)) {
    return Outcome{Outcome::Exit::Failed, std::move(*wrong)};
  }
  put(stdout, holds ? "true\n" : "false\n");
  return Outcome{holds ? Outcome::Exit::Yes : Outcome::Exit::No};
}

}  // namespace cli
}  // namespace toolgate
