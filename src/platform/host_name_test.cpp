/*
 * Compares host_name with a direct gethostname call that uses the same buffer size.
 */
#include "platform/host_name.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mirvane::platform {
namespace {

TEST(HostName, IsTheNameTheSystemReports) {
  char buf[256] = {};
  ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
  auto name = host_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, std::string(buf));
  EXPECT_LT(name->size(), 256u);
}

}  // namespace
}  // namespace mirvane::platform
