/*
 * Pins down browser_address with one table of typed texts and the address, or none, wanted for
 * each.
 */
#include "desktop/surfaces/browser_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {
namespace {

TEST(BrowserAddress, WebAddressesPassAndEveryOtherSchemeIsRefused) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://example.com/a?b#c", "https://example.com/a?b#c"},
      {"  HTTP://Example.com  ", "http://Example.com"},
      {"localhost:3000", "http://localhost:3000"},
      {"localhost:5173/app", "http://localhost:5173/app"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"[::1]:8000/", "http://[::1]:8000/"},
      {"app.localhost:4321", "http://app.localhost:4321"},
      {"example.com", "https://example.com"},
      {"example.com:8443/x", "https://example.com:8443/x"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"view-source:https://example.com", std::nullopt},
      {"localhost:notaport", std::nullopt},
      {"http://", std::nullopt},
      {"http:///etc/passwd", std::nullopt},
      {"two words", std::nullopt},
      {"example.com/\x01", std::nullopt},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(browser_address(typed), want) << typed;
}

}  // namespace
}  // namespace mirvane::desktop
