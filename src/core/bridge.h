/* The C ABI between the Rust side (registration, the compiler's values) and
 * the C++ library. One call of `toolgate_expand` is one macro call: the
 * handles it passes and receives mean nothing after it returns. The records
 * are declared again in bridge/src/lib.rs; both sides assert their layout. */
#ifndef TOOLGATE_BRIDGE_H_
#define TOOLGATE_BRIDGE_H_

#include <stddef.h> /* size_t */
#include <stdint.h> /* uint32_t, int32_t, uint8_t */

#ifdef __cplusplus
extern "C" {
#endif

enum { TG_GROUP = 0, TG_IDENT = 1, TG_PUNCT = 2, TG_LITERAL = 3 };
enum { TG_PARENTHESIS = 0, TG_BRACE = 1, TG_BRACKET = 2, TG_NONE = 3 };
enum { TG_JOINT = 0, TG_ALONE = 1 };

/* One token tree that the compiler handed over. Its handle `id` (from 1)
 * also names its span; 0 names the call site. */
typedef struct tg_tree {
  uint32_t id;
  uint32_t stream; /* group: handle of its contents */
  uint32_t ch;     /* punct: its character */
  uint32_t text;   /* ident, literal: offset of its text in the text buffer */
  uint32_t len;    /* ident, literal: length of that text */
  uint8_t kind;
  uint8_t delimiter; /* group */
  uint8_t spacing;   /* punct */
  uint8_t reserved;
} tg_tree;

/* The output, as one program for the Rust side to build from. Each op is a
 * word followed by its operands. */
enum {
  TG_OP_STREAM = 0, /* handle: a received stream, as received */
  TG_OP_TREE = 1,   /* id: a received tree, as received */
  TG_OP_RESPAN = 2, /* id, span: a received tree with a new span */
  TG_OP_IDENT = 3,  /* span, text, len */
  TG_OP_PUNCT = 4,  /* span, ch, spacing */
  TG_OP_STRING = 5, /* span, text, len: a string literal of that value */
  TG_OP_OPEN = 6,   /* delimiter, span: a new group, up to its TG_OP_CLOSE */
  TG_OP_CLOSE = 7,
  TG_OP_TAKE = 8, /* id: a received group, as received, at its last use; the
                   * tree and its contents are named no more, but its span is */
};

/* The compiler side of one call. Every function returns 0 on success. Data
 * passed back stays valid until the next call through the same host. */
typedef struct tg_host {
  void* ctx;
  int32_t (*expand)(void* ctx, uint32_t stream, const tg_tree** trees, size_t* count,
                    const char** text);
  int32_t (*is_empty)(void* ctx, uint32_t stream, uint8_t* empty);
  int32_t (*emit)(void* ctx, const uint32_t* ops, size_t count, const char* text, size_t len);
  /* Why the call failed, for the diagnostic that replaces its output. */
  void (*fail)(void* ctx, const char* msg, size_t len);
} tg_host;

/* Runs macro number `macro` of the registration table. For an attribute,
 * `args` and `item` are stream handles; for a function-like macro `args` is
 * its input and `item` is unused. Returns 0 when the output was emitted,
 * TG_SAME_ITEM when it is the stream `item` as received and nothing was
 * emitted, anything else when the call failed. */
enum { TG_SAME_ITEM = 2 };
int32_t toolgate_expand(const tg_host* host, uint32_t macro, uint32_t args, uint32_t item);

/* The registration table, so that the Rust side can check its own. */
size_t toolgate_macro_count(void);
int32_t toolgate_macro(size_t index, uint8_t* kind, const char** name);

#ifdef __cplusplus
}
#endif

#endif /* TOOLGATE_BRIDGE_H_ */
