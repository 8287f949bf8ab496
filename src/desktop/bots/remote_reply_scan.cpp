/*
 * Scans the bubbles in three passes: the references are collected, the paths whose time matters go
 * to the look-up in one call, and then each reference is taken or dropped in its original order. A
 * thread file needs no time; another file needs a known one inside the window.
 */
#include "desktop/bots/remote_reply_scan.h"

#include "core/model/threads/tool_describe.h"
#include "desktop/conversation/remote_files.h"
#include "desktop/conversation/turn_documents.h"

#include <algorithm>

namespace mirvane::desktop {

namespace fs = std::filesystem;

std::vector<fs::path> scan_remote_reply(const std::vector<std::string>& bubbles, const std::optional<fs::path>& folder,
                                        const ReplyWindow& window, const std::vector<fs::path>& images,
                                        std::vector<fs::path>& documents, const DeviceFileTimes& times) {
  std::vector<fs::path> refs;
  for (const std::string& b : bubbles)
    if (b.find('[') != std::string::npos) collect_remote_file_refs(b, folder, refs);
  std::vector<fs::path> found;
  if (refs.empty()) return found;
  const ReplyScanContext plain;
  auto listed = [&](const std::vector<fs::path>& list, const fs::path& p) {
    return file_refs_contains(plain, list, p, true);
  };
  auto skipped = [&](const fs::path& p) { return listed(images, p) || listed(documents, p); };
  // The files that count by their time are asked for together, in order.
  std::vector<std::string> query;
  if (window.known && window.turn_may_write) {
    for (const fs::path& p : refs) {
      if (skipped(p) || is_thread_file_path(p, true, {})) continue;
      if (std::find(query.begin(), query.end(), p.string()) == query.end()) query.push_back(p.string());
    }
  }
  std::vector<std::optional<uint64_t>> known;
  if (!query.empty() && times) known = times(query);
  auto in_window = [&](const fs::path& p) {
    // Answers match the query by position. A missing look-up, a short answer or an absent time
    // leaves the file out.
    const auto at = std::find(query.begin(), query.end(), p.string());
    const size_t k = static_cast<size_t>(at - query.begin());
    return at != query.end() && k < known.size() && known[k] && window.contains(*known[k]);
  };
  for (const fs::path& p : refs) {
    if (skipped(p)) continue;
    if (!is_thread_file_path(p, true, {}) && !in_window(p)) continue;
    if (core::is_image_file(p)) {
      if (!listed(found, p)) found.push_back(p);
    } else if (is_document_extension(p)) {
      // `skipped` reads this same list, so a later reference to the document is dropped there;
      // repeated images are caught through `found`.
      file_refs_push_unique(documents, p, true);
    }
  }
  return found;
}

}  // namespace mirvane::desktop
