/* Declaration-only stand-in for the C header of MSVC and macOS. In MSVC's
 * own, snprintf is an inline function over __stdio_common_vsprintf. */
#ifndef TOOLGATE_STANDIN_STDIO_H_
#define TOOLGATE_STANDIN_STDIO_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int snprintf(char* buf, size_t n, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
