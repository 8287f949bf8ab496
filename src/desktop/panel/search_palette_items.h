// The threads the window's search palette lists below its commands, each
// with a line saying where it runs.
#pragma once

#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/search_palette.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// "device · where it runs" of a listed thread: the device (`local_name`
// for this computer), then the project's name and "Worktree" or "Current
// folder", or "Chats only" without a folder.
std::string palette_thread_detail(const MirrorState& state, const core::Thread& thread,
                                  std::string_view local_name);

// The threads worth jumping to, in the state's order: no member threads, no
// group chat's own thread (a bot's chat stays), no untouched new thread.
std::vector<SearchItem> palette_thread_items(const MirrorState& state, std::string_view local_name);

// The project folders as rows that make their folder the window's project.
std::vector<SearchItem> palette_project_items(const std::vector<std::filesystem::path>& folders);

// The projects palette's rows: each folder but the active one (compared as
// paths), starting a new thread there.
std::vector<SearchItem> palette_project_entries(const std::vector<std::filesystem::path>& folders,
                                                const std::optional<std::filesystem::path>& active);

// A terminal page as the palette lists it: its id and its display title.
struct PalettePage {
  PalettePage(std::string i, std::string t) : id(std::move(i)), title(std::move(t)) {}
  std::string id;
  std::string title;
};

// The pages of the shown terminal workspace as rows that show that page.
std::vector<SearchItem> palette_terminal_page_items(const std::vector<PalettePage>& pages);

}  // namespace mirvane::desktop
