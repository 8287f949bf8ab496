#include "platform/process_memory.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>

namespace mirvane::platform {
namespace {

// The figure follows what the process really touches, and a process that
// has gone is an error, not a zero.
TEST(ProcessMemory, ResidentBytesFollowTouchedMemoryAndFailForAGoneProcess) {
  auto before = resident_bytes(::getpid());
  ASSERT_TRUE(before.ok()) << before.error().full();
  constexpr std::size_t kTouched = 64u << 20;
  auto block = std::make_unique<char[]>(kTouched);
  std::memset(block.get(), 1, kTouched);
  auto after = resident_bytes(::getpid());
  ASSERT_TRUE(after.ok()) << after.error().full();
  EXPECT_GE(*after, *before + kTouched - (8u << 20)) << *before << " then " << *after;
  EXPECT_EQ(block[kTouched - 1], 1);

  ProcessSetup setup;
  setup.argv = {"/bin/true"};
  auto child = spawn_to_fd(setup, STDERR_FILENO);
  ASSERT_TRUE(child.ok()) << child.error().full();
  ASSERT_TRUE(wait_child(*child).ok());
  EXPECT_FALSE(resident_bytes(*child).ok());
}

}  // namespace
}  // namespace mirvane::platform
