#include "zorbel/link_http_error.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(ServiceErrors, UnauthorizedTextAndDiagnosticForm) {
  zorbel::Unauthorized u;
  EXPECT_EQ(u.text(), "unauthorized");
  EXPECT_EQ(u.debug(), "Unauthorized");
  EXPECT_EQ(u.to_error().message(), "unauthorized");
}

}  // namespace
}  // namespace mirvane::core
