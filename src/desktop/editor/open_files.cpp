/*
 * Holds the list of open files and carries each entry from loading to an editor or a message. Work
 * that runs elsewhere takes a snapshot (begin_save, reload_probes) and comes back through
 * finish_save or apply_reload, which look the entry up again by device and path, since indexes
 * shift as entries open and close. The revision and stamp in the snapshot then decide whether the
 * result still fits the entry.
 */
#include "desktop/editor/open_files.h"

#include "core/model/i18n/i18n.h"
#include "desktop/editor/editor_rules.h"

namespace mirvane::desktop {
namespace fs = std::filesystem;

std::optional<std::size_t> OpenFiles::current() const {
  if (current_ && *current_ < files_.size()) return current_;
  return std::nullopt;
}

// The pointer goes into the vector, so opening, closing or clearing entries may leave it dangling.
const OpenFile* OpenFiles::current_file() const {
  auto i = current();
  return i ? &files_[*i] : nullptr;
}

// Two absent devices compare equal, so a local path matches only local entries. Paths are compared
// as written: "/p/a" and "/p/./a" are two entries.
std::optional<std::size_t> OpenFiles::index_of(const std::optional<std::string>& device,
                                               const fs::path& path) const {
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i].device == device && files_[i].path == path) return i;
  return std::nullopt;
}

std::optional<std::size_t> OpenFiles::index_of_id(uint64_t id) const {
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i].id == id) return i;
  return std::nullopt;
}

bool OpenFiles::open(const std::optional<std::string>& device, const fs::path& path) {
  if (auto existing = index_of(device, path)) {
    select(*existing);
    return false;
  }
  OpenFile f;
  f.id = ++last_id_;
  f.path = path;
  f.device = device;
  f.message = std::string(core::i18n_translate("Loading\u2026"));
  const auto cur = current();
  // With A, B, C open and B active at 1, the new entry lands at 2, giving A, B, new, C.
  const std::size_t at = cur ? *cur + 1 : files_.size();
  files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(at), std::move(f));
  current_ = at;
  changed.notify();
  return true;
}

// The form must come from the raw text, before conversion: "a\r\n" reaches the editor as "a\n",
// and begin_save needs the form to write "\r\n" again. The revision is left alone, as this is no
// user edit.
void OpenFiles::set_text(OpenFile& f, const std::string& file_text) {
  f.form = text_form_of(file_text);
  f.text = editor_text_of(file_text);
  ++f.text_version;
}

void OpenFiles::apply_read(const std::optional<std::string>& device, const fs::path& path,
                           FileContent content, std::optional<FileStamp> stamp) {
  // index_of would stop at the first entry of the file whatever it shows; this loop passes over
  // those no longer loading. With no match the result is dropped.
  for (auto& f : files_) {
    if (f.device != device || f.path != path || f.view != OpenFile::View::loading) continue;
    if (content.is_text()) {
      f.view = OpenFile::View::editor;
      f.message.clear();
      set_text(f, content.value());
    } else {
      f.view = OpenFile::View::message;
      f.message = content.value();
    }
    if (!device) f.stamp = stamp;
    changed.notify();
    return;
  }
}

void OpenFiles::select(std::size_t index) {
  if (index >= files_.size()) return;
  current_ = index;
  changed.notify();
}

void OpenFiles::close(std::size_t index) {
  if (index >= files_.size()) return;
  // Read before the erase, because current() checks against the list's size. With three entries
  // and the last active, closing index 0 makes 1 active.
  const auto active = current();
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
  current_ = active_after_close(active, index, files_.size());
  changed.notify();
}

void OpenFiles::clear() {
  files_.clear();
  current_.reset();
  changed.notify();
}

void OpenFiles::note_edit(std::size_t index) {
  if (index >= files_.size()) return;
  OpenFile& f = files_[index];
  // Counted even when already dirty, so that finish_save can tell that typing went on during a
  // save. Only the step from clean to dirty notifies.
  ++f.revision;
  if (f.dirty) return;
  f.dirty = true;
  changed.notify();
}

std::optional<SaveJob> OpenFiles::begin_save(std::size_t index, const std::string& text) const {
  if (index >= files_.size() || files_[index].view != OpenFile::View::editor) return std::nullopt;
  const OpenFile& f = files_[index];
  SaveJob job;
  job.path = f.path;
  job.device = f.device;
  job.bytes = file_bytes_of(text, f.form);
  job.revision = f.revision;
  job.expected = f.stamp;
  return job;
}

void OpenFiles::finish_save(const SaveJob& job, bool ok, std::optional<FileStamp> stamp) {
  auto i = index_of(job.device, job.path);
  if (!i || !ok) return;
  OpenFile& f = files_[*i];
  if (f.view != OpenFile::View::editor) return;
  if (!f.device) f.stamp = stamp;
  // A job taken at revision 2 leaves the mark if the entry is now at 3. The stamp above is updated
  // either way, since the disk now holds the job's bytes.
  if (f.dirty && f.revision == job.revision) f.dirty = false;
  changed.notify();
}

std::vector<ReloadProbe> OpenFiles::reload_probes() const {
  std::vector<ReloadProbe> out;
  for (const auto& f : files_)
    if (!f.dirty && !f.device && f.view == OpenFile::View::editor) out.push_back({f.path, f.stamp, f.revision});
  return out;
}

void OpenFiles::apply_reload(const ReloadProbe& probe, const LocalRead& read) {
  auto i = index_of(std::nullopt, probe.path);
  if (!i) return;
  OpenFile& f = files_[*i];
  // The stamp check catches a save that finished during the pass: it can leave the entry clean at
  // the same revision, but the text read may predate it.
  if (f.dirty || f.view != OpenFile::View::editor || f.revision != probe.revision || f.stamp != probe.stamp) return;
  // Taken even when the read gave a message, so the next probe carries the new stamp.
  f.stamp = read.stamp;
  if (read.content.is_text()) {
    set_text(f, read.content.value());
    changed.notify();
  }
}

std::vector<std::size_t> OpenFiles::dirty_indexes() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (files_[i].dirty) out.push_back(i);
  return out;
}

}  // namespace mirvane::desktop
