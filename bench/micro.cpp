// Microbenchmarks of the library on native tokens: selector parsing and
// evaluation, the entry points, `const` insertion, and one whole call through
// the C ABI against a stand-in for the Rust side, with the number of
// crossings of that ABI reported beside the time.
//
// Built by bench/run.py against src/core/*.cpp for stable 1.78.0; see
// RESULTS.md. Every call gets a fresh arena, as every macro call does, so the
// times include what a call pays for its memory.
#include <benchmark/benchmark.h>

#include <cstddef>  // size_t
#include <cstdint>  // uint32_t
#include <string>
#include <vector>

#include "arena.h"
#include "bridge.h"
#include "constfn.h"
#include "expr.h"
#include "fake_server.h"
#include "iter.h"
#include "lib.h"
#include "proc_macro.h"
#include "reader.h"
#include "version.h"

namespace {

using toolgate::Arena;
using toolgate::Expr;
using toolgate::IterImpl;
using toolgate::TOOLGATE;
using toolgate::native::FakeServer;
using toolgate::native::read;
using toolgate::proc_macro::Span;
using toolgate::proc_macro::TokenStream;

// Selectors as users write them, simplest first.
const char* const kSelectors[] = {
    "stable",
    "since(1.34)",
    "since(2026-05-01)",
    "all(since(1.60), not(nightly))",
    "any(stable(1.63.0), nightly(2026-05-20), beta, before(1.40))",
};

void BM_ParseEval(benchmark::State& state) {
  Arena input;
  const TokenStream selector = read(input, kSelectors[state.range(0)]);
  state.SetLabel(kSelectors[state.range(0)]);
  for (auto _ : state) {
    Arena arena;
    IterImpl iter(arena, selector);
    toolgate::Result<Expr> expr = toolgate::expr::parse(iter);
    bool holds = expr.ok && expr.value.eval(TOOLGATE);
    benchmark::DoNotOptimize(holds);
  }
}
BENCHMARK(BM_ParseEval)->DenseRange(0, 4);

// Evaluation alone, of a selector parsed once.
void BM_Eval(benchmark::State& state) {
  Arena arena;
  IterImpl iter(arena, read(arena, kSelectors[state.range(0)]));
  toolgate::Result<Expr> expr = toolgate::expr::parse(iter);
  if (!expr.ok) {
    state.SkipWithError("selector did not parse");
    return;
  }
  state.SetLabel(kSelectors[state.range(0)]);
  for (auto _ : state) {
    bool holds = expr.value.eval(TOOLGATE);
    benchmark::DoNotOptimize(holds);
  }
}
BENCHMARK(BM_Eval)->DenseRange(0, 4);

// `#[since(1.34)]` on an item of `range(0)` tokens that lives behind a
// server, as it does behind rustc: the item must never be fetched, so the
// time must not depend on its size.
void BM_SinceForeignItem(benchmark::State& state) {
  std::string text = "pub const BIG: [u32; N] = [";
  for (int64_t i = 0; i < state.range(0) / 2; ++i) text += "0,";
  text += "];";
  Arena input;
  FakeServer server;
  const TokenStream item = server.add(input, 1, read(input, text));
  const TokenStream args = read(input, "1.34");
  for (auto _ : state) {
    Arena arena;
    TokenStream out = toolgate::lib::since(arena, args, item);
    benchmark::DoNotOptimize(out);
  }
  state.counters["item_fetches"] = server.expands(1);
}
BENCHMARK(BM_SinceForeignItem)->Arg(10)->Arg(100000);

// `attr(since(1.34), const)` on typical function items, native tokens.
const char* const kFunctions[] = {
    "fn f_1() {}",
    "pub unsafe extern \"C\" fn first(bytes: *const u8) -> u8 { *bytes }",
    "#[inline] #[must_use] pub(crate) async unsafe fn g<T: Copy>(x: T) -> T where T: Send { x }",
};

void BM_InsertConst(benchmark::State& state) {
  Arena input;
  const TokenStream item = read(input, kFunctions[state.range(0)]);
  state.SetLabel(kFunctions[state.range(0)]);
  for (auto _ : state) {
    Arena arena;
    toolgate::Result<TokenStream> out = toolgate::insert_const(arena, item, Span(1000));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InsertConst)->DenseRange(0, 2);

void BM_AttrConst(benchmark::State& state) {
  Arena input;
  const TokenStream args = read(input, "since(1.34), const");
  const TokenStream item = read(input, kFunctions[state.range(0)]);
  state.SetLabel(kFunctions[state.range(0)]);
  for (auto _ : state) {
    Arena arena;
    TokenStream out = toolgate::lib::attr(arena, args, item);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AttrConst)->DenseRange(0, 2);

// A stand-in for the Rust side of the bridge: it serves fixed streams of raw
// trees and counts every call the library makes into it. Stream 0 is the
// arguments, 1 the item `fn f_1() {}`, 2 and 3 its two groups.
struct FakeHost {
  std::vector<std::vector<tg_tree>> streams;
  std::string text;
  size_t expands = 0;
  size_t is_empties = 0;
  size_t emits = 0;
  size_t emitted_ops = 0;

  uint32_t add_text(const std::string& s) {
    const uint32_t at = static_cast<uint32_t>(text.size());
    text += s;
    return at;
  }
  tg_tree word(uint32_t id, uint8_t kind, const std::string& s) {
    tg_tree t{};
    t.id = id;
    t.kind = kind;
    t.text = add_text(s);
    t.len = static_cast<uint32_t>(s.size());
    return t;
  }
  tg_tree punct(uint32_t id, char ch, uint8_t spacing) {
    tg_tree t{};
    t.id = id;
    t.kind = TG_PUNCT;
    t.ch = static_cast<uint32_t>(ch);
    t.spacing = spacing;
    return t;
  }
  tg_tree group(uint32_t id, uint8_t delimiter, uint32_t stream) {
    tg_tree t{};
    t.id = id;
    t.kind = TG_GROUP;
    t.delimiter = delimiter;
    t.stream = stream;
    return t;
  }

  tg_host host() {
    tg_host h{};
    h.ctx = this;
    h.expand = [](void* ctx, uint32_t stream, const tg_tree** trees, size_t* count,
                  const char** text) -> int32_t {
      FakeHost& self = *static_cast<FakeHost*>(ctx);
      ++self.expands;
      if (stream >= self.streams.size()) return 1;
      *trees = self.streams[stream].data();
      *count = self.streams[stream].size();
      *text = self.text.data();
      return 0;
    };
    h.is_empty = [](void* ctx, uint32_t stream, uint8_t* empty) -> int32_t {
      FakeHost& self = *static_cast<FakeHost*>(ctx);
      ++self.is_empties;
      if (stream >= self.streams.size()) return 1;
      *empty = self.streams[stream].empty();
      return 0;
    };
    h.emit = [](void* ctx, const uint32_t*, size_t count, const char*, size_t) -> int32_t {
      FakeHost& self = *static_cast<FakeHost*>(ctx);
      ++self.emits;
      self.emitted_ops += count;
      return 0;
    };
    h.fail = [](void*, const char*, size_t) {};
    return h;
  }
};

// Macro numbers of the registration table (src/core/lib.cpp).
constexpr uint32_t kSince = 3;
constexpr uint32_t kAttr = 8;

// The item `fn f_1() {}` as streams 1 to 3, ids 101 to 104.
void add_item(FakeHost& fake) {
  fake.streams.resize(4);
  fake.streams[1] = {fake.word(101, TG_IDENT, "fn"), fake.word(102, TG_IDENT, "f_1"),
                     fake.group(103, TG_PARENTHESIS, 2), fake.group(104, TG_BRACE, 3)};
}

void report(benchmark::State& state, const FakeHost& fake) {
  const double calls = static_cast<double>(state.iterations());
  state.counters["expand/call"] = static_cast<double>(fake.expands) / calls;
  state.counters["is_empty/call"] = static_cast<double>(fake.is_empties) / calls;
  state.counters["emit/call"] = static_cast<double>(fake.emits) / calls;
  state.counters["ops/call"] = static_cast<double>(fake.emitted_ops) / calls;
}

// `#[since(1.34)] fn f_1() {}` through toolgate_expand: the C++ half of one
// real call, from the raw trees the Rust side hands over to the ops it gets.
void BM_BridgeSince(benchmark::State& state) {
  FakeHost fake;
  add_item(fake);
  fake.streams[0] = {fake.word(1, TG_LITERAL, "1.34")};
  const tg_host host = fake.host();
  for (auto _ : state) {
    int32_t status = toolgate_expand(&host, kSince, 0, 1);
    benchmark::DoNotOptimize(status);
  }
  report(state, fake);
}
BENCHMARK(BM_BridgeSince);

// `#[attr(since(1.34), const)] fn f_1() {}` through toolgate_expand.
void BM_BridgeAttrConst(benchmark::State& state) {
  FakeHost fake;
  add_item(fake);
  fake.streams.resize(5);
  fake.streams[0] = {fake.word(1, TG_IDENT, "since"), fake.group(2, TG_PARENTHESIS, 4),
                     fake.punct(3, ',', TG_ALONE), fake.word(4, TG_IDENT, "const")};
  fake.streams[4] = {fake.word(5, TG_LITERAL, "1.34")};
  const tg_host host = fake.host();
  for (auto _ : state) {
    int32_t status = toolgate_expand(&host, kAttr, 0, 1);
    benchmark::DoNotOptimize(status);
  }
  report(state, fake);
}
BENCHMARK(BM_BridgeAttrConst);

}  // namespace

BENCHMARK_MAIN();
