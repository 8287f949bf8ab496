// The runtime's threads are never stopped: a task may still run while the
// process exits, and what it uses must still be there.
#include "base/runtime.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <atomic>
#include <cstdlib>

#include <boost/asio/post.hpp>

namespace mirvane::base {
namespace {

// Hashes on one of the runtime's workers, without end.
void hash_forever(std::atomic<bool>& started) {
  boost::asio::post(agent_runtime().executor(), [&started] {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const unsigned char data[64] = {};
    for (;;) {
      SHA256(data, sizeof data, digest);
      started.store(true);
    }
  });
}

TEST(RuntimeExit, ATaskHashingWhileTheProcessExitsDoesNotCrashIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each try is a process of its own that exits with a worker hashing;
  // libcrypto's own exit handler used to free its tables under it.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EXIT(
        {
          static std::atomic<bool> started{false};
          hash_forever(started);
          while (!started.load()) {
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "try " << i;
  }
}

}  // namespace
}  // namespace mirvane::base
