/*
 * Turns a card's fields and the typed texts into entries or one error string, and records a
 * finished save. Both field checks read values through the same trimming helper, so they agree on
 * what counts as empty.
 */
#include "desktop/cards/secret_card_state.h"

#include "core/model/white_space.h"

namespace mirvane::desktop {

namespace {

std::string_view trimmed_text(const std::map<std::string, std::string>& texts,
                              const std::string& key) {
  const auto found = texts.find(key);
  return found == texts.end() ? std::string_view() : core::trim_white_space(found->second);
}

}  // namespace

SecretEntries secret_entries(const core::SecretCardData& card,
                             const std::map<std::string, std::string>& texts) {
  std::vector<core::SecretEntry> entries;
  std::string missing;
  for (const auto& field : card.fields) {
    const std::string_view value = trimmed_text(texts, field.key);
    if (value.empty()) {
      if (!field.required) continue;
      if (!missing.empty()) missing += ", ";
      missing += field.key;
      continue;
    }
    entries.push_back(core::SecretEntry{field.key, std::string(value)});
  }
  // A single missing required field discards the collected entries, so no partial list is
  // returned. The loop has run to its end by then, so blank required A and C are both named.
  if (!missing.empty()) return "Missing required fields: " + missing;
  return entries;
}

bool secret_card_can_save(const core::SecretCardData& card,
                          const std::map<std::string, std::string>& texts) {
  for (const auto& field : card.fields) {
    if (field.required && trimmed_text(texts, field.key).empty()) return false;
  }
  return true;
}

void SecretCardState::saved_to(core::SavedSecrets saved) {
  // Built before the move below, while saved still holds its contents.
  pending_ = core::secrets_saved_message(saved);
  saved_ = std::move(saved);
  error_.reset();
}

}  // namespace mirvane::desktop
