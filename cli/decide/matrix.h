// The fewest toolchains on which every gate of a package that can both hold
// and fail does both: a set cover over the classes of compilers that the
// package's selectors cannot tell apart (toolchain.h), exact.
//
// Each gate that varies over the candidates makes two demands, "holds
// somewhere chosen" and "fails somewhere chosen", each the set of
// candidates that meet it. A demand whose set holds another's is met
// whenever that one is, and goes. What is left is searched by branch and
// bound: some candidate of the demand with the fewest must be chosen, so
// branching on each of them in turn misses no cover, and demands whose sets
// are pairwise disjoint need as many candidates more, which bounds each
// branch from below. The instance is small (tens of classes, a demand per
// distinct way of taking a gate), so the search proves its minimum at once.
#ifndef TOOLGATE_CLI_DECIDE_MATRIX_H_
#define TOOLGATE_CLI_DECIDE_MATRIX_H_

#include <cstddef>  // size_t
#include <cstdint>  // int8_t, uint32_t
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "cargo/settings.h"
#include "decide/toolchain.h"
#include "expr.h"
#include "read/crate.h"
#include "read/gate.h"
#include "read/resolve.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {

// One gate as the matrix takes it: a selector macro, `attr`, `cfg!`, or one
// arm of a `select!`, whose gate holds where that arm is the one taken.
struct MatrixGate {
  Bytes at;  // the use, or the arm's selector
  Macro macro;
  std::string selector;  // as written, on one line; `_` for a wildcard arm
  Expr holds;            // in the arena of its file's gates
};

// A gate that the matrix leaves out, and why.
struct GateNote {
  Bytes at;
  std::string why;
};

// The gates of one file as one crate (or several, agreed) reads it.
struct FileGates {
  // Shared by the copies of a reading that several crates make alike.
  std::shared_ptr<Arena> arena;
  std::vector<MatrixGate> gates;
  uint32_t malformed = 0;   // uses the macro would reject: the audit names them
  uint32_t unresolved = 0;  // selectors that come from a macro argument
  bool lexed = false;       // rustc could read the file
  // Gates whose names the tool cannot be sure of, and those that the
  // crates compiling the file read apart.
  std::vector<GateNote> notes;
  // Of a file read by itself: what its names leaned on outside it, and what
  // it gives every module as its crate's root (read/crate.h).
  Leaning leaning{};
  Preludes preludes{};
};

// The gates of a lexed file among the uses that its crate's names make of
// it, found as the audit finds them (decide/audit.h).
FileGates gates_from(const Source& source, const Uses& uses);

// A file by itself, as the module `module` of its crate: right when its
// crate resolves alone, as audit_alone is.
FileGates gates_alone(std::string_view text, const std::string& module, const Settings& settings);

// The files of one crate, their names resolved over all of them under
// `crates`, in the order given.
std::vector<FileGates> gates_crate(const std::vector<CrateText>& files,
                                   const std::vector<std::string>& crates);

// One file as each crate that compiles it reads it (`views`): the gates
// that every view reads alike, and a note for each that some view reads and
// another does not (or reads otherwise). `crates` names them, for the note.
FileGates agreed_gates(std::vector<FileGates> views, const std::string& crates);

// What the matrix says of a gate it leaves out, after why.
extern const char* const kLeftOutOfMatrix;

// A gate on each candidate: 1 it holds, 0 it fails, -1 the candidate is
// older than the gate's package allows.
using Row = std::vector<int8_t>;

Row row_of(const Expr& holds, Floor floor, const std::vector<Toolchain>& candidates);

// It holds on some candidate in range and fails on another.
bool varies(const Row& row);

struct Cover {
  std::vector<size_t> chosen;  // ascending
  // Proved the fewest; false only when the search stopped at its bound of
  // steps, with the best cover found by then.
  bool minimal = true;
};

// The fewest candidates (of `count`), `forced` among them, on which each row
// that varies holds on one and fails on another. `order` lists the
// candidates from the most wanted: among covers of one size, the search
// finds first the one that takes wanted ones.
Cover cover(const std::vector<Row>& rows, size_t count, const std::vector<size_t>& forced,
            const std::vector<size_t>& order);

// The rows that vary and that `chosen` do not take both ways.
std::vector<size_t> missed(const std::vector<Row>& rows, const std::vector<size_t>& chosen);

// Of the gates whose `rows` over the candidates vary, those that their rows
// over other toolchains (`--given`) do not take both ways.
std::vector<size_t> missed_by(const std::vector<Row>& rows, const std::vector<Row>& given);

// Why a gate that is constant over the candidates still depends on the
// compiler, if it does: which compilers outside them take it the other way
// ("a `-dev` build", "a release after 1.95", …); empty when none does.
std::string taken_otherwise(const Expr& holds, Floor floor, const Newest& newest, bool value);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_MATRIX_H_
