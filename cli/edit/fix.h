// The audit's decisions turned into edits of one file's bytes: each decided
// gate becomes a (begin, end, replacement) on the bytes read, and so do the
// imports of toolgate that the edits leave unused. Text between edits is
// never touched, so line endings, a byte order mark and a missing final
// newline stay as they were.
#ifndef TOOLGATE_CLI_EDIT_FIX_H_
#define TOOLGATE_CLI_EDIT_FIX_H_

#include <cstdint>  // uint32_t
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decide/audit.h"
#include "read/crate.h"

namespace toolgate {
namespace cli {

struct Edit {
  uint32_t begin;  // bytes [begin, end) of the text read
  uint32_t end;
  std::string replacement;
  // What it comes of, for the report: the finding's verdict (`always`,
  // `never`, `simplify`) or `import`, and where that finding stands.
  std::string verdict;
  Bytes at;
};

// A gate that the fix leaves as it is, and why.
struct Left {
  Bytes at;
  std::string why;
};

struct FileFix {
  std::vector<Edit> edits;  // sorted, none overlapping another
  std::vector<Left> left;
  // The file is left whole: it cannot be read as rustc reads it, or its
  // edits overlap.
  std::optional<std::string> refused;
  // The file still reaches toolgate after the edits.
  bool uses_toolgate = false;
  // What the audit finds in it, read with its crate as the fix's first
  // round reads it: the findings that `edits` come of, and the uses read
  // (`gates`) and left to a macro argument (`unresolved`), as FileAudit
  // counts them.
  std::vector<Finding> findings{};
  uint32_t gates = 0, unresolved = 0;
};

// One file of a crate, as the fix reads it (read/crate.h). The gates and the
// `use` declarations that begin at the bytes `keep` of the text as read are
// left as they are, with `keep_why`: where the crates that compile a file do
// not agree on a gate, it stays in each, and so do the imports it may need.
struct FixFile : CrateText {
  std::vector<uint32_t> keep{};
  std::string keep_why{};
};

// The fix of each file of a crate, in the order given. Names are resolved
// over the whole crate; the crate is planned again on its own result, in
// memory, until a round finds nothing more to do (an `attr` that writes a
// gate, the imports that the edits leave unused), and each file's edits
// take its text as read to its last round's.
std::vector<FileFix> fix_crate(const std::vector<FixFile>& files, const Settings& settings);

// A file fixed by itself, as the module `file.module`: what fix_crate makes
// of it when its crate resolves alone, and, when rustc can read it, the
// audit of it from the same reading (audit_alone's, leaning and preludes
// included), so that what both need is lexed once.
struct FixedAlone {
  FileFix fix;
  std::optional<FileAudit> audit;
};
FixedAlone fix_alone(const FixFile& file, const Settings& settings);

// Where the views of one file do not edit alike: each such edit's finding
// (its `at`), gates' and imports' alike.
std::vector<Bytes> disputed(const std::vector<FileFix>& views);

// One file as the fixes of each crate that compiles it (`views`) make it:
// a gate edited only where every view edits it alike, else left with a note
// that names `crates`; refused when one view refuses it.
FileFix agreed(std::vector<FileFix> views, const std::string& crates);

// A crate whose files other crates may compile too: `ids[j]` says which
// file `files[j]` is, among those of all the crates given together.
struct SharedCrate {
  std::vector<FixFile> files;
  std::vector<size_t> ids;
  Settings settings;  // its names of toolgate, and what judges a file without its own
};

// The fix of each of `count` files, from the crates that compile them: each
// crate planned as one (fix_crate), and a file that several crates compile
// (or one crate as several modules) edited where they all agree; a gate they
// do not edit alike is kept in every crate, which is planned again so that
// the imports it needs stay, its note naming `named[id]`. A file that no
// crate holds is not edited.
std::vector<FileFix> fix_crates(std::vector<SharedCrate> crates, size_t count,
                                const std::vector<std::string>& named);

// A file that is a crate of its own.
FileFix fix_text(const std::string& file, std::string_view text, const Settings& settings);

// `text` with `edits` (sorted and apart) applied.
std::string apply_edits(std::string_view text, const std::vector<Edit>& edits);

// Edits sorted; a deletion swallows the edits inside it and joins the
// deletions it overlaps. Nothing when two other edits overlap.
std::optional<std::vector<Edit>> normalize(std::vector<Edit> edits);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_EDIT_FIX_H_
