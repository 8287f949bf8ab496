/*
 * Splits a secret into characters, so that a multi-byte one is never cut, and shows only its ends;
 * a short secret gives a fixed row of bullets, which does not reveal its length.
 */
#include "base/secret_hint.h"

#include "base/utf8.h"

#include <vector>

namespace mirvane::base {

std::string secret_hint(std::string_view secret, std::size_t lead) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < secret.size();) {
    char32_t c = 0;
    std::size_t n = utf8_decode_at(secret, i, c);
    if (n == 0) n = 1;
    chars.push_back(secret.substr(i, n));
    i += n;
  }
  std::string out;
  if (chars.size() <= lead + 4) {
    for (int i = 0; i < 8; ++i) out += "\u2022";
    return out;
  }
  for (std::size_t i = 0; i < lead; ++i) out += chars[i];
  out += "\u2026";
  for (std::size_t i = chars.size() - 4; i < chars.size(); ++i) out += chars[i];
  return out;
}

}  // namespace mirvane::base
