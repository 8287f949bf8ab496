// Tool-result images kept as files, and plan entries taken from an agent's
// plan event.
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/chat_item.h"
#include "zorbel/protocol/tool_image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mirvane::core {

// Writes the decoded image into <app home>/images (created when missing) as
// "<thread>-<call id's ASCII letters and digits, at most 48>-<index>.<ext>"
// and gives its path; none for an omitted image, data that is not Base64,
// or a folder or file that cannot be written.
std::optional<std::filesystem::path> tool_image_save(std::uint64_t thread, std::string_view call_id,
                                                     std::size_t index,
                                                     const zorbel::ToolImage& image);

// A plan entry from one element of a plan event: none unless `content` is a
// string; `status` the string `status`, else "pending".
std::optional<PlanEntry> plan_entry_from_json(const base::codec::Value& entry);

}  // namespace mirvane::core
