// The editor window's file work: opening (the read on the blocking pool,
// here or on another device), saving with the check for a change on disk
// since the file was read, and the reload pass after each git pass. The
// results come back through `post` and land on the model under its rules.
// UI thread only; results that arrive after the session is gone are dropped.
#pragma once

#include "desktop/editor/open_files.h"
#include "desktop/editor/remote_files.h"
#include "desktop/service/blocking_job.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct EditorIo {
  BlockingRunner runner;
  Post post;
  // Another device's agent service: its files' bytes.
  DeviceCall device_call;
  // Another device's service: its files' sizes and folders.
  DeviceCall service_call;
};

class EditorSession {
 public:
  explicit EditorSession(EditorIo io);
  ~EditorSession();
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  OpenFiles& files() { return files_; }
  const OpenFiles& files() const { return files_; }

  // Opens or selects the file; a new entry is read in the background.
  void open_file(const std::optional<std::string>& device, const std::filesystem::path& path);

  // Saves the entry with its editor's `text`. A file of this computer that
  // changed on disk since it was read asks `ask_overwrite` first; a failure
  // goes to `report_failure` as "Failed to save {path}: {err}". `done`, when
  // given, runs once the save is over (saved, failed or cancelled).
  void save(std::size_t index, const std::string& text, std::function<void(bool saved)> done = {});

  // Looks at the clean files of this computer and reloads those changed on
  // disk. One pass at a time: a call during a pass is dropped.
  void reload_changed_files();

  // Asks whether to write over a file changed on disk; `answer(true)` writes.
  std::function<void(const std::string& name, std::function<void(bool)> answer)> ask_overwrite;
  std::function<void(const std::string& text)> report_failure;

 private:
  void run_save(SaveJob job, bool check_disk, std::function<void(bool)> done);

  EditorIo io_;
  OpenFiles files_;
  bool reloading_ = false;
  // Results check it before touching the session.
  std::shared_ptr<EditorSession*> self_;
};

}  // namespace mirvane::desktop
