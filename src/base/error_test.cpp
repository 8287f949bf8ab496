/*
 * Checks how causes build up and print, and how errors travel through Result and Status.
 */
#include "base/error.h"
#include "base/result.h"

#include <gtest/gtest.h>

namespace mirvane::base {
namespace {

Result<int> parse_port(std::string_view s) {
  if (s.empty()) return Error("empty value");
  return 7799;
}

Result<int> load() {
  // The empty text makes parse_port fail, so load returns that error here and never reaches the
  // addition.
  MIRVANE_TRY(port, parse_port("").context("reading the port"));
  return port + 1;
}

TEST(Error, PlainAndAlternateForms) {
  // Each context goes in front, so the last one added is the plain message.
  Error e = Error("connection refused").context("reach the daemon").context("start the agent");
  EXPECT_EQ(fmt::format("{}", e), "start the agent");
  EXPECT_EQ(fmt::format("{:#}", e), "start the agent: reach the daemon: connection refused");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"reach the daemon", "connection refused"}));
}

TEST(Error, PropagatesWithContext) {
  auto r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "reading the port: empty value");
  auto good = parse_port("1");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7799);
  Status s = Status(Error("x")).context("y");
  EXPECT_EQ(s.error().full(), "y: x");
  // Adding context to a success leaves it a success.
  EXPECT_TRUE(Status().context("unused").ok());
}

}  // namespace
}  // namespace mirvane::base
