// The files a bot's reply names: the images its turn wrote become image
// cards and leave the text, the documents it wrote become file cards and
// keep their link, a local image that is no card turns into a link to the
// file, and bubbles left with nothing to show go. What the disk says about
// a path (a `FileFact`) is looked up on the blocking pool and handed in;
// the scan itself never touches the disk, so it runs on the UI thread.
#pragma once

#include "core/model/threads/chat_item.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// What a path is on this computer. Blocking to make (`probe_file_fact`).
struct FileFact {
  bool regular = false;
  std::optional<uint64_t> mtime;
  std::optional<uint64_t> size;
  // An image file whose header gave a size, and its picture to fit a card.
  std::optional<QSize> image_size;
  QImage picture;
  // The resolved path; empty when it does not resolve.
  std::filesystem::path canonical;
};
// Stats (never opening a FIFO), resolves and, for an image file, reads
// its header and picture.
FileFact probe_file_fact(const std::filesystem::path& path);

// The seconds a reply's turn may have written files in.
struct ReplyWindow {
  bool known = false;
  uint64_t from = 0;
  uint64_t to = 0;
  bool turn_may_write = false;
  bool contains(uint64_t secs) const { return known && turn_may_write && from <= secs && secs <= to; }
};
// A finished reply at `at`: from `at` minus the turn's duration rounded up
// plus 1 (61 without one) to `at` plus 2.
ReplyWindow finished_reply_window(uint64_t at, std::optional<uint64_t> duration_ms, bool turn_may_write);
// A reply still coming: the last 300 seconds up to 5 from now.
ReplyWindow live_reply_window(std::optional<uint64_t> now, bool turn_may_write);
// Some finished tool call of the turn may have written files.
bool turn_may_write(const std::vector<core::ChatItem>& items);

// The image paths a finished tool item shows.
std::vector<std::filesystem::path> tool_item_images(const core::ChatItem& item);

// The fact of a path; null while it is not known yet.
using FileFactLookup = std::function<const FileFact*(const std::filesystem::path&)>;

struct ReplyScanContext {
  std::optional<std::filesystem::path> base_folder;
  std::optional<std::filesystem::path> home;
  std::filesystem::path app_home;
  bool remote = false;
  ReplyWindow window;
  FileFactLookup facts;
  std::vector<std::filesystem::path> images;
  std::vector<std::filesystem::path> documents;
  // Paths the scan needed a fact of and found none.
  std::vector<std::filesystem::path> missing;
};

// Equal component by component ("/" and "\" both separate, "." and
// repeated separators ignored), or, unless `components_only`, by the
// resolved paths the facts know.
bool file_refs_contains(const ReplyScanContext& ctx, const std::vector<std::filesystem::path>& list,
                        const std::filesystem::path& path, bool components_only);

// Scans one bubble: may add to the image and document lists and rewrite
// the bubble; false when the bubble is not to be shown.
bool filter_reply_bubble(ReplyScanContext& ctx, std::string& bubble);

}  // namespace mirvane::desktop
