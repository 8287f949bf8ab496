/*
 * Decodes the first code point with ICU, upper-cases it and copies the remaining bytes untouched.
 */
#include "core/model/upper_first.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace mirvane::core {

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  // Length of the first character; an ill-formed byte counts as one.
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  std::string out;
  // U8_NEXT gives a negative c for ill-formed input.
  if (c < 0) {
    out.assign(text.substr(0, static_cast<std::size_t>(i)));
  } else {
    icu::UnicodeString first(c);
    // The root locale keeps the result independent of language; Turkish rules would turn i into İ.
    first.toUpper(icu::Locale::getRoot());
    first.toUTF8String(out);
  }
  out.append(text.substr(static_cast<std::size_t>(i)));
  return out;
}

}  // namespace mirvane::core
