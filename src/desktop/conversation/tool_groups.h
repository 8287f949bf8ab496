// Runs of tool calls folded into one summary row ("Ran 3 commands, read 2
// files"), images of the image tool gathered into galleries, and which
// steps of a folded run show. Pure functions over the items.
#pragma once

#include "core/model/threads/chat_item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct ItemEntry {
  enum class Kind { Single, ToolGroup, ImageGroup };
  Kind kind = Kind::Single;
  std::vector<size_t> indices;

  bool operator==(const ItemEntry&) const = default;
};

// Approved approvals and TurnEnd items: never drawn in a list.
bool is_hidden_item(const core::ChatItem& item);
// Thinking, tool and hidden items: close together in a list.
bool is_step_item(const core::ChatItem& item);

std::vector<ItemEntry> group_item_entries(const std::vector<core::ChatItem>& items,
                                          const std::vector<size_t>& indices);

// The entry drawn live: the last index that is not hidden, when the list's
// turn runs and that index is a Single.
std::optional<size_t> latest_item(const std::vector<core::ChatItem>& items,
                                  const std::vector<size_t>& indices, bool turn_running);

// The top margin of entry `k`.
int entry_spacing(const std::vector<core::ChatItem>& items, const std::vector<ItemEntry>& entries,
                  size_t k, bool starts_list);

std::string count_phrase(uint64_t count, std::string_view singular, std::string_view plural);

struct ToolGroupSummary {
  std::string text;
  std::string_view icon;  // asset name, "icons/<name>.svg"
  uint64_t failed = 0;
  bool running = false;

  bool operator==(const ToolGroupSummary&) const = default;
};

ToolGroupSummary tool_group_summary(const std::vector<core::ChatItem>& items,
                                    const std::vector<size_t>& group);

// The group's indices less its hidden items.
std::vector<size_t> visible_steps(const std::vector<core::ChatItem>& items,
                                  const std::vector<size_t>& group);
// The steps from `skip` on, with every earlier running tool call.
std::vector<size_t> recent_steps(const std::vector<size_t>& steps, size_t skip,
                                 const std::vector<core::ChatItem>& items);

struct GroupExpansion {
  bool expanded = false;
  std::vector<size_t> shown;
  size_t hidden = 0;  // steps behind "Show {n} earlier steps"
};

// `stored`: the user's choice for the group, if any. `last_entry`: the
// group is the list's last entry.
GroupExpansion tool_group_expansion(const std::vector<core::ChatItem>& items,
                                    const std::vector<size_t>& group, std::optional<bool> stored,
                                    bool turn_running, bool last_entry);

// "Show 1 earlier step" / "Show {n} earlier steps", translated.
std::string earlier_steps_text(size_t hidden);
// "Generated image" / "Generated {n} images", translated.
std::string generated_images_text(size_t count);

}  // namespace mirvane::desktop
