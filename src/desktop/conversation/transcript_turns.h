// A thread's transcript cut into turns, each user message with what
// followed it, and the 64-bit keys that tell the list which rows changed.
// Pure functions over the items.
#pragma once

#include "core/model/threads/chat_item.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct TranscriptTurn {
  std::optional<size_t> user_message;
  std::optional<uint64_t> duration_ms;
  // The turn's TurnEnd item; none while the turn runs.
  std::optional<size_t> end_item;
  // Items that fold into the work summary, and items always shown in full.
  std::vector<size_t> work_items;
  std::vector<size_t> shown_items;

  bool operator==(const TranscriptTurn&) const = default;
};

// The image files the built-in image-generation tool made: the item's own
// images, else its output read as an absolute path of an existing regular
// image file. Empty for every other item.
std::vector<std::filesystem::path> generated_image_paths(const core::ChatItem& item);

// Splits the items after one user message (`turn`, indices into `items`)
// into work and shown items, and finds the turn's end.
TranscriptTurn split_turn_items(const std::vector<core::ChatItem>& items,
                                std::optional<size_t> user_message,
                                const std::vector<size_t>& turn);

// The turns of the items from `first_item` on, given that every turn
// before `first_item` is unchanged: `turns` keeps its turns that end before
// the turn holding `first_item` and recomputes the rest. Returns how many
// turns were kept.
size_t update_transcript_turns(const std::vector<core::ChatItem>& items, size_t first_item,
                             std::vector<TranscriptTurn>& turns);
std::vector<TranscriptTurn> transcript_turns(const std::vector<core::ChatItem>& items);

// Cheap change measure of one item: equal for equal items, different when
// an item grew or changed state in the usual ways. Not a hash.
uint64_t chat_item_weight(const core::ChatItem& item);

// What a turn row's look depends on besides its items.
struct RowContext {
  bool working = false;    // running and not stopping
  bool running = false;
  bool stopping = false;
  bool remote = false;     // the thread runs on another device
  uint64_t remote_files_revision = 0;
  uint64_t revisions[3] = {0, 0, 0};

  bool operator==(const RowContext&) const = default;
};

uint64_t turn_row_key(size_t k, const TranscriptTurn& turn, bool last,
                      const std::vector<core::ChatItem>& items, const RowContext& ctx);
// The working line's key: its text, and the view's revisions it is drawn
// for (the text's indent, the theme).
uint64_t status_row_key(std::string_view status_text, const RowContext& ctx);
inline constexpr uint64_t kFinalRowKey = ~uint64_t{0};

}  // namespace mirvane::desktop
