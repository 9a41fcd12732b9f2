/* Declaration-only stand-in for the C header of a platform whose SDK is not
 * installed here (MSVC, macOS), so that the library compiles for it. */
#ifndef TOOLGATE_STANDIN_STDDEF_H_
#define TOOLGATE_STANDIN_STDDEF_H_

typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;
typedef double max_align_t;

#ifdef __cplusplus
#define NULL 0
#else
#define NULL ((void*)0)
#endif

#define offsetof(type, member) __builtin_offsetof(type, member)

#endif
