/* Declaration-only stand-in for the C header of MSVC and macOS. In MSVC's
 * own, time() is an inline function over _time64. */
#ifndef TOOLGATE_STANDIN_TIME_H_
#define TOOLGATE_STANDIN_TIME_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef __INT64_TYPE__ time_t;

time_t time(time_t* t);

#ifdef __cplusplus
}
#endif

#endif
