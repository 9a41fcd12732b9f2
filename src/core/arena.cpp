#include "arena.h"

#include <stdint.h>  // uintptr_t, in checks
#include <stdlib.h>  // malloc, free
#include <string.h>  // memcpy, memcmp, memchr, strlen; memset in test builds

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
  // Rounded here rather than by round_up: a call at -O0, on every allocation.
  size = size == 0 ? kAlign : (size + kAlign - 1) & ~(kAlign - 1);
  if (size <= static_cast<size_t>(end_ - next_)) {
    void* p = next_;
    next_ += size;
    TOOLGATE_ASSERT(reinterpret_cast<uintptr_t>(p) % kAlign == 0 && !failed());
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
  // malloc aligns for any standard type, which is 16 bytes only where a
  // standard type needs it: checked, since the arena promises 16.
  TOOLGATE_ASSERT(reinterpret_cast<uintptr_t>(base) % kAlign == 0 && next_ <= end_ && !failed());
  return base;
}

Str Arena::copy(Str text) {
  char* out = static_cast<char*>(alloc(text.len));
  if (!out) return Str();
  if (text.len) memcpy(out, text.ptr, text.len);
  return Str(out, text.len);
}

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

void* grow_buffer(Arena& arena, void** data, uint32_t len, uint32_t count, size_t elem) {
  if (count > UINT32_MAX - len) {
    arena.fail("out of memory");
    return nullptr;
  }
  const uint32_t used = len + count;
  if (*data) {
    // The header before the elements, found without a call: this runs for
    // every push.
    BufferHeader* header = static_cast<BufferHeader*>(*data) - 1;
    // A copy that cut the buffer below this Vec's length broke the rule of
    // truncate_buffer; and no Vec holds more than its buffer.
    TOOLGATE_ASSERT(len <= header->used && header->used <= header->cap);
    // This Vec appended last (no copy of it appended since): append in place.
    if (header->used == len && used <= header->cap) {
      header->used = used;
      return static_cast<char*>(*data) + size_t{len} * elem;
    }
  }
  uint32_t cap = len < 2 ? 4 : len * 2;
  if (cap < used) cap = used;
  if (cap <= len || cap > SIZE_MAX / 2 / elem) {
    arena.fail("out of memory");
    return nullptr;
  }
  void* block = arena.alloc(sizeof(BufferHeader) + cap * elem);
  if (!block) return nullptr;
  BufferHeader* header = static_cast<BufferHeader*>(block);
  header->used = used;
  header->cap = cap;
  void* fresh = header + 1;
  if (len) memcpy(fresh, *data, len * elem);
  *data = fresh;
  return static_cast<char*>(fresh) + len * elem;
}

void truncate_buffer(void* data, uint32_t* len, uint32_t to, size_t elem) {
  if (!data || to >= *len) return;
  BufferHeader* header = static_cast<BufferHeader*>(data) - 1;
  TOOLGATE_ASSERT(*len <= header->used && header->used <= header->cap);
  if (header->used == *len) {
    header->used = to;
#ifdef TOOLGATE_ASSERTIONS
    // The room given back is scribbled over, so that a copy that still reads
    // past `to` reads garbage in the tests rather than, one day, the next
    // append's elements.
    memset(static_cast<char*>(data) + size_t{to} * elem, 0xA5, size_t{*len - to} * elem);
#endif
  }
  (void)elem;
  *len = to;
}

}  // namespace toolgate
