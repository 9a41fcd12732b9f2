// The call's arena and the containers in it: every token of a call lives
// there, so a fault here is a fault everywhere.
#include <cstddef>  // max_align_t
#include <cstdint>  // uintptr_t, SIZE_MAX
#include <cstring>  // memset
#include <string>
#include <vector>

#include "arena.h"
#include "common.h"

namespace toolgate {
namespace testkit {
namespace {

bool aligned(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

// Allocations of every size, through the inline buffer and many chunks,
// including ones far larger than any chunk: each aligned, each its own.
TEST(Arena, AllocationsAreAlignedAndApart) {
  Arena arena;
  struct Block {
    unsigned char* p;
    size_t size;
  };
  std::vector<Block> blocks;
  std::vector<size_t> sizes;
  for (size_t size = 0; size < 300; ++size) sizes.push_back(size);
  for (size_t size : {size_t{4096}, size_t{4097}, size_t{16 * 1024}, size_t{100 * 1000},
                      size_t{1} << 20, size_t{3}, size_t{5} << 20, size_t{1}}) {
    sizes.push_back(size);
  }
  for (size_t i = 0; i < 2000; ++i) sizes.push_back(i % 37 + 1);
  for (size_t size : sizes) {
    auto* p = static_cast<unsigned char*>(arena.alloc(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(aligned(p)) << size;
    // Every byte writable (ASan checks the bounds), with a mark of its own.
    std::memset(p, static_cast<int>(blocks.size() % 251), size);
    blocks.push_back(Block{p, size});
  }
  EXPECT_FALSE(arena.failed());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    for (size_t k = 0; k < b.size; ++k) {
      if (b.p[k] != i % 251) {
        ADD_FAILURE() << "block " << i << " of " << b.size << " bytes overwritten at " << k;
        return;
      }
    }
  }
  // Two allocations, even empty ones, never share an address.
  EXPECT_NE(arena.alloc(0), arena.alloc(0));
}

TEST(Arena, FailureIsRecordedOnceAndStops) {
  {
    Arena arena;
    arena.fail_from(3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(arena.alloc(8), nullptr) << i;
    EXPECT_FALSE(arena.failed());
    EXPECT_EQ(arena.alloc(8), nullptr);
    ASSERT_TRUE(arena.failed());
    EXPECT_STREQ(arena.why(), "out of memory");
    arena.fail("a later reason");
    EXPECT_STREQ(arena.why(), "out of memory");
    EXPECT_EQ(arena.alloc(1), nullptr);
    EXPECT_TRUE(arena.copy("text").empty());
    EXPECT_TRUE(arena.concat("a", "b").empty());
  }
  {
    // A size that would wrap when rounded up is a failure, not 0 bytes.
    Arena arena;
    EXPECT_EQ(arena.alloc(SIZE_MAX), nullptr);
    EXPECT_STREQ(arena.why(), "out of memory");
  }
  {
    // A failure of the compiler's side stops allocation just the same.
    Arena arena;
    arena.fail("the compiler could not inspect a token stream");
    EXPECT_EQ(arena.alloc(8), nullptr);
    EXPECT_STREQ(arena.why(), "the compiler could not inspect a token stream");
  }
  {
    Arena arena;
    arena.fail_from(0);
    EXPECT_EQ(arena.alloc(1), nullptr);
    EXPECT_STREQ(arena.why(), "out of memory");
  }
  {
    // More than the machine has: a failure, never a wrapped size.
    Arena arena;
    EXPECT_EQ(arena.alloc(SIZE_MAX / 2 + 1), nullptr);
    EXPECT_STREQ(arena.why(), "out of memory");
  }
}

TEST(Arena, CopiesOwnTheirText) {
  Arena arena;
  std::string text = "since(1.34)";
  const Str copy = arena.copy(Str(text.data(), text.size()));
  text.assign(text.size(), 'x');
  EXPECT_EQ(str(copy), "since(1.34)");
  EXPECT_NE(copy.ptr, text.data());

  const Str joined = arena.concat("expected `", Str("(x", 1), "` after `", "since`");
  EXPECT_EQ(str(joined), "expected `(` after `since`");
  EXPECT_EQ(str(arena.concat("", "", "", "")), "");
  EXPECT_EQ(str(arena.concat("a", Str(), "c")), "ac");
  // Text with a NUL inside is copied whole.
  EXPECT_EQ(str(arena.copy(Str("a\0b", 3))), std::string("a\0b", 3));
  EXPECT_FALSE(arena.failed());
}

TEST(Str, ComparesByLengthAndBytes) {
  struct {
    Str a;
    Str b;
    bool equal;
  } cases[] = {
      {Str(), Str(), true},
      {Str(), "", true},
      {Str("x", 0), Str("y", 0), true},  // empty, whatever they point at
      {"a", "", false},
      {"ab", "a", false},
      {"a", "ab", false},
      {"stable", "stable", true},
      {"stable", "Stable", false},
      {Str("stable!", 6), "stable", true},
      {Str("a\0b", 3), Str("a\0c", 3), false},  // past a NUL
      {Str("a\0b", 3), Str("a\0b", 3), true},
      {Str("a\0b", 3), "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << str(c.a) << " vs " << str(c.b);
    EXPECT_EQ(c.b == c.a, c.equal) << str(c.b) << " vs " << str(c.a);
    EXPECT_EQ(c.a != c.b, !c.equal) << str(c.a) << " vs " << str(c.b);
  }
  EXPECT_TRUE(Str("1.34").contains('.'));
  EXPECT_FALSE(Str("2019").contains('.'));
  EXPECT_FALSE(Str("1.34", 1).contains('.'));  // only within its length
  EXPECT_FALSE(Str().contains('\0'));
  EXPECT_TRUE(Str("a\0b", 3).contains('b'));
  EXPECT_EQ(Str("terminated").len, 10u);
}

std::string elements(const Vec<int>& v) {
  std::string out;
  for (int x : v) out += std::to_string(x) + " ";
  return out;
}

// A copy shares what was there, and nothing appended after.
TEST(Vec, CopiesNeverSeeEachOthersAppends) {
  Arena arena;
  for (int len : {0, 1, 3, 4, 5, 8, 100}) {
    Vec<int> a{};
    for (int i = 0; i < len; ++i) ASSERT_TRUE(a.push(arena, i));
    const std::string prefix = elements(a);

    Vec<int> b = a;
    Vec<int> c{};
    c = a;
    ASSERT_TRUE(a.push(arena, 1000));
    ASSERT_TRUE(b.push(arena, 2000));
    ASSERT_TRUE(c.push(arena, 3000));
    ASSERT_TRUE(b.push(arena, 2001));
    ASSERT_TRUE(a.push(arena, 1001));
    Vec<int> d = b;  // a copy of a copy
    ASSERT_TRUE(d.push(arena, 4000));
    ASSERT_TRUE(b.push(arena, 2002));
    EXPECT_EQ(elements(a), prefix + "1000 1001 ") << len;
    EXPECT_EQ(elements(b), prefix + "2000 2001 2002 ") << len;
    EXPECT_EQ(elements(c), prefix + "3000 ") << len;
    EXPECT_EQ(elements(d), prefix + "2000 2001 4000 ") << len;
  }
}

// A Vec is a plain value: moving it copies it, and the two stay apart.
TEST(Vec, MovesAndFailures) {
  Arena arena;
  const Vec<int> none{};
  EXPECT_EQ(none.len, 0u);
  EXPECT_EQ(elements(none), "");
  Vec<int> a{};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.push(arena, i));
  Vec<int> b = static_cast<Vec<int>&&>(a);
  EXPECT_EQ(elements(a), "0 1 2 3 4 ");
  EXPECT_EQ(elements(b), "0 1 2 3 4 ");
  ASSERT_TRUE(a.push(arena, 9));
  ASSERT_TRUE(b.push(arena, 8));
  EXPECT_EQ(elements(a), "0 1 2 3 4 9 ");
  EXPECT_EQ(elements(b), "0 1 2 3 4 8 ");

  // Once the arena fails, a push that needs room appends nothing.
  Arena failing;
  Vec<int> v{};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(v.push(failing, i));
  failing.fail_from(0);
  EXPECT_FALSE(v.push(failing, 4));
  EXPECT_EQ(elements(v), "0 1 2 3 ");
  EXPECT_TRUE(failing.failed());
}

// Many elements at once: in one buffer, in place while it has room, apart
// from the copies as a push is, and nothing at all once the count or the
// arena fails.
TEST(Vec, AppendsManyAtOnce) {
  Arena arena;
  Vec<int> a{};
  int* slots = static_cast<int*>(a.append(arena, 2));
  ASSERT_NE(slots, nullptr);
  for (int i = 0; i < 2; ++i) slots[i] = i;
  ASSERT_TRUE(a.push(arena, 2));
  const int* const buffer = a.data;
  EXPECT_EQ(elements(a), "0 1 2 ");

  // Past the room: one new buffer that holds the old and the new.
  Vec<int> b = a;
  slots = static_cast<int*>(b.append(arena, 50));
  ASSERT_NE(slots, nullptr);
  for (int i = 0; i < 50; ++i) slots[i] = 100 + i;
  EXPECT_NE(b.data, buffer);
  EXPECT_EQ(b.len, 53u);
  EXPECT_EQ(b.data[2], 2);
  EXPECT_EQ(b.data[52], 149);
  // The original appends in its own buffer still, as if b never had.
  ASSERT_TRUE(a.push(arena, 3));
  EXPECT_EQ(a.data, buffer);
  EXPECT_EQ(elements(a), "0 1 2 3 ");

  // A count that no length can hold; then, the arena failed, one that
  // needs room.
  EXPECT_EQ(b.append(arena, UINT32_MAX - 52), nullptr);
  EXPECT_EQ(b.len, 53u);
  EXPECT_STREQ(arena.why(), "out of memory");
  EXPECT_EQ(a.append(arena, 10), nullptr);
  EXPECT_EQ(elements(a), "0 1 2 3 ");
}

// Truncating a Vec that no copy reads past the cut gives the room back to
// the next append, in place.
TEST(Vec, TruncatedAppendsInPlace) {
  Arena arena;
  Vec<int> a{};
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(a.push(arena, i));
  const int* const buffer = a.data;
  truncate_buffer(a.data, &a.len, 2, sizeof(int));
  EXPECT_EQ(elements(a), "0 1 ");
  ASSERT_TRUE(a.push(arena, 7));
  EXPECT_EQ(a.data, buffer);
  EXPECT_EQ(elements(a), "0 1 7 ");
  truncate_buffer(a.data, &a.len, 5, sizeof(int));  // longer than it is: no change
  EXPECT_EQ(elements(a), "0 1 7 ");

  // Copies taken after it keep apart as any copies do.
  Vec<int> b = a;
  ASSERT_TRUE(b.push(arena, 8));
  ASSERT_TRUE(a.push(arena, 9));
  EXPECT_EQ(elements(a), "0 1 7 9 ");
  EXPECT_EQ(elements(b), "0 1 7 8 ");

  Vec<int> empty{};
  truncate_buffer(empty.data, &empty.len, 0, sizeof(int));
  EXPECT_EQ(empty.len, 0u);
  EXPECT_FALSE(arena.failed());
}

// A stream copied and extended leaves the original as it was, as the
// library's values must when one input is read by several steps.
// The library's checks of its own rules are on in this build: a break of
// one stops the process, and room that a truncation gives back is garbage
// to a copy that still reads it.
TEST(Invariants, AreCheckedInTheTests) {
  const Str text("ab");
  EXPECT_DEATH((void)text[2], "toolgate invariant failed: i < len");

  Arena arena;
  Vec<uint32_t> a{};
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(a.push(arena, i));
  const Vec<uint32_t> stale = a;
  truncate_buffer(a.data, &a.len, 1, sizeof(uint32_t));
  EXPECT_EQ(stale.data[3], 0xA5A5A5A5u);
  EXPECT_EQ(stale.data[0], 0u);
  // The copy breaks the rule again when it appends: it reads past the cut.
  Vec<uint32_t> late = stale;
  EXPECT_DEATH(late.push(arena, 9), "toolgate invariant failed: len <= header->used");
}

TEST(Vec, StreamsCopiedAndExtendedStayApart) {
  Arena arena;
  Source src("a b");
  proc_macro::TokenStream one = src.stream();
  proc_macro::TokenStream two = one;
  one.extend(arena, proc_macro::TokenTree::ident("one"));
  two.extend(arena, proc_macro::TokenTree::ident("two"));
  two.extend(arena, one);
  EXPECT_EQ(print(src.stream()), "a b");
  EXPECT_EQ(print(one), "a b one");
  EXPECT_EQ(print(two), "a b two a b one");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
