// The values of a secrets card, stored in an environment file on this
// computer: ".env" (or the card's target) inside the thread's workspace,
// else "secrets.env" in the app home. The message sent back to the agent
// names the file and the keys, never a value.
//
// The file is replaced atomically; a new file is private to the user
// (0600), an existing one keeps its mode. A link at the target is followed
// only to a file inside the workspace, and so are links among the folders
// on the way. The functions block on file input and output and keep no
// state; callers run them off the UI thread, one save at a time.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct SecretEntry {
  std::string key;
  std::string value;
};

struct SecretEnvTarget {
  std::filesystem::path path;  // absolute (workspace or app home joined with the file)
  std::string display_path;    // ".env", "config/.env", "~/.mirvane/secrets.env"
};

struct SavedSecrets {
  std::string display_path;
  std::filesystem::path path;      // the file written (a link's target when the target is a link)
  std::vector<std::string> keys;   // trimmed, in entry order, repeats kept
};

// Where a card's values go. `target_env_file` must be a relative path
// without ".." components; it is not looked at without a workspace. Only
// the text is checked here; links are checked when the file is written.
base::Result<SecretEnvTarget> resolve_secret_env_target(
    const std::optional<std::filesystem::path>& workspace,
    const std::optional<std::string>& target_env_file);

// Validates the entries (blank values dropped, keys as environment variable
// names), then merges them into the file: lines setting one of the keys are
// rewritten, other lines kept, new keys appended. Fails without writing on
// any validation or read error.
base::Result<SavedSecrets> write_secrets_env_file(
    const std::optional<std::filesystem::path>& workspace,
    const std::optional<std::string>& target_env_file, const std::vector<SecretEntry>& entries);

// The text of `old_text` with `entries` (already validated and trimmed)
// merged in, ending with a line feed.
std::string merge_env_text(std::string_view old_text, const std::vector<SecretEntry>& entries);

// The value as it follows "=": bare when it holds no white space and none
// of the characters " # $ ' ` \, else between double quotes with "\", '"',
// line feeds and carriage returns escaped.
std::string quote_env_value(std::string_view value);

// "Saved secrets locally to `.env` (keys: A, B). You can read them from that file."
std::string secrets_saved_message(const SavedSecrets& saved);

}  // namespace mirvane::core
