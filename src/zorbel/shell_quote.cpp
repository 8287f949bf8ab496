/*
 * Decides byte by byte whether the text needs quoting; empty text does, and becomes ''.
 */
#include "zorbel/shell_quote.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zorbel {

std::string shell_quote(std::string_view text) {
  bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           (c != '\0' && std::strchr("@%+=:,./_-", c) != nullptr);
  });
  if (plain) return std::string(text);
  std::string out = "'";
  // Single quotes cannot hold a quote, so it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace zorbel
