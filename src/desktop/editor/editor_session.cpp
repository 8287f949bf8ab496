/*
 * Runs the editor's file reads, writes and reload checks as blocking jobs and applies their
 * results to the open-files model. Each operation takes what it needs from the model first, hands
 * copies to a job, and touches the model again in the result callback. The callbacks reach the
 * session through a weak pointer to a shared cell, which the destructor empties. A save can take
 * two rounds: one that finds a conflict and asks, and a second that writes without the check.
 */
#include "desktop/editor/editor_session.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"
#include "desktop/editor/editor_rules.h"

#include <utility>
#include <vector>

namespace mirvane::desktop {
namespace fs = std::filesystem;
namespace {

// The stamp stays empty for another device's file, so a later save has no disk state to compare
// with.
struct ReadDone {
  FileContent content;
  std::optional<FileStamp> stamp;
};

// With conflict set nothing was written, and stamp describes the file found on disk.
struct SaveDone {
  bool conflict = false;
  std::optional<FileStamp> stamp;
};

using Reloaded = std::vector<std::pair<ReloadProbe, LocalRead>>;

}  // namespace

EditorSession::EditorSession(EditorIo io)
    : io_(std::move(io)), self_(std::make_shared<EditorSession*>(this)) {}

// The cell dies with self_, unless a running callback holds a lock on it; that callback's copy
// then reads null. This is why callbacks test both the lock and the pointer inside.
EditorSession::~EditorSession() { *self_ = nullptr; }

void EditorSession::open_file(const std::optional<std::string>& device, const fs::path& path) {
  if (!files_.open(device, path)) return;
  std::weak_ptr<EditorSession*> weak = self_;
  run_blocking<ReadDone>(
      io_.runner, io_.post,
      [service = io_.service_call, agent = io_.device_call, device, path]() -> base::Result<ReadDone> {
        if (device) return ReadDone{read_remote_file(service, agent, *device, path), std::nullopt};
        LocalRead r = read_local_file(path);
        return ReadDone{std::move(r.content), r.stamp};
      },
      [weak, device, path](base::Result<ReadDone> r) {
        auto self = weak.lock();
        if (!self || !*self) return;
        // A failed read becomes the entry's message, so the tab shows the reason instead of
        // staying in its loading state.
        if (!r) return (*self)->files_.apply_read(device, path, FileContent::message(r.error().full()), std::nullopt);
        (*self)->files_.apply_read(device, path, std::move(r->content), r->stamp);
      });
}

void EditorSession::save(std::size_t index, const std::string& text, std::function<void(bool)> done) {
  auto job = files_.begin_save(index, text);
  if (!job) {
    if (done) done(false);
    return;
  }
  run_save(std::move(*job), true, std::move(done));
}

void EditorSession::run_save(SaveJob job, bool check_disk, std::function<void(bool)> done) {
  std::weak_ptr<EditorSession*> weak = self_;
  // The worker, the result callback and a possible second round after the question all need the
  // job, so they share one copy.
  auto shared_job = std::make_shared<SaveJob>(std::move(job));
  run_blocking<SaveDone>(
      io_.runner, io_.post,
      [call = io_.device_call, shared_job, check_disk]() -> base::Result<SaveDone> {
        const SaveJob& j = *shared_job;
        if (j.device) {
          if (auto err = write_remote_file(call, *j.device, j.path, j.bytes)) return base::Error(*err);
          return SaveDone{};
        }
        // A file deleted meanwhile is written again without a question.
        if (check_disk && j.expected) {
          auto now = local_file_stamp(j.path);
          // Returning before the write leaves the outside change intact until the user has
          // answered.
          if (now && *now != *j.expected) return SaveDone{true, now};
        }
        MIRVANE_TRY_STATUS(save_local_file(j.path, j.bytes));
        // The stamp is taken after the write and becomes the known one, so the next save does not
        // mistake this write for an outside change.
        return SaveDone{false, local_file_stamp(j.path)};
      },
      [weak, shared_job, done = std::move(done)](base::Result<SaveDone> r) mutable {
        auto self = weak.lock();
        if (!self || !*self) return;
        EditorSession& s = **self;
        if (!r) {
          s.files_.finish_save(*shared_job, false, std::nullopt);
          const std::string path = core::path_lossy(shared_job->path);
          const std::string err = r.error().full();
          if (s.report_failure)
            s.report_failure(core::i18n_translate_fmt("Failed to save {path}: {err}", {{"path", path}, {"err", err}}));
          if (done) done(false);
          return;
        }
        if (r->conflict) {
          if (!s.ask_overwrite) {
            if (done) done(false);
            return;
          }
          // The answer may come much later, so the session is looked up again before the second
          // round, which passes false for check_disk and so cannot ask twice.
          s.ask_overwrite(tab_label(shared_job->path), [weak, shared_job, done = std::move(done)](bool overwrite) mutable {
            auto again = weak.lock();
            if (!again || !*again || !overwrite) {
              if (done) done(false);
              return;
            }
            (*again)->run_save(std::move(*shared_job), false, std::move(done));
          });
          return;
        }
        s.files_.finish_save(*shared_job, true, r->stamp);
        if (done) done(true);
      });
}

void EditorSession::reload_changed_files() {
  if (reloading_) return;
  auto probes = files_.reload_probes();
  if (probes.empty()) return;
  // Cleared in the result callback before the result is examined, so a failed pass does not block
  // the later ones.
  reloading_ = true;
  std::weak_ptr<EditorSession*> weak = self_;
  run_blocking<Reloaded>(
      io_.runner, io_.post,
      [probes = std::move(probes)]() -> base::Result<Reloaded> {
        Reloaded out;
        for (const auto& p : probes) {
          auto now = local_file_stamp(p.path);
          // Unreadable metadata, or the stamp the entry knows: nothing to do.
          if (!now || (p.stamp && *now == *p.stamp)) continue;
          // The probe travels with the new content, so the model can match the read to the entry
          // it was made for.
          out.emplace_back(p, read_local_file(p.path));
        }
        return out;
      },
      [weak](base::Result<Reloaded> r) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->reloading_ = false;
        if (!r) return;
        for (const auto& [probe, read] : *r) (*self)->files_.apply_reload(probe, read);
      });
}

}  // namespace mirvane::desktop
