// Memory for one macro call, and the few plain containers that live in it.
//
// Every token, stream, string and selector of a call is carved from that
// call's arena and released with it at once: nothing here has a destructor
// and nothing is freed one by one. A failure (memory exhausted, or the
// compiler's side unable to answer) is recorded once, in the arena; from then
// on allocations give nothing and streams read as ended, and the entry point
// that owns the arena reports the failure in place of its output. So no
// caller between the two has to carry an allocation failure of its own.
#ifndef TOOLGATE_ARENA_H_
#define TOOLGATE_ARENA_H_

#include <stddef.h>  // size_t
#include <stdint.h>  // uint32_t

#include "invariant.h"

namespace toolgate {

namespace proc_macro {
class TokenStream;
}  // namespace proc_macro

// Placement construction without <new>: a tag of our own, so that no other
// placement `operator new` can collide with this one.
struct NewTag {};

}  // namespace toolgate

inline void* operator new(size_t, toolgate::NewTag, void* where) { return where; }
inline void operator delete(void*, toolgate::NewTag, void*) {}

namespace toolgate {

// Text that someone else owns (the arena, the compiler's side, a string
// literal): a pointer and a length, not terminated.
struct Str {
  const char* ptr = "";
  size_t len = 0;

  // Written out, here and in the other plain values that hold a member
  // initialiser: value-initialising a type whose defaulted constructor is
  // not trivial zeroes the whole of it and then calls that constructor, twice
  // the work of every `Str()` in an unoptimised build.
  constexpr Str() {}
  constexpr Str(const char* p, size_t n) : ptr(p), len(n) {}
  // A string literal or other terminated text.
  Str(const char* text);  // NOLINT(google-explicit-constructor)

  bool empty() const { return len == 0; }
  char operator[](size_t i) const {
    TOOLGATE_ASSERT(i < len);
    return ptr[i];
  }
  bool contains(char c) const;
};

bool operator==(Str a, Str b);
inline bool operator!=(Str a, Str b) { return !(a == b); }

// A literal's text and its length, known when compiled: for the constants
// that a macro call compares against, where `Str(const char*)` would run
// strlen at every use.
constexpr Str operator""_s(const char* text, size_t len) { return Str(text, len); }

class Arena {
 public:
  Arena();
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `size` bytes aligned for any plain value, or null once the arena failed.
  void* alloc(size_t size);

  // Records why the call cannot go on; the first reason is the one kept.
  void fail(const char* why);
  bool failed() const { return why_ != nullptr; }
  const char* why() const { return why_; }

  // Test builds: the allocation numbered `n` (from 0) and all after it fail.
  void fail_from(size_t n) { fail_from_ = n; }
  // Allocations asked for until the arena failed, the failing one included:
  // so that a test can pick one of them to fail.
  size_t allocations() const { return count_; }

  // Copies of text into the arena; empty once the arena failed.
  Str copy(Str text);
  Str concat(Str a, Str b, Str c = Str(), Str d = Str());

 private:
  struct Chunk;
  void* grow(size_t size);
  // Its iterator asks at every tree whether the arena failed, where at -O0
  // `failed()` would be a call each time.
  friend class proc_macro::TokenStream;

  char* next_;
  char* end_;
  Chunk* chunks_ = nullptr;  // malloc'd, newest first
  const char* why_ = nullptr;
  size_t count_ = 0;
  size_t fail_from_ = SIZE_MAX;
  // Most calls need no more than this, and so no malloc at all: an
  // `attr(…, const)` on a small fn takes more than 2 KiB, and with its
  // malloc and free paid 2.5 % more per call.
  alignas(16) char first_[4096];
};

// Before the elements of every Vec buffer: how many are in use, by whichever
// Vec appended last, and how many fit.
struct BufferHeader {
  uint32_t used;
  uint32_t cap;
  uint64_t pad;  // keeps the elements aligned as the arena aligns
};

// The untyped append of `Vec`, kept out of the template so that each element
// type adds only one inline line: room for `count` more elements of size
// `elem` after the `len` of `*data`, or null when the arena cannot give it.
// Room the buffer already has is given even after the arena failed
// elsewhere: the call ends failed all the same.
void* grow_buffer(Arena& arena, void** data, uint32_t len, uint32_t count, size_t elem);

// Shortens a Vec of `elem`-byte elements to `to` elements, of a Vec of which
// no copy still reads past `to`: the next append reuses the room.
void truncate_buffer(void* data, uint32_t* len, uint32_t to, size_t elem);

// A growable array in an arena, for plain values; itself a plain value.
// Copies share the elements read so far but never each other's appends: the
// buffer records how far it is used, and a copy that finds it used past its
// own length moves to a buffer of its own before it appends.
template <class T>
struct Vec {
  T* data = nullptr;
  uint32_t len = 0;

  // False, and nothing appended, when the arena cannot give room.
  bool push(Arena& arena, const T& value) {
    void* slot = grow_buffer(arena, reinterpret_cast<void**>(&data), len, 1, sizeof(T));
    if (!slot) return false;
    new (NewTag(), slot) T(value);
    ++len;
    return true;
  }
  // `count` elements more at once, for the caller to construct in place: one
  // allocation at most, where as many pushes would grow the buffer each time
  // it is full. Null, and nothing appended, when the arena cannot give room.
  void* append(Arena& arena, uint32_t count) {
    void* slots = grow_buffer(arena, reinterpret_cast<void**>(&data), len, count, sizeof(T));
    if (slots) len += count;
    return slots;
  }

  // Room for `count` more elements, so that the appends within it allocate
  // nothing.
  void reserve(Arena& arena, uint32_t count) {
    if (append(arena, count)) truncate_buffer(data, &len, len - count, sizeof(T));
  }

  const T* begin() const { return data; }
  const T* end() const { return data + len; }
};

// A value or nothing, for plain values: `has` says which.
template <class T>
struct Option {
  bool has;
  T value;
};

template <class T>
Option<T> some(const T& value) {
  return Option<T>{true, value};
}

}  // namespace toolgate

#endif  // TOOLGATE_ARENA_H_
