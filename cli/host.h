/* What the Rust entry point lends the C++ side: the version probe that
   build.rs uses, and process spawning. Bytes handed back stay valid until
   the next call of the same host. */
#ifndef TOOLGATE_CLI_HOST_H_
#define TOOLGATE_CLI_HOST_H_

#include <stddef.h> /* size_t */
#include <stdint.h> /* uint16_t, uint8_t */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ToolgateBytes {
  const char* ptr;
  size_t len;
} ToolgateBytes;

/* channel: 0 stable, 1 beta, 2 nightly (with its date), 3 dev. */
typedef struct ToolgateVersion {
  uint8_t channel;
  uint16_t minor;
  uint16_t patch;
  uint16_t year;
  uint8_t month;
  uint8_t day;
} ToolgateVersion;

typedef struct ToolgateHost {
  void* ctx;
  /* The version of the compiler `rustc` names (RUSTC, when `rustc` is
     empty), read as build.rs reads it: 1, or 0 with `error` set. */
  int (*probe)(void* ctx, ToolgateBytes rustc, ToolgateVersion* out, ToolgateBytes* error);
  /* Runs argv[0] with the rest as its arguments, no shell between: 1 with
     its exit code (-1 when a signal ended it) and both outputs, or 0 with
     `err` saying why it could not start. */
  int (*run)(void* ctx, const ToolgateBytes* argv, size_t argc, int* code, ToolgateBytes* out,
             ToolgateBytes* err);
} ToolgateHost;

/* The whole tool; returns the exit code. */
int toolgate_cli_main(const ToolgateHost* host, const ToolgateBytes* argv, size_t argc);

#ifdef __cplusplus
}
#endif

#endif /* TOOLGATE_CLI_HOST_H_ */
