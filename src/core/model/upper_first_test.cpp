/*
 * Checks upper_first against pairs of input and expected bytes.
 */
#include "core/model/upper_first.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(UpperFirst, FirstCharacterByItsFullMapping) {
  // Literals such as "\xFF" "abc" are split because a hex escape would otherwise take the
  // following letters a to f as more digits.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"opus", "Opus"},
      {"Opus", "Opus"},
      {"1m", "1m"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},     // été
      {"\xC3\x9F" "a", "SSa"},                         // ßa
      {"\xCF\x89mega", "\xCE\xA9mega"},                 // ωmega
      {"\xFF" "abc", "\xFF" "abc"},                     // not UTF-8
      {"\xE2\x82", "\xE2\x82"},                         // cut short
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(upper_first(in), want) << in;
}

}  // namespace
}  // namespace mirvane::core
