// The matrix as people read it (a table of gates against toolchains) and as
// CI reads it: one JSON object whose `toolchain` member GitHub Actions'
// `fromJSON` takes as a matrix.
#ifndef TOOLGATE_CLI_OUT_MATRIX_H_
#define TOOLGATE_CLI_OUT_MATRIX_H_

#include <cstdint>  // int8_t, uint32_t
#include <string>
#include <vector>

namespace toolgate {
namespace cli {

struct MatrixLine {
  std::string package;
  std::string file;   // relative to the package's root, for JSON
  std::string shown;  // from the folder of the manifest, for people
  uint32_t line, column;
  std::string macro, selector;
  std::vector<int8_t> on;  // of each toolchain shown: 1 holds, 0 fails, -1 out of its range
  bool varies;             // some toolchain in range takes it each way
  std::string otherwise;   // constant in range: what takes it the other way, if anything
};

struct MatrixView {
  std::vector<std::string> toolchains;
  std::vector<MatrixLine> gates;
  std::string range;  // `1.63 to 1.95, beta and nightly`
  bool given;         // the toolchains are the user's, not the cover
};

// Whether the toolchains shown take the gate both ways.
bool both_ways(const MatrixLine& gate);

// The table (gates that read alike on one row, counted), then the gates
// that no toolchain in range takes both ways, and with `given` those that
// the toolchains given miss. Printable.
std::string matrix_human(const MatrixView& view);

// `{"toolchain":[…],"gates":[{…, "holds":[…], "fails":[…]}, …]}` and its
// line end.
std::string matrix_json(const MatrixView& view);

// Of a gate that the toolchains shown do not take both ways, what the
// finding says: which way they all take it, and over what.
std::string untested_message(const MatrixView& view, const MatrixLine& gate);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_MATRIX_H_
