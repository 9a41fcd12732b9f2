// The C ABI that the Rust side drives: what crosses per call, the op program
// that comes back, and every failure ending as a status rather than unwinding.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "bridge.h"
#include "common.h"
#include "reader.h"

namespace toolgate {
namespace testkit {
namespace {

using native::read;
using native::str;
using proc_macro::Spacing;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// Plays the Rust side: native streams under handles, trees handed out with
// fresh ids the way the bridge numbers them, and the op program recorded.
class FakeHost {
 public:
  FakeHost() {
    host_.ctx = this;
    host_.expand = [](void* ctx, uint32_t stream, const tg_tree** trees, size_t* count,
                      const char** text) {
      return static_cast<FakeHost*>(ctx)->expand(stream, trees, count, text);
    };
    host_.is_empty = [](void* ctx, uint32_t stream, uint8_t* empty) {
      auto* self = static_cast<FakeHost*>(ctx);
      ++self->calls[stream];
      *empty = self->streams_.at(stream).entries.len == 0;
      return int32_t{0};
    };
    host_.emit = [](void* ctx, const uint32_t* ops, size_t count, const char* text, size_t len) {
      auto* self = static_cast<FakeHost*>(ctx);
      self->ops.assign(ops, ops + count);
      self->text.assign(text, len);
      ++self->emits;
      return self->fail_emit ? int32_t{1} : int32_t{0};
    };
    host_.fail = [](void* ctx, const char* msg, size_t len) {
      static_cast<FakeHost*>(ctx)->failure.assign(msg, len);
    };
  }

  uint32_t add(const std::string& source) {
    const uint32_t handle = next_handle_++;
    streams_.emplace(handle, read(arena_, source, 1000 * handle));
    return handle;
  }

  int32_t run(uint32_t macro, uint32_t args, uint32_t item) {
    return toolgate_expand(&host_, macro, args, item);
  }

  // The op program as text: received trees as @text (^text for a group
  // handed over at its last use), received streams as <handle>, spans other
  // than the call site as ~text of the tree named.
  std::string program() const {
    static const char* const kOpen[] = {"(", "{", "[", "«"};
    static const char* const kClose[] = {")", "}", "]", "»"};
    std::string out;
    std::vector<std::pair<uint32_t, uint32_t>> groups;  // delimiter, span
    bool opened = true;
    size_t at = 0;
    auto word = [&] { return ops.at(at++); };
    auto span = [&](uint32_t id) { return id == 0 ? std::string() : "~" + text_of(id); };
    while (at < ops.size()) {
      const uint32_t op = word();
      if (op == TG_OP_CLOSE) {
        out += kClose[groups.back().first] + span(groups.back().second);
        groups.pop_back();
        opened = false;
        continue;
      }
      if (!opened) out += ' ';
      opened = false;
      switch (op) {
        case TG_OP_STREAM:
          out += "<" + std::to_string(word()) + ">";
          break;
        case TG_OP_TREE:
          out += "@" + text_of(word());
          break;
        case TG_OP_TAKE:
          out += "^" + text_of(word());
          break;
        case TG_OP_RESPAN: {
          const uint32_t id = word();
          out += "@" + text_of(id) + span(word());
          break;
        }
        case TG_OP_IDENT: {
          const uint32_t s = word(), off = word(), len = word();
          out += text.substr(off, len) + span(s);
          break;
        }
        case TG_OP_PUNCT: {
          const uint32_t s = word(), ch = word(), spacing = word();
          out += std::string(1, static_cast<char>(ch)) + (spacing == TG_JOINT ? "'" : "") + span(s);
          break;
        }
        case TG_OP_STRING: {
          const uint32_t s = word(), off = word(), len = word();
          out += "\"" + text.substr(off, len) + "\"" + span(s);
          break;
        }
        case TG_OP_OPEN: {
          const uint32_t d = word();
          groups.emplace_back(d, word());
          out += kOpen[d];
          opened = true;
          break;
        }
        default:
          out += "?";
      }
    }
    return out;
  }

  // The id that the host gave the first fetched tree spelled `text`.
  uint32_t id_of(const std::string& text) const {
    for (size_t i = 0; i < trees_.size(); ++i) {
      if (spell(trees_[i]) == text) return static_cast<uint32_t>(i + 1);
    }
    return 0;
  }

  std::map<uint32_t, int> calls;  // expand and is_empty, per handle
  std::vector<uint32_t> ops;
  std::string text;
  std::string failure;
  int emits = 0;
  bool fail_expand = false;
  uint32_t fail_expand_of = UINT32_MAX;  // a handle whose fetch fails
  bool fail_emit = false;
  // Hands every tree out with id 0, which names no tree of the compiler's.
  bool zero_ids = false;
  // Names texts in the trees but hands over no buffer for them.
  bool no_text = false;

 private:
  int32_t expand(uint32_t stream, const tg_tree** trees, size_t* count, const char** text) {
    ++calls[stream];
    if (fail_expand || stream == fail_expand_of) return 1;
    raw_.clear();
    raw_text_.clear();
    for (const TokenTree& tree : streams_.at(stream).entries) {
      trees_.push_back(tree);
      tg_tree raw{};
      raw.id = zero_ids ? 0 : static_cast<uint32_t>(trees_.size());
      if (tree.kind == TokenTree::Kind::Group) {
        raw.kind = TG_GROUP;
        raw.delimiter = static_cast<uint8_t>(tree.delimiter);
        raw.stream = next_handle_++;
        streams_.emplace(raw.stream, tree.stream);
      } else if (tree.kind == TokenTree::Kind::Punct) {
        raw.kind = TG_PUNCT;
        raw.ch = static_cast<uint32_t>(tree.ch);
        raw.spacing = tree.spacing == Spacing::Joint ? TG_JOINT : TG_ALONE;
      } else {
        raw.kind = tree.kind == TokenTree::Kind::Ident ? TG_IDENT : TG_LITERAL;
        raw.text = static_cast<uint32_t>(raw_text_.size());
        raw_text_ += spell(tree);
        raw.len = static_cast<uint32_t>(raw_text_.size()) - raw.text;
      }
      raw_.push_back(raw);
    }
    *trees = raw_.data();
    *count = raw_.size();
    *text = no_text ? nullptr : raw_text_.data();
    return 0;
  }

  static std::string spell(const TokenTree& tree) {
    if (tree.kind == TokenTree::Kind::Ident || tree.kind == TokenTree::Kind::Literal) {
      return str(tree.text);
    }
    if (tree.kind == TokenTree::Kind::Punct) return std::string(1, tree.ch);
    static const char* open[] = {"(", "{", "[", "«"};
    return open[static_cast<int>(tree.delimiter)];
  }

  std::string text_of(uint32_t id) const { return spell(trees_.at(id - 1)); }

  tg_host host_{};
  // The native streams that stand for the compiler's.
  Arena arena_;
  std::map<uint32_t, TokenStream> streams_;
  uint32_t next_handle_ = 0;
  std::vector<TokenTree> trees_;
  std::vector<tg_tree> raw_;
  std::string raw_text_;
};

constexpr uint32_t kSince = 3, kBeta = 1, kAttr = 8, kCfg = 9;

// The item as received needs no program: the Rust side has it in hand.
TEST(Bridge, SelectorAttributeReturnsItsItemByHandleUnread) {
  for (const char* args : {"1.34", "beta, const", "stable, inline"}) {
    FakeHost host;
    const uint32_t item = host.add("fn f() {}");
    const uint32_t macro = args[0] == '1' ? kSince : kAttr;
    const int32_t status = host.run(macro, host.add(args), item);
    EXPECT_EQ(host.calls[item], 0) << args;
    if (macro == kSince || args[0] == 'b') {
      EXPECT_EQ(status, TG_SAME_ITEM) << args;
      EXPECT_EQ(host.emits, 0) << args;
    } else {
      // Behind an attribute, the item is still one stream of the program.
      EXPECT_EQ(status, 0) << args;
      EXPECT_EQ(host.program(), "# [cfg_attr (all () , @inline)] <0>") << args;
    }
  }
}

TEST(Bridge, OutputPrograms) {
  struct {
    uint32_t macro;
    const char* args;
    const char* item;
    const char* program;
  } cases[] = {
      // A removed item: an empty program.
      {kBeta, "", "fn f() {}", ""},
      {kCfg, "any(beta, stable)", "", "true"},
      // Received trees go back by id; made ones are built on the other side.
      {kAttr, "stable, inline", "fn f() {}", "# [cfg_attr (all () , @inline)] <1>"},
      {kAttr, "stable, const", "pub fn f() {}", "@pub const~const @fn @f ^( ^{"},
      // Errors: `compile_error` and `!` at the first token, the rest at the last.
      {kSince, "stable", "fn f() {}",
       "compile_error~stable !~stable {\"expected rustc release number like 1.31, or "
       "nightly date like 2020-02-25\"~stable}~stable"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    const uint32_t args = host.add(c.args);
    const uint32_t item = host.add(c.item);
    ASSERT_EQ(host.run(c.macro, args, item), 0) << c.args;
    EXPECT_EQ(host.program(), c.program) << c.args;
  }
}

TEST(Bridge, FailuresBecomeAStatusWithAReason) {
  // A fetch that fails, and one that names texts but hands over no buffer
  // for them, which must not be read past the copy: the same failure.
  for (const bool no_text : {false, true}) {
    FakeHost host;
    host.fail_expand = !no_text;
    host.no_text = no_text;
    const uint32_t args = host.add("1.34");
    EXPECT_NE(host.run(kSince, args, host.add("fn f() {}")), 0) << no_text;
    EXPECT_EQ(host.failure, "the compiler could not hand over a token stream") << no_text;
    EXPECT_EQ(host.emits, 0) << no_text;
  }
  {
    FakeHost host;
    host.fail_emit = true;
    const uint32_t args = host.add("stable");
    EXPECT_NE(host.run(kCfg, args, host.add("")), 0);
    EXPECT_EQ(host.failure, "the compiler could not build the output");
  }
  {
    FakeHost host;
    EXPECT_NE(host.run(11, host.add(""), host.add("")), 0);
    EXPECT_EQ(host.failure, "no such macro");
  }
  EXPECT_NE(toolgate_expand(nullptr, 0, 0, 0), 0);
}

// Every failure, whenever in the call it happens, is the call's status and
// its one reason; nothing is emitted after it.
TEST(Bridge, FailuresMidCallEndTheCall) {
  struct {
    const char* what;
    uint32_t macro;
    const char* args;
    const char* item;
    bool fail_item;  // the item's fetch fails, the arguments' does not
    bool zero_ids;
    const char* failure;  // null: emitted
    const char* program;  // when emitted; null: the item as received
  } cases[] = {
      // `const` has to read the item: its fetch fails after the arguments' held.
      {"item of attr const", kAttr, "stable, const", "pub fn f() {}", true, false,
       "the compiler could not hand over a token stream", nullptr},
      // A selector attribute never reads its item, so that item cannot fail it.
      {"item of since", kSince, "1.34", "fn f() {}", true, false, nullptr, nullptr},
      // A literal of the item that the compiler gave no id to cannot go back
      // as the compiler's, and the library makes none but strings.
      {"literal with no id", kAttr, "stable, const", "extern \"C\" fn f() {}", false, true,
       "a literal the compiler never saw", nullptr},
      // Idents and groups with no id are rebuilt, so the output can be
      // emitted; the groups' contents still go back by handle.
      {"ident with no id", kAttr, "stable, const", "fn f() {}", false, true, nullptr,
       "const fn f (<2>) {<3>}"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    const uint32_t args = host.add(c.args);
    const uint32_t item = host.add(c.item);
    host.zero_ids = c.zero_ids;
    if (c.fail_item) host.fail_expand_of = item;
    const int32_t status = host.run(c.macro, args, item);
    if (c.failure) {
      EXPECT_EQ(status, 1) << c.what;
      EXPECT_EQ(host.failure, c.failure) << c.what;
      EXPECT_EQ(host.emits, 0) << c.what;
    } else if (!c.program) {
      EXPECT_EQ(status, TG_SAME_ITEM) << c.what;
      EXPECT_EQ(host.failure, "") << c.what;
      EXPECT_EQ(host.emits, 0) << c.what;
    } else {
      EXPECT_EQ(status, 0) << c.what;
      EXPECT_EQ(host.failure, "") << c.what;
      EXPECT_EQ(host.emits, 1) << c.what;
      EXPECT_EQ(host.program(), c.program) << c.what;
    }
  }
}

// The fault hook of test builds: `alloc` makes the call's arena fail from
// its first allocation, `host` fails every fetch, as a compiler might.
TEST(Bridge, ForcedFaultsEndAsTheirReason) {
  struct {
    const char* fault;
    uint32_t macro;
    const char* args;
    const char* failure;
  } cases[] = {
      {"alloc", kSince, "1.34", "out of memory"},
      {"alloc", kCfg, "stable", "out of memory"},
      {"alloc", kAttr, "stable, inline", "out of memory"},
      {"host", kSince, "1.34", "the compiler could not hand over a token stream"},
      {"host", kCfg, "stable", "the compiler could not hand over a token stream"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    const uint32_t args = host.add(c.args);
    const uint32_t item = host.add("fn f() {}");
    set_env("TOOLGATE_FAULT", c.fault);
    const int32_t status = host.run(c.macro, args, item);
    set_env("TOOLGATE_FAULT", nullptr);
    EXPECT_EQ(status, 1) << c.fault << " " << c.args;
    EXPECT_EQ(host.failure, c.failure) << c.fault << " " << c.args;
    EXPECT_EQ(host.emits, 0) << c.fault << " " << c.args;
  }
  // Unset, the hook changes nothing.
  FakeHost host;
  const uint32_t args = host.add("1.34");
  EXPECT_EQ(host.run(kSince, args, host.add("fn f() {}")), TG_SAME_ITEM);
  EXPECT_EQ(host.failure, "");
}

TEST(Bridge, RegistrationTableIsExported) {
  ASSERT_EQ(toolgate_macro_count(), 11u);
  uint8_t kind = 0;
  const char* name = nullptr;
  ASSERT_EQ(toolgate_macro(9, &kind, &name), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_STREQ(name, "cfg");
  ASSERT_EQ(toolgate_macro(10, &kind, &name), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_STREQ(name, "select");
  EXPECT_NE(toolgate_macro(11, &kind, &name), 0);
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
