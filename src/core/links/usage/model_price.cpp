/*
 * Turns a free-form model name into a price by normalising it, then walking an ordered chain of
 * prefix and substring tests in which the first match wins. Because many names satisfy several
 * tests, a narrow one has to stand above the broader one that would also accept the name. Each
 * family ends in a fallback price for its unlisted variants, while a name outside the families
 * gets none. The same lower-casing also builds the key that groups usage by agent.
 */
#include "core/links/usage/model_price.h"

#include "base/utf8.h"
#include "core/links/agents/agent_copies.h"

namespace mirvane::core {

namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool starts(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

}  // namespace

std::string usage_agent_key(std::string_view agent_id) { return ascii_lower(agent_base_name(agent_id)); }

std::optional<ModelPrice> model_price(std::string_view model) {
  const std::string full = ascii_lower(base::trim_unicode_space(model));
  if (full == "unknown") return std::nullopt;
  // A view into full, which therefore has to stay alive and unmodified until the last test.
  std::string_view name = full;
  // Cuts at the last slash, so "a/b/GPT-4o" is priced as "gpt-4o". A name that ends in a slash
  // becomes empty, matches no test and gets no price.
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // Has to come before the family tests, since the rest of such a name could contain "claude" or
  // "gemini" and pick up a price.
  if (starts(name, "antigravity-model-")) return std::nullopt;

  if (has(name, "claude")) {
    // These versions also contain "opus", so the test must precede the plain one:
    // "claude-opus-4-5" costs 5.00 for input here and would cost 15.00 a line later.
    if (has(name, "opus-4-6") || has(name, "opus-4.6") || has(name, "opus-4-5") || has(name, "opus-4.5"))
      return ModelPrice{5.00, 0.50, 6.25, 25.00};
    if (has(name, "opus")) return ModelPrice{15.00, 1.50, 18.75, 75.00};
    if (has(name, "haiku-4-5") || has(name, "haiku-4.5")) return ModelPrice{1.00, 0.10, 1.25, 5.00};
    if (has(name, "haiku")) return ModelPrice{0.80, 0.08, 1.00, 4.00};
    return ModelPrice{3.00, 0.30, 3.75, 15.00};
  }
  // From here down each entry charges a cache write the same as uncached input; only the Claude
  // entries price it higher.
  if (starts(name, "gpt-6")) {
    if (has(name, "mini") || has(name, "nano")) return ModelPrice{0.50, 0.05, 0.50, 3.00};
    return ModelPrice{3.00, 0.30, 3.00, 18.00};
  }
  // Must stay above the general "gpt-5" test, which would match these names too.
  if (starts(name, "gpt-5.4") || starts(name, "gpt-5-4")) {
    if (has(name, "mini")) return ModelPrice{0.75, 0.075, 0.75, 4.50};
    if (has(name, "nano")) return ModelPrice{0.20, 0.02, 0.20, 1.25};
    if (has(name, "pro")) return ModelPrice{30.00, 3.00, 30.00, 180.00};
    return ModelPrice{2.50, 0.25, 2.50, 15.00};
  }
  if (starts(name, "gpt-5.3") || starts(name, "gpt-5.2")) {
    if (has(name, "spark") || has(name, "mini")) return ModelPrice{0.40, 0.04, 0.40, 2.00};
    return ModelPrice{1.75, 0.175, 1.75, 14.00};
  }
  // "codex" may stand anywhere, so "codex-mini" lands here and costs 0.25 for input, but
  // "gpt-5.3-codex" was already priced above.
  if (starts(name, "gpt-5") || has(name, "codex")) {
    if (has(name, "nano")) return ModelPrice{0.05, 0.005, 0.05, 0.40};
    if (has(name, "mini")) return ModelPrice{0.25, 0.025, 0.25, 2.00};
    return ModelPrice{1.25, 0.125, 1.25, 10.00};
  }
  if (starts(name, "gpt-4.1")) {
    if (has(name, "nano")) return ModelPrice{0.10, 0.025, 0.10, 0.40};
    if (has(name, "mini")) return ModelPrice{0.40, 0.10, 0.40, 1.60};
    return ModelPrice{2.00, 0.50, 2.00, 8.00};
  }
  if (starts(name, "gpt-4o")) {
    if (has(name, "mini")) return ModelPrice{0.15, 0.075, 0.15, 0.60};
    return ModelPrice{2.50, 1.25, 2.50, 10.00};
  }
  if (starts(name, "o3")) {
    if (has(name, "mini")) return ModelPrice{1.10, 0.275, 1.10, 4.40};
    return ModelPrice{2.00, 0.50, 2.00, 8.00};
  }
  if (starts(name, "o4-mini")) return ModelPrice{1.10, 0.275, 1.10, 4.40};
  if (has(name, "gemini")) {
    if (has(name, "flash-lite")) return ModelPrice{0.10, 0.01, 0.10, 0.40};
    if (has(name, "flash")) return ModelPrice{0.30, 0.03, 0.30, 2.50};
    // "gemini-3-flash" never gets this far, because the flash tests come first.
    if (has(name, "gemini-3") || has(name, "gemini-4")) return ModelPrice{2.00, 0.20, 2.00, 12.00};
    return ModelPrice{1.25, 0.125, 1.25, 10.00};
  }
  if (has(name, "kimi") || has(name, "moonshot")) return ModelPrice{0.60, 0.15, 0.60, 2.50};
  if (has(name, "deepseek")) {
    if (has(name, "r1") || has(name, "reasoner")) return ModelPrice{0.55, 0.14, 0.55, 2.19};
    return ModelPrice{0.27, 0.07, 0.27, 1.10};
  }
  if (has(name, "zari")) {
    if (has(name, "mini") || has(name, "fast")) return ModelPrice{0.30, 0.075, 0.30, 0.50};
    return ModelPrice{3.00, 0.75, 3.00, 15.00};
  }
  return std::nullopt;
}

}  // namespace mirvane::core
