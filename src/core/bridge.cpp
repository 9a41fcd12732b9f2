#include "bridge.h"

#include <cstdlib>  // getenv, in fault-injection builds
#include <cstring>  // strcmp, in fault-injection builds
#include <exception>
#include <new>  // bad_alloc
#include <string>
#include <vector>

#include "lib.h"
#include "proc_macro.h"

namespace toolgate {
namespace {

using proc_macro::Delimiter;
using proc_macro::Group;
using proc_macro::Ident;
using proc_macro::Literal;
using proc_macro::Punct;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// A failure on the compiler's side of a call, or a program it cannot build.
class Fault : public std::exception {
 public:
  explicit Fault(const char* why) : why_(why) {}
  const char* what() const noexcept override { return why_; }

 private:
  const char* why_;
};

// Test builds only: TOOLGATE_FAULT names a failure to force on every call,
// so that tests can watch each failure path end as a diagnostic.
bool fault(const char* kind) {
#ifdef TOOLGATE_FAULT_INJECTION
  const char* wanted = std::getenv("TOOLGATE_FAULT");
  return wanted && std::strcmp(wanted, kind) == 0;
#else
  (void)kind;
  return false;
#endif
}

class HostServer final : public proc_macro::Server {
 public:
  explicit HostServer(const tg_host& host) : host_(host) {}

  std::vector<TokenTree> expand(uint32_t stream) override {
    if (fault("alloc")) throw std::bad_alloc();
    const tg_tree* raw = nullptr;
    size_t count = 0;
    const char* text = nullptr;
    if (host_.expand(host_.ctx, stream, &raw, &count, &text) != 0 || fault("host")) {
      throw Fault("the compiler could not hand over a token stream");
    }
    std::vector<TokenTree> trees;
    trees.reserve(count);
    for (size_t i = 0; i < count; ++i) trees.push_back(convert(raw[i], text));
    return trees;
  }

  bool is_empty(uint32_t stream) override {
    uint8_t empty = 0;
    if (host_.is_empty(host_.ctx, stream, &empty) != 0) {
      throw Fault("the compiler could not inspect a token stream");
    }
    return empty != 0;
  }

 private:
  TokenTree convert(const tg_tree& raw, const char* text) {
    const Span span(raw.id);
    switch (raw.kind) {
      case TG_GROUP:
        return Group(delimiter(raw.delimiter), TokenStream::foreign(*this, raw.stream), span,
                     raw.id);
      case TG_IDENT:
        return Ident(std::string(text + raw.text, raw.len), span, raw.id);
      case TG_PUNCT:
        return Punct(static_cast<char>(raw.ch),
                     raw.spacing == TG_JOINT ? Spacing::Joint : Spacing::Alone, span, raw.id);
      case TG_LITERAL:
        return Literal(std::string(text + raw.text, raw.len), span, raw.id);
    }
    throw Fault("the compiler handed over a token of unknown kind");
  }

  static Delimiter delimiter(uint8_t code) {
    switch (code) {
      case TG_PARENTHESIS:
        return Delimiter::Parenthesis;
      case TG_BRACE:
        return Delimiter::Brace;
      case TG_BRACKET:
        return Delimiter::Bracket;
      default:
        return Delimiter::None;
    }
  }

  const tg_host& host_;
};

// The output stream as ops for the Rust side: received trees and streams go
// back by handle, so they return exactly as they came.
class Emitter {
 public:
  void stream(const TokenStream& stream) {
    // A token that the compiler's constructors refuse.
    if (fault("panic")) {
      ops_.insert(ops_.end(), {TG_OP_IDENT, 0});
      text("not an identifier");
    }
    const std::vector<TokenTree>& trees = stream.trees();
    const std::vector<TokenStream::Splice>& splices = stream.splices();
    size_t splice = 0;
    for (size_t i = 0; i <= trees.size(); ++i) {
      for (; splice < splices.size() && splices[splice].at == i; ++splice) {
        ops_.insert(ops_.end(), {TG_OP_STREAM, splices[splice].stream});
      }
      if (i < trees.size()) tree(trees[i]);
    }
  }

  const std::vector<uint32_t>& ops() const { return ops_; }
  const std::string& text() const { return text_; }

 private:
  void tree(const TokenTree& tree) {
    if (const uint32_t origin = tree.origin()) {
      if (tree.span().id() == origin) {
        ops_.insert(ops_.end(), {TG_OP_TREE, origin});
      } else {
        ops_.insert(ops_.end(), {TG_OP_RESPAN, origin, tree.span().id()});
      }
      return;
    }
    if (const Group* group = tree.group()) {
      ops_.insert(ops_.end(), {TG_OP_OPEN, delimiter(group->delimiter()), group->span().id()});
      stream(group->stream());
      ops_.push_back(TG_OP_CLOSE);
    } else if (const Ident* ident = tree.ident()) {
      ops_.insert(ops_.end(), {TG_OP_IDENT, ident->span().id()});
      text(ident->to_string());
    } else if (const Punct* punct = tree.punct()) {
      ops_.insert(ops_.end(),
                  {TG_OP_PUNCT, punct->span().id(), static_cast<uint32_t>(punct->as_char()),
                   punct->spacing() == Spacing::Joint ? uint32_t{TG_JOINT} : uint32_t{TG_ALONE}});
    } else if (const Literal* literal = tree.literal()) {
      // The library makes no literal but string ones.
      if (!literal->is_made_string()) throw Fault("a literal the compiler never saw");
      ops_.insert(ops_.end(), {TG_OP_STRING, literal->span().id()});
      text(literal->string_value());
    }
  }

  void text(const std::string& s) {
    ops_.insert(ops_.end(), {static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(s.size())});
    text_ += s;
  }

  static uint32_t delimiter(Delimiter d) {
    switch (d) {
      case Delimiter::Parenthesis:
        return TG_PARENTHESIS;
      case Delimiter::Brace:
        return TG_BRACE;
      case Delimiter::Bracket:
        return TG_BRACKET;
      case Delimiter::None:
        return TG_NONE;
    }
    return TG_NONE;
  }

  std::vector<uint32_t> ops_;
  std::string text_;
};

void fail(const tg_host* host, const char* msg) {
  if (host && host->fail) host->fail(host->ctx, msg, std::char_traits<char>::length(msg));
}

int32_t run(const tg_host& host, uint32_t macro, uint32_t args, uint32_t item) {
  if (macro >= lib::kMacroCount) {
    fail(&host, "no such macro");
    return 1;
  }
  const lib::Registration& reg = lib::kRegistrations[macro];
  HostServer server(host);
  Emitter emitter;
  {
    TokenStream out =
        reg.kind == lib::MacroKind::Attribute
            ? reg.attribute(TokenStream::foreign(server, args), TokenStream::foreign(server, item))
            : reg.function(TokenStream::foreign(server, args));
    emitter.stream(out);
  }
  const std::vector<uint32_t>& ops = emitter.ops();
  const std::string& text = emitter.text();
  if (host.emit(host.ctx, ops.data(), ops.size(), text.data(), text.size()) != 0) {
    fail(&host, "the compiler could not build the output");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace toolgate

// Nothing may unwind into the compiler: every failure becomes a status.
extern "C" int32_t toolgate_expand(const tg_host* host, uint32_t macro, uint32_t args,
                                   uint32_t item) {
  if (!host) return 1;
  try {
    return toolgate::run(*host, macro, args, item);
  } catch (const std::exception& e) {
    toolgate::fail(host, e.what());
  } catch (...) {
    toolgate::fail(host, "unknown exception");
  }
  return 1;
}

extern "C" size_t toolgate_macro_count(void) { return toolgate::lib::kMacroCount; }

extern "C" int32_t toolgate_macro(size_t index, uint8_t* kind, const char** name) {
  if (index >= toolgate::lib::kMacroCount || !kind || !name) return 1;
  *kind = static_cast<uint8_t>(toolgate::lib::kRegistrations[index].kind);
  *name = toolgate::lib::kRegistrations[index].name;
  return 0;
}
