// The editor window's open files, as a plain model: the ordered list, the
// active entry, what each entry shows (still loading, a message, or text in
// an editor), the dirty mark and the revision of the user's edits, and the
// rules that keep work from being lost when reads, reloads and saves come
// back from the blocking pool in any order:
//   - a read lands only on an entry of that file still loading;
//   - a reload lands only on an entry still clean, unedited since the
//     reload started, and unchanged on disk since;
//   - a save clears the mark only when no edit came after its snapshot.
// UI thread only; `changed` tells views to look again.
#pragma once

#include "desktop/editor/file_content.h"
#include "desktop/editor/local_files.h"
#include "desktop/hub/signal.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct OpenFile {
  enum class View { loading, message, editor };

  uint64_t id = 0;  // never reused within one model
  std::filesystem::path path;
  std::optional<std::string> device;  // none: this computer
  View view = View::loading;
  std::string message;  // for loading and message
  // The text last set by the model (the read, a reload); the live text is
  // the editor's. `text_version` counts these settings.
  std::string text;
  uint64_t text_version = 0;
  TextForm form;
  std::optional<FileStamp> stamp;  // this computer's files: as read or saved
  bool dirty = false;
  uint64_t revision = 0;  // counts the user's edits
};

// What a save writes, snapped when it starts.
struct SaveJob {
  std::filesystem::path path;
  std::optional<std::string> device;
  std::string bytes;
  uint64_t revision = 0;
  std::optional<FileStamp> expected;  // the stamp the entry knows
};

// A file of this computer the reload pass looks at.
struct ReloadProbe {
  std::filesystem::path path;
  std::optional<FileStamp> stamp;
  uint64_t revision = 0;
};

class OpenFiles {
 public:
  const std::vector<OpenFile>& files() const { return files_; }
  // The active entry's index, when it names one.
  std::optional<std::size_t> current() const;
  const OpenFile* current_file() const;
  std::optional<std::size_t> index_of(const std::optional<std::string>& device,
                                      const std::filesystem::path& path) const;
  std::optional<std::size_t> index_of_id(uint64_t id) const;

  // Opens or selects the file. A new entry goes after the active one (else
  // at the end), shows "Loading…" and becomes active; true when it is new
  // and so needs a read.
  bool open(const std::optional<std::string>& device, const std::filesystem::path& path);
  // The read's result, for the first entry of that file still loading.
  void apply_read(const std::optional<std::string>& device, const std::filesystem::path& path,
                  FileContent content, std::optional<FileStamp> stamp);

  void select(std::size_t index);
  // Drops the entry without a question (ask first); the active index moves
  // as active_after_close says.
  void close(std::size_t index);
  // Drops every entry (a folder switch).
  void clear();

  // The user changed the entry's text.
  void note_edit(std::size_t index);

  // A save of the entry's editor `text`; none when it shows no editor.
  std::optional<SaveJob> begin_save(std::size_t index, const std::string& text) const;
  // The save's outcome: on success the entry's stamp becomes `stamp` and the
  // mark clears when nothing was edited since the snapshot.
  void finish_save(const SaveJob& job, bool ok, std::optional<FileStamp> stamp);

  // The clean editor entries of this computer a reload pass looks at.
  std::vector<ReloadProbe> reload_probes() const;
  // A reload pass found `probe`'s file changed: `read` is what it read.
  // Applies only to a clean, unedited entry whose stamp is still the
  // probe's; a text replaces the editor's, a message is dropped (the old
  // text stays) but the new stamp is kept.
  void apply_reload(const ReloadProbe& probe, const LocalRead& read);

  std::vector<std::size_t> dirty_indexes() const;

  Signal<> changed;

 private:
  void set_text(OpenFile& f, const std::string& file_text);

  std::vector<OpenFile> files_;
  std::optional<std::size_t> current_;
  uint64_t last_id_ = 0;
};

}  // namespace mirvane::desktop
