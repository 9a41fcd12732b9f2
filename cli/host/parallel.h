// Work spread over the cores that this process may run on.
#ifndef TOOLGATE_CLI_HOST_PARALLEL_H_
#define TOOLGATE_CLI_HOST_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <cstddef>  // size_t
#include <thread>
#include <vector>

namespace toolgate {
namespace cli {

// The cores this process may run on: under `taskset -c 0`, one, however
// many the machine has.
size_t cores();

// `work(i)` for each i below `n`, on as many threads as are worth it; the
// calling thread is one of them.
template <typename Work>
void in_parallel(size_t n, const Work& work) {
  std::atomic<size_t> next{0};
  auto each = [&] {
    for (size_t i; (i = next++) < n;) work(i);
  };
  const size_t count = std::min<size_t>({cores(), 16, n / 8 + 1});
  std::vector<std::thread> threads;
  for (size_t t = 1; t < count; ++t) threads.emplace_back(each);
  each();
  for (std::thread& t : threads) t.join();
}

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_HOST_PARALLEL_H_
