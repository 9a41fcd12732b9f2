#include "out/put.h"

namespace toolgate {
namespace cli {

void put(FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

}  // namespace cli
}  // namespace toolgate
