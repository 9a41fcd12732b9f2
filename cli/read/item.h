// The item that an outer attribute stands on, found in the tokens of a file
// without parsing Rust: from its first outer attribute or doc comment through
// the `;` or `}` that ends it. Only the shapes of items are known (functions,
// types, traits, impls, modules, statics, constants, imports, `let`, macro
// calls and `macro_rules!`); on anything else, such as a field, a variant or
// an expression, there is no answer rather than a guess.
#ifndef TOOLGATE_CLI_READ_ITEM_H_
#define TOOLGATE_CLI_READ_ITEM_H_

#include <cstdint>  // uint32_t
#include <optional>

#include "read/gate.h"

namespace toolgate {
namespace cli {

struct Item {
  uint32_t first;  // token: its first outer attribute
  uint32_t body;   // token: the first one after its attributes
  uint32_t last;   // token: one past its last
  Bytes bytes;     // from its first doc comment or attribute through its last token
};

// The item under the outer attribute whose `#` is token `hash`.
std::optional<Item> item_at(const Source& source, uint32_t hash);

// Where an item whose first token is `first` begins: at the first of the
// outer doc comments just before it, which belong to it, if there are any.
uint32_t doc_start(const Source& source, uint32_t first);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_ITEM_H_
