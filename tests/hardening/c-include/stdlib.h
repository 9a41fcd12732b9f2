/* Declaration-only stand-in for the C header of MSVC and macOS. */
#ifndef TOOLGATE_STANDIN_STDLIB_H_
#define TOOLGATE_STANDIN_STDLIB_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);
char* getenv(const char* name);
void abort(void);
long strtol(const char* s, char** end, int base);
unsigned long strtoul(const char* s, char** end, int base);

#ifdef __cplusplus
}
#endif

#endif
