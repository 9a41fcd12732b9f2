/*
 * Sizes the thread count by the CPUs this process is allowed, from its affinity mask on Linux.
 */
#include "host/parallel.h"

#ifdef __linux__
#include <sched.h>  // sched_getaffinity
#endif

namespace toolgate {
namespace cli {

size_t cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace cli
}  // namespace toolgate
