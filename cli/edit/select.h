// A decided `select!` turned into cuts of the file's bytes: the arm always
// taken becomes its tokens as written, a select that takes none goes, and
// of one decided in part the arms never taken go and the selectors that can
// be smaller are. The cuts keep the arms' bytes out of their ranges, so
// that gates inside an arm that stays are fixed as well.
#ifndef TOOLGATE_CLI_EDIT_SELECT_H_
#define TOOLGATE_CLI_EDIT_SELECT_H_

#include <optional>
#include <string>
#include <vector>

#include "cargo/settings.h"
#include "read/gate.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {

struct Cut {
  Bytes range;
  std::string replacement;
  // Taken out with the lines it stands on when it has them to itself, as a
  // gate's item is.
  bool lines;
  std::string verdict;  // as the finding's
  Bytes at;             // where that finding stands
};

struct SelectFix {
  std::vector<Cut> cuts;
  std::optional<std::string> left;  // why it stays as it is
};

SelectFix fix_select(const Source& source, const Use& use, const Settings& settings);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_EDIT_SELECT_H_
