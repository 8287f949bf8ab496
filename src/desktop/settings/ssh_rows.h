// The rules of the SSH servers page and its editor over the model: what a
// server row shows (connection state, share line, the removal question)
// and what the editor card shows (title, status line, which buttons work).
// Plain C++; every text is translated here.
#pragma once

#include "desktop/settings/settings.h"

#include <optional>
#include <string>

namespace mirvane::desktop {

enum class Tone : uint8_t { Muted, Success, Warning, Danger };

struct ToneText {
  std::string text;
  Tone tone = Tone::Muted;
  bool operator==(const ToneText&) const = default;
};

// The label beside a server's name and its dot's colour (the tone).
ToneText ssh_connection_label(const SshConnState& state);
// The line under the address while signed in, none without a share.
std::optional<ToneText> ssh_share_line(const ShareStatus& status);
// The confirmation asked before removing `server`.
std::string ssh_remove_question(const core::SshServer& server);

struct SshEditorView {
  std::string title;
  // Test connection and Done wait: a save runs or the form is incomplete.
  bool blocked = false;
  std::optional<ToneText> status;
  std::string test_label;
  bool test_enabled = false;
  bool save_enabled = false;
  // The sign-in choice's explanation.
  std::string auth_hint;
};
SshEditorView ssh_editor_view(const SshEditor& editor);

}  // namespace mirvane::desktop
