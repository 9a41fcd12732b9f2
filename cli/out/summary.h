// The lines that close an audit or a fix of each package, for people.
#ifndef TOOLGATE_CLI_OUT_SUMMARY_H_
#define TOOLGATE_CLI_OUT_SUMMARY_H_

#include <cstddef>  // size_t
#include <string>
#include <vector>

#include "cargo/owners.h"

namespace toolgate {
namespace cli {

// `1 edit`, `2 edits`.
std::string plural(size_t n, const char* one, const char* many);

struct AuditCounts {
  size_t files = 0;  // audited: all listed but those left out once opened
  size_t gates = 0, always = 0, never = 0, simpler = 0, errors = 0, unresolved = 0;
};

// `audit of `name` (rust-version 1.70): 3 gates in 2 files: …`, printable,
// with its line end.
std::string audit_summary(const std::string& package, const std::string& rust_version,
                          const AuditCounts& counts);

struct FixCounts {
  size_t edits = 0, files = 0;  // made, or to be made in a dry run
  size_t left = 0;              // gates left as they are
  std::string not_fixed;        // the files that could not be, `, ` between them
};

// `fix of `name` (rust-version 1.70): 3 edits in 2 files` and `done`,
// printable, with its line end.
std::string fix_summary(const std::string& package, const std::string& rust_version,
                        const FixCounts& counts, const char* done);

// `left out 3 files of `name`: 2 that no target reaches, 1 read as data;
// `--verbose` lists them`, printable, without its line end; empty when
// nothing was left out. `listed`: they were listed already.
std::string left_out_summary(const std::string& package, const std::vector<LeftOut>& left_out,
                             bool listed);

// `       Fixed FILE (2 fixes)`, as cargo fix says it.
std::string fixed_line(const std::string& shown, size_t fixes);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_SUMMARY_H_
