// The state of one secrets card around a save: which values are missing,
// the entries to write, the saved result, and the message to the agent
// that waits while its thread is busy. The values themselves stay in the
// card's masked inputs until saved; this state never holds them.
#pragma once

#include "core/links/fs_ops/secrets_env.h"
#include "core/model/ui_cards/ui_card.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::desktop {

// The entries to write, or the error line to show ("Missing required
// fields: A, B").
using SecretEntries = std::variant<std::vector<core::SecretEntry>, std::string>;

// From the input texts by field key (a key without an input reads empty):
// trimmed values in card order, optional empty fields left out.
SecretEntries secret_entries(const core::SecretCardData& card,
                             const std::map<std::string, std::string>& texts);

// Every required field (the default) has a non-blank text.
bool secret_card_can_save(const core::SecretCardData& card,
                          const std::map<std::string, std::string>& texts);

class SecretCardState {
 public:
  bool saved() const { return saved_.has_value(); }
  const std::optional<core::SavedSecrets>& saved_secrets() const { return saved_; }
  const std::optional<std::string>& error() const { return error_; }
  // The message that still has to reach the thread.
  const std::optional<std::string>& pending_message() const { return pending_; }

  void set_error(std::string message) { error_ = std::move(message); }
  // An input's text changed.
  void clear_error() { error_.reset(); }
  // The file was written: the card is done and its message waits to go.
  void saved_to(core::SavedSecrets saved);
  // The thread took the message.
  void message_sent() { pending_.reset(); }

 private:
  std::optional<core::SavedSecrets> saved_;
  std::optional<std::string> error_;
  std::optional<std::string> pending_;
};

}  // namespace mirvane::desktop
