// The thread a send from a new chat creates before its message goes: made
// by the client (a fresh id and creation key), in the window's project and
// workspace, with the composer's agent and the default access, titled after
// the prompt.
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "core/model/threads/thread.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// Another device a new chat runs on: its id and display name.
struct NewChatDevice {
  std::string id;
  std::string name;
};

// The title: the prompt's first line cut to 60 characters, "Image" for a
// prompt of attachments only. The default model and effort go with the
// default agent only; another agent starts on its own defaults. A chat on
// another device names that device (none: this computer).
core::Thread composer_new_thread(const core::Prefs& prefs, std::string agent, std::string_view text,
                                 const std::optional<std::filesystem::path>& project,
                                 const std::optional<std::string>& workspace,
                                 const std::optional<NewChatDevice>& device = std::nullopt);

}  // namespace mirvane::desktop
