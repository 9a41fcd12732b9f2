/* What the Rust entry point lends the C++ side: the tool's own version, the
   version probe that build.rs uses, and process spawning. The host takes one
   call at a time, from any thread; bytes handed back stay valid until its
   next call. */
#ifndef TOOLGATE_CLI_HOST_HOST_H_
#define TOOLGATE_CLI_HOST_HOST_H_

#include <stddef.h> /* size_t, offsetof */
#include <stdint.h> /* uint32_t, uint16_t, uint8_t */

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

/* Where the probe read a version, for people. */
typedef struct ToolgateSource {
  ToolgateBytes command; /* the command that printed it, as people type it */
  ToolgateBytes release; /* the value of its `release:` line */
  /* The manifest found under a nightly's sysroot, or empty. */
  ToolgateBytes manifest;
  /* What dated a nightly: 1 `manifest`, which names this very compiler; 2 its
     commit-date, the day before, as `manifest` does not date it; 0 for other
     channels. */
  uint32_t dated;
  uint16_t commit_year;
  uint8_t commit_month;
  uint8_t commit_day;
} ToolgateSource;

typedef struct ToolgateHost {
  void* ctx;
  ToolgateBytes tool_version; /* the package's, `0.1.0` */
  /* The version of the compiler that `command` runs, `[wrapper]
     [workspace wrapper] rustc` as cargo nests them (1 to 3 words), read as
     build.rs reads it, and where it was read: 1, or 0 with `error` set.
     `advice`, when not empty, takes the place of the probe's own closing
     advice, which names the variables that build.rs reads. */
  int (*probe)(void* ctx, const ToolgateBytes* command, size_t count, ToolgateBytes advice,
               ToolgateVersion* out, ToolgateSource* source, ToolgateBytes* error);
  /* Runs argv[0] with the rest as its arguments, no shell between: 1 with
     its exit code (-1 when a signal ended it) and both outputs, or 0 with
     `err` saying why it could not start. */
  int (*run)(void* ctx, const ToolgateBytes* argv, size_t argc, int* code, ToolgateBytes* out,
             ToolgateBytes* err);
  /* The same, but with its stderr our own, so that what it says there (the
     progress and the errors of `cargo check`) reaches the user as it says
     it: `err` is set only when it could not start. */
  int (*run_shown)(void* ctx, const ToolgateBytes* argv, size_t argc, int* code, ToolgateBytes* out,
                   ToolgateBytes* err);
} ToolgateHost;

/* The whole tool; returns the exit code. */
int toolgate_cli_main(const ToolgateHost* host, const ToolgateBytes* argv, size_t argc);

#ifdef __cplusplus
}

/* cli/src/main.rs declares these records again and asserts the same layout:
   a field changed on one side alone fails the build, not the call. */
constexpr size_t kToolgatePointer = sizeof(void*);
static_assert(sizeof(ToolgateBytes) == 2 * kToolgatePointer && offsetof(ToolgateBytes, ptr) == 0 &&
                  offsetof(ToolgateBytes, len) == kToolgatePointer,
              "ToolgateBytes is not Bytes");
static_assert(sizeof(ToolgateVersion) == 10 && offsetof(ToolgateVersion, channel) == 0 &&
                  offsetof(ToolgateVersion, minor) == 2 && offsetof(ToolgateVersion, patch) == 4 &&
                  offsetof(ToolgateVersion, year) == 6 && offsetof(ToolgateVersion, month) == 8 &&
                  offsetof(ToolgateVersion, day) == 9,
              "ToolgateVersion is not RawVersion");
static_assert(sizeof(ToolgateSource) == 6 * kToolgatePointer + 8 &&
                  offsetof(ToolgateSource, command) == 0 &&
                  offsetof(ToolgateSource, release) == 2 * kToolgatePointer &&
                  offsetof(ToolgateSource, manifest) == 4 * kToolgatePointer &&
                  offsetof(ToolgateSource, dated) == 6 * kToolgatePointer &&
                  offsetof(ToolgateSource, commit_year) == 6 * kToolgatePointer + 4 &&
                  offsetof(ToolgateSource, commit_month) == 6 * kToolgatePointer + 6 &&
                  offsetof(ToolgateSource, commit_day) == 6 * kToolgatePointer + 7,
              "ToolgateSource is not RawSource");
static_assert(sizeof(ToolgateHost) == 6 * kToolgatePointer && offsetof(ToolgateHost, ctx) == 0 &&
                  offsetof(ToolgateHost, tool_version) == kToolgatePointer &&
                  offsetof(ToolgateHost, probe) == 3 * kToolgatePointer &&
                  offsetof(ToolgateHost, run) == 4 * kToolgatePointer &&
                  offsetof(ToolgateHost, run_shown) == 5 * kToolgatePointer,
              "ToolgateHost is not Host");
#endif

#endif /* TOOLGATE_CLI_HOST_HOST_H_ */
