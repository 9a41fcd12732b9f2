#include "cmd/command.h"

#include <utility>  // move

#include "cargo/compiler.h"
#include "out/put.h"
#include "out/report.h"

namespace toolgate {
namespace cli {

Outcome failed(std::string message) {
  return Outcome{Outcome::Exit::Failed, Error{std::move(message)}};
}

CargoCompiler warned_compiler(const Context& context, const std::optional<std::string>& rustc) {
  CargoCompiler c = compiler(rustc);
  for (const std::string& problem : c.problems) {
    put(stderr, headline("warning", problem + "; cargo could not read it either", context.color));
  }
  return c;
}

}  // namespace cli
}  // namespace toolgate
