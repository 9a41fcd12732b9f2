#include "arena.h"

#include <stdlib.h>  // malloc, free
#include <string.h>  // memcpy, memcmp, memchr, strlen

namespace toolgate {

Str::Str(const char* text) : ptr(text), len(strlen(text)) {}

bool Str::contains(char c) const { return len != 0 && memchr(ptr, c, len) != nullptr; }

bool operator==(Str a, Str b) {
  return a.len == b.len && (a.len == 0 || memcmp(a.ptr, b.ptr, a.len) == 0);
}

namespace {

constexpr size_t kAlign = 16;
// Doubling chunks: a call over a large item allocates a few times, not often.
constexpr size_t kMinChunk = 16 * 1024;

size_t round_up(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

struct Arena::Chunk {
  Chunk* next;
  size_t size;
};

Arena::Arena() : next_(first_), end_(first_ + sizeof first_) {}

Arena::~Arena() {
  while (chunks_) {
    Chunk* next = chunks_->next;
    free(chunks_);
    chunks_ = next;
  }
}

void Arena::fail(const char* why) {
  if (!why_) why_ = why;
}

void* Arena::alloc(size_t size) {
  if (why_) return nullptr;
  // A size near SIZE_MAX would round up to nothing.
  if (count_++ >= fail_from_ || size > SIZE_MAX / 2) {
    fail("out of memory");
    return nullptr;
  }
  size = round_up(size == 0 ? 1 : size);
  if (size <= static_cast<size_t>(end_ - next_)) {
    void* p = next_;
    next_ += size;
    return p;
  }
  return grow(size);
}

void* Arena::grow(size_t size) {
  const size_t header = round_up(sizeof(Chunk));
  size_t want = chunks_ ? chunks_->size * 2 : kMinChunk;
  if (want < size + header) want = size + header;
  if (size > SIZE_MAX / 2 || want < size) {
    fail("out of memory");
    return nullptr;
  }
  Chunk* chunk = static_cast<Chunk*>(malloc(want));
  if (!chunk) {
    fail("out of memory");
    return nullptr;
  }
  chunk->next = chunks_;
  chunk->size = want;
  chunks_ = chunk;
  char* base = reinterpret_cast<char*>(chunk) + header;
  next_ = base + size;
  end_ = reinterpret_cast<char*>(chunk) + want;
  return base;
}

Str Arena::copy(Str text) { return concat(text, Str()); }

Str Arena::concat(Str a, Str b, Str c, Str d) {
  const size_t len = a.len + b.len + c.len + d.len;
  char* out = static_cast<char*>(alloc(len));
  if (!out) return Str();
  char* at = out;
  const Str parts[4] = {a, b, c, d};
  for (const Str& part : parts) {
    if (part.len) memcpy(at, part.ptr, part.len);
    at += part.len;
  }
  return Str(out, len);
}

bool grow_buffer(Arena& arena, void** data, uint32_t* cap, uint32_t len, size_t elem) {
  const uint32_t want = *cap < 2 ? 4 : *cap * 2;
  if (want <= *cap) {
    arena.fail("out of memory");
    return false;
  }
  void* fresh = arena.alloc(static_cast<size_t>(want) * elem);
  if (!fresh) return false;
  if (len) memcpy(fresh, *data, static_cast<size_t>(len) * elem);
  *data = fresh;
  *cap = want;
  return true;
}

}  // namespace toolgate
