#include "core/links/pty_host/agent_kind.h"

#include "base/unicode_case.h"

#include <array>
#include <string>
#include <vector>

namespace mirvane::core {

namespace {

struct AgentPhrases {
  std::string_view id;
  std::vector<std::string_view> phrases;
};

const std::array<AgentPhrases, 12>& table() {
  static const std::array<AgentPhrases, 12>& t = *new std::array<AgentPhrases, 12>{{
      {"claude", {"claude code", "claude-code", "claude"}},
      {"codex", {"openai codex", "codex"}},
      {"antigravity", {"antigravity", "agy"}},
      {"gemini", {"gemini cli", "gemini"}},
      {"cursor", {"cursor-agent", "cursor"}},
      {"opencode", {"opencode"}},
      {"hermes", {"hermes"}},
      {"kimi", {"kimi"}},
      {"zari", {"zari"}},
      {"droid", {"droid"}},
      {"kilocode", {"kilocode"}},
      {"openclaw", {"openclaw"}},
  }};
  return t;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool has_word(std::string_view text, std::string_view phrase) {
  size_t at = text.find(phrase);
  while (at != std::string_view::npos) {
    const bool before = at == 0 || !ascii_alnum(text[at - 1]);
    const size_t end = at + phrase.size();
    const bool after = end == text.size() || !ascii_alnum(text[end]);
    if (before && after) return true;
    at = text.find(phrase, at + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string_view> agent_kind_in_text(std::string_view text) {
  const std::string lower = base::unicode_lower(text);
  for (const auto& row : table())
    for (auto phrase : row.phrases)
      if (has_word(lower, phrase)) return row.id;
  return std::nullopt;
}

}  // namespace mirvane::core
