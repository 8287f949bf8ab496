#include "wumbra/relay/relay_error.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

TEST(RelayErrors, ApiErrorTextsAndDiagnosticForms) {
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
    RelayError r = RelayError::api_error(c.err);
    EXPECT_EQ(r.kind, RelayErrorKind::api);
    EXPECT_EQ(r.api(), c.err);
    EXPECT_EQ(fmt::format("{:#}", r.error.context("list devices")),
              std::string("list devices: ") + c.text);
  }
}

}  // namespace
}  // namespace wumbra
