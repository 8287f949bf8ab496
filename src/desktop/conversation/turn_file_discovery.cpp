// The conversation view's file discovery: the images and documents a turn
// made or names, found on this computer or another device, and the reading
// of an image's size off the UI thread.

#include "desktop/conversation/conversation_view.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/conversation/reply_markdown.h"
#include "desktop/kit/click_frame.h"
#include "platform/home_dir.h"

#include "core/model/threads/tool_describe.h"
#include "desktop/conversation/remote_files.h"
#include "desktop/conversation/turn_documents.h"
#include "desktop/conversation/reply_links.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/tool_groups.h"
#include "desktop/kit/markdown_document.h"
#include "core/model/paths.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

// Seconds since the epoch. A clock set before 1970 gives nothing, as its negative count would turn
// into a huge unsigned value.
std::optional<uint64_t> clock_now() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (secs < 0) return std::nullopt;
  return static_cast<uint64_t>(secs);
}

// A regular file's modification time; a stat, which never blocks on FIFOs.
std::optional<uint64_t> regular_file_mtime(const std::filesystem::path& path) {
  struct stat st {};
  // `stat` follows symbolic links, so a link to a regular file yields the target's time.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_mtime);
}

}  // namespace

// Walks the links in the turn's shown replies and sorts the files they name into `images` and
// `documents`, which may already hold entries. Probe results are stored by a later signal, so an
// image requested here for the first time is not listed yet; a later call picks it up.
void ConversationView::find_local_turn_files(const TranscriptTurn& turn, bool running,
                                             std::vector<std::filesystem::path>& images,
                                             std::vector<std::filesystem::path>& documents) {
  std::optional<std::filesystem::path> home;
  if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  const std::filesystem::path app_home = core::app_home_dir();
  const TurnWindow window = turn_window(rows_.items(), turn, running, clock_now());
  // Images that the turn's tools generated are gathered first, so that `add_image` can leave out a
  // reply's link to the same path.
  std::vector<std::filesystem::path> generated;
  for (size_t i : turn.work_items) {
    for (auto& p : generated_image_paths(rows_.items()[i])) generated.push_back(std::move(p));
  }
  auto belongs = [&](const std::filesystem::path& p) {
    // For a thread file the modification time is not compared with the window; the file only has
    // to exist as a regular one.
    if (is_thread_file_path(p, false, app_home)) return regular_file_mtime(p).has_value();
    const std::optional<uint64_t> mtime = regular_file_mtime(p);
    return mtime && window.contains(*mtime);
  };
  // An image counts once its header gave a size.
  auto add_image = [&](const std::filesystem::path& p) {
    // The request comes before the tests that may drop the image, because it also notes the path
    // in `row_images_`.
    request_image(p);
    const ImageProbe* probe = images_.find(p.string());
    if (!probe || probe->kind != ImageProbe::Kind::Image) return;
    if (std::find(generated.begin(), generated.end(), p) != generated.end()) return;
    file_refs_push_unique(images, p, false);
  };
  for (size_t i : turn.shown_items) {
    const auto* a = rows_.items()[i].get<core::AssistantItem>();
    if (!a) continue;
    const ShapedText shaped = reply_bubbles(a->text);
    // Spares parsing a reply that has no `[`, the character that opens a Markdown link.
    if (shaped.str().find('[') == std::string_view::npos) continue;
    for (const MarkdownLink& link : markdown_links(shaped.str())) {
      const std::optional<FileLinkTarget> t = file_link_target(link.url, tool_root(), home);
      if (!t) continue;
      // A link written as an image is taken as an image or not at all, and the `inside` test
      // further down applies to plain links only.
      if (link.image) {
        if (core::is_image_file(t->path) && belongs(t->path)) add_image(t->path);
        continue;
      }
      if (t->inside || !belongs(t->path)) continue;
      if (core::is_image_file(t->path)) {
        add_image(t->path);
      } else if (is_document_extension(t->path)) {
        file_refs_push_unique(documents, t->path, false);
      }
    }
  }
}

// The counterpart for files on another device, whose times must be asked for instead of read with
// a stat. It gathers the references of all shown replies, fetches the times in a single lookup and
// then takes files in reference order. Images are held back in `found_images` and placed last,
// since one without a local copy goes to `documents`.
void ConversationView::find_remote_turn_files(const TranscriptTurn& turn, bool running,
                                              std::vector<std::filesystem::path>& images,
                                              std::vector<std::filesystem::path>& documents) {
  std::vector<std::filesystem::path> refs;
  for (size_t i : turn.shown_items) {
    const auto* a = rows_.items()[i].get<core::AssistantItem>();
    if (!a) continue;
    const ShapedText shaped = reply_bubbles(a->text);
    if (shaped.str().find('[') == std::string_view::npos) continue;
    collect_remote_file_refs(shaped.str(), project_, refs);
  }
  if (refs.empty()) return;
  std::vector<std::filesystem::path> generated;
  for (size_t i : turn.work_items) {
    for (auto& p : generated_image_paths(rows_.items()[i])) generated.push_back(std::move(p));
  }
  const TurnWindow window = turn_window(rows_.items(), turn, running, clock_now());
  // When this is false nothing is queried, and only paths accepted by `is_thread_file_path` are
  // taken.
  const bool by_time = window.present && window.changes_files;
  std::vector<std::filesystem::path> found_images;
  auto listed = [](const std::vector<std::filesystem::path>& list, const std::filesystem::path& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  auto take = [&](const std::filesystem::path& p) {
    if (core::is_image_file(p)) {
      found_images.push_back(p);
    } else if (is_document_extension(p)) {
      file_refs_push_unique(documents, p, true);
    }
  };
  auto skipped = [&](const std::filesystem::path& p) {
    return listed(documents, p) || listed(images, p) || listed(generated, p);
  };
  // The files that count by time are asked for together, in order.
  std::vector<std::string> query;
  if (by_time) {
    for (const std::filesystem::path& p : refs) {
      if (skipped(p) || is_thread_file_path(p, true, {})) continue;
      // Each path is asked for once, so its position in `query` is also its position in the
      // answer.
      if (std::find(query.begin(), query.end(), p.string()) == query.end()) query.push_back(p.string());
    }
  }
  std::vector<std::optional<uint64_t>> times;
  // Needs `machine_` to be set. Without the lookup `times` stays empty and no file counts by its
  // time.
  if (!query.empty() && lookups_.file_mtimes) times = lookups_.file_mtimes(*machine_, query);
  auto in_window = [&](const std::filesystem::path& p) {
    const auto at = std::find(query.begin(), query.end(), p.string());
    const size_t k = static_cast<size_t>(at - query.begin());
    // Guards against a short answer: with three queries and two times, the third path has k = 2,
    // which is not below 2, so it is outside the window.
    return at != query.end() && k < times.size() && times[k] && window.contains(*times[k]);
  };
  for (const std::filesystem::path& p : refs) {
    // Asked again here because `documents` grows during the loop, which drops a repeated
    // reference.
    if (skipped(p)) continue;
    if (is_thread_file_path(p, true, {}) || in_window(p)) take(p);
  }
  // `found_images` can hold a path twice; both branches below look for an equal entry before
  // adding.
  for (const std::filesystem::path& p : found_images) {
    // Until its copy exists an image shows as a file.
    if (display_path(p).empty()) {
      file_refs_push_unique(documents, p, true);
    } else if (!listed(images, p)) {
      images.push_back(p);
    }
  }
}

// Gives the path to read the picture from: the path itself when there is no machine, when it is no
// image or when a regular file stands there on this computer, else the local copy. An empty result
// means there is no copy, and callers must check for it.
std::filesystem::path ConversationView::display_path(const std::filesystem::path& path) {
  if (!machine_ || !core::is_image_file(path)) return path;
  std::error_code ec;
  // With the error code a failed check counts as "not a regular file" and does not throw.
  if (std::filesystem::is_regular_file(path, ec)) return path;
  if (!lookups_.image_local_copy) return {};
  // `/r/x/../a.png` is asked for as `/r/a.png`; the change is purely textual and looks at no disk.
  return lookups_.image_local_copy(*machine_, path.lexically_normal().generic_string()).value_or(std::filesystem::path());
}

// Starts one probe for a path that `images_` does not know yet. The path is noted in `row_images_`
// before the early return, so a row showing an already known image is recorded too.
void ConversationView::request_image(const std::filesystem::path& path) {
  const std::string key = path.string();
  if (row_images_) row_images_->push_back(key);
  if (images_.known(key)) return;
  // Marked before the work starts, so that a second request during the probe returns early.
  images_.mark_pending(key);
  // Read off the UI thread; the watcher is the view's child, so a result
  // that arrives after the view is gone goes nowhere.
  auto promise = std::make_shared<QPromise<ImageProbe>>();
  QFuture<ImageProbe> future = promise->future();
  promise->start();
  // The task holds the promise and a copy of the path but not the view, which may be destroyed
  // while the probe runs. `QPromise` cannot be copied, hence the shared pointer.
  QThreadPool::globalInstance()->start([promise, path] {
    promise->addResult(probe_image(path, kImageFit));
    promise->finish();
  });
  auto* watcher = new QFutureWatcher<ImageProbe>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
    ImageProbe probe;
    // If the promise ended without a result, a default probe is stored, so the key does not stay
    // pending.
    if (watcher->future().resultCount() > 0) probe = watcher->result();
    watcher->deleteLater();
    images_.store(key, std::move(probe));
    image_ready(key);
  });
  // Set only after the signal is connected, so that a probe that finishes at once is not missed.
  watcher->setFuture(future);
}

}  // namespace mirvane::desktop
