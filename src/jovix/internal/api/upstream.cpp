#include "jovix/internal/api/upstream.h"

#include <condition_variable>
#include <mutex>

namespace jovix::api {

bool pause(std::stop_token stop, std::chrono::steady_clock::duration d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace jovix::api
