/*
 * Turns agent output into what the thread layer keeps: an image becomes a file in the app's image
 * folder, an element of a plan event becomes a PlanEntry. The two functions share no state. Both
 * answer input they cannot use with an empty optional instead of an error, so a caller cannot tell
 * why an image was not kept.
 */
#include "core/model/threads/tool_images.h"

#include "base/base64.h"
#include "base/files.h"
#include "core/model/threads/labels.h"

#include <system_error>

namespace mirvane::core {

std::optional<std::filesystem::path> tool_image_save(std::uint64_t thread, std::string_view call_id,
                                                     std::size_t index,
                                                     const zorbel::ToolImage& image) {
  if (image.omitted) return std::nullopt;
  auto bytes = base::base64_decode(image.data);
  if (!bytes) return std::nullopt;
  std::string id;
  // Dropping other characters keeps path separators and dots out of the file name; "_" and "-"
  // stay. "call:1/x" gives "call1x", and an id with nothing usable leaves an empty part, as in
  // "7--0.png".
  for (char c : call_id) {
    if (id.size() >= 48) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      id += c;
  }
  const std::string& mime = image.mime_type;
  // A type outside this list gets "png"; the bytes are written as decoded, without conversion.
  std::string_view ext = mime == "image/jpeg" || mime == "image/jpg" ? "jpg"
                         : mime == "image/gif"                        ? "gif"
                         : mime == "image/webp"                       ? "webp"
                                                                      : "png";
  auto dir = app_images_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  auto path = dir / (std::to_string(thread) + "-" + id + "-" + std::to_string(index) + "." +
                     std::string(ext));
  if (!base::write_file_atomic(path, *bytes).ok()) return std::nullopt;
  return path;
}

std::optional<PlanEntry> plan_entry_from_json(const base::codec::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto* content = entry.find("content");
  if (!content || !content->is_string()) return std::nullopt;
  auto* status = entry.find("status");
  return PlanEntry{content->as_string(),
                   status && status->is_string() ? status->as_string() : std::string("pending")};
}

}  // namespace mirvane::core
