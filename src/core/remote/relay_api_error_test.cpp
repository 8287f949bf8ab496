#include "core/remote/relay_api_error.h"

#include "zorbel/link_http_error.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(ServiceErrors, TextsAndDiagnosticForms) {
  struct Case {
    ApiError err;
    const char* text;
    const char* debug;
  } cases[] = {
      {{404, ""}, "relay returned 404: ", "ApiError { status: 404, message: \"\" }"},
      {{503, "down for \"maintenance\""}, "relay returned 503: down for \"maintenance\"",
       "ApiError { status: 503, message: \"down for \\\"maintenance\\\"\" }"},
      {{400, "a\nb\\"}, "relay returned 400: a\nb\\", "ApiError { status: 400, message: \"a\\nb\\\\\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.text(), c.text);
    EXPECT_EQ(c.err.debug(), c.debug);
    EXPECT_EQ(fmt::format("{:#}", c.err.to_error().context("list devices")),
              std::string("list devices: ") + c.text);
  }
  zorbel::Unauthorized u;
  EXPECT_EQ(u.text(), "unauthorized");
  EXPECT_EQ(u.debug(), "Unauthorized");
  EXPECT_EQ(u.to_error().message(), "unauthorized");
}

}  // namespace
}  // namespace mirvane::core
