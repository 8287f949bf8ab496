/*
 * Decides whether a text calls for a participant: keywords are tried first as plain substrings,
 * then patterns as regular expressions, and the first hit ends the search.
 */
#include "kestun/triggers.h"

#include "base/codec/writer.h"
#include "base/diag.h"
#include "kestun/unicode.h"

#include <re2/re2.h>

namespace kestun {

bool triggers_match(const Triggers& triggers, std::string_view text) {
  if (triggers.keywords.empty() && triggers.patterns.empty()) return false;
  const std::string lowered = lower(text);
  for (const auto& keyword : triggers.keywords) {
    std::string_view trimmed = trim(keyword);
    // An empty keyword would be found in any text and so trigger on everything.
    if (trimmed.empty()) continue;
    if (lowered.find(lower(trimmed)) != std::string::npos) return true;
  }
  for (const auto& pattern : triggers.patterns) {
    if (trim(pattern).empty()) continue;
    RE2::Options options;
    options.set_log_errors(false);
    RE2 re(pattern, options);
    if (!re.ok()) {
      // Quoted, so a pattern with a line break stays on one line.
      std::string quoted;
      mirvane::base::codec::append_json_string(quoted, pattern);
      mirvane::base::diag_as("kestun", "trigger pattern " + quoted +
                                           " skipped: it does not compile: " + re.error());
      continue;
    }
    // Searches the original text, not `lowered`, so that the pattern itself decides about case.
    if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re)) return true;
  }
  return false;
}

}  // namespace kestun
