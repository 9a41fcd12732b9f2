/* Declaration-only stand-in for the C header of MSVC and macOS. */
#ifndef TOOLGATE_STANDIN_STRING_H_
#define TOOLGATE_STANDIN_STRING_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the memory and string functions with C linkage when included from C++, so calls to them
   compile. No bodies are given, so this header alone is not enough to link. */
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);

#ifdef __cplusplus
}
#endif

#endif
