/*
 * Cuts a slug into words in one pass and upper-cases the first character of each, using ICU so
 * that a multi-byte letter is changed as a whole.
 */
#include "core/connectors/connector_titles.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace mirvane::core {

namespace {

std::string upper_first(std::string_view part) {
  // Length of the first character; an ill-formed byte counts as one.
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(part.data()), i, static_cast<int32_t>(part.size()), c);
  std::string out;
  // ICU reports ill-formed UTF-8 as a negative code point; the bytes it stepped over are kept
  // unchanged.
  if (c < 0) {
    out.assign(part.substr(0, static_cast<std::size_t>(i)));
  } else {
    icu::UnicodeString first(c);
    first.toUpper(icu::Locale::getRoot());
    first.toUTF8String(out);
  }
  out.append(part.substr(static_cast<std::size_t>(i)));
  return out;
}

}  // namespace

std::vector<std::string> title_case_words(std::string_view slug) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= slug.size()) {
    std::size_t end = slug.find_first_of("_-", start);
    if (end == std::string_view::npos) end = slug.size();
    if (end > start) words.push_back(upper_first(slug.substr(start, end - start)));
    // For a last part, end is slug.size(), so start passes the size and the loop stops.
    start = end + 1;
  }
  return words;
}

}  // namespace mirvane::core
