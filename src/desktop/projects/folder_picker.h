// The folder picker's model: browsing another device's folders from its
// home, up a level, into a folder or to a typed path, making a folder, and
// taking the current one or cancelling (one `chosen` event; the picker never
// closes itself). At most one opening or listing is awaited: a newer one
// replaces it, and a listing that comes back for a folder no longer shown is
// dropped. Plain C++; UI thread.
#pragma once

#include "base/result.h"
#include "desktop/hub/signal.h"
#include "desktop/projects/device_folders.h"
#include "desktop/service/blocking_job.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The device operations as the picker awaits them: each answers once, on
// the UI thread.
struct FolderPickerOps {
  std::function<void(std::function<void(base::Result<std::string>)>)> home;
  std::function<void(std::string path, std::function<void(base::Result<std::vector<std::string>>)>)> list;
  std::function<void(std::string parent, std::string name, std::function<void(base::Status)>)> make;
};
// The operations on `device` through `call`, run on `runner`, answered
// through `post`.
FolderPickerOps device_folder_ops(DeviceServiceCall call, std::string device, BlockingRunner runner, Post post);

enum class FolderListing : uint8_t { Loading, Entries, Failed };

class FolderPicker {
 public:
  // Looks the home folder up at once.
  explicit FolderPicker(FolderPickerOps ops);
  ~FolderPicker();
  FolderPicker(const FolderPicker&) = delete;
  FolderPicker& operator=(const FolderPicker&) = delete;

  FolderListing listing() const { return listing_; }
  const std::vector<std::string>& entries() const { return entries_; }
  const std::string& failure() const { return failure_; }
  const std::optional<std::string>& current() const { return current_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::string& path_input() const { return path_input_; }
  const std::string& name_input() const { return name_input_; }
  bool making_folder() const { return making_folder_; }

  // Shows `path` and lists it.
  void navigate(std::string path);
  // Enter in the path field.
  void submit_path(std::string_view typed);
  void set_path_input(std::string text) { path_input_ = std::move(text); }
  // Typing in the name field clears a notice.
  void set_name_input(std::string text);
  bool can_go_up() const;
  void go_up();
  void open_entry(size_t index);
  // "New folder": enabled with a listing shown.
  bool can_make() const { return current_ && listing_ == FolderListing::Entries; }
  void open_new_folder();
  void cancel_new_folder();
  // Enter in the name field, or the check button.
  void make_folder();
  bool can_use() const { return can_make(); }
  void use();
  void cancel();

  // The folder taken, or none for Cancel.
  Signal<std::optional<std::string>> chosen;
  Signal<> changed;

 private:
  FolderPickerOps ops_;
  FolderListing listing_ = FolderListing::Loading;
  std::vector<std::string> entries_;
  std::string failure_;
  std::optional<std::string> current_;
  std::optional<std::string> notice_;
  std::string path_input_, name_input_;
  bool making_folder_ = false;
  // The awaited opening or listing; an answer of an older one is dropped.
  uint64_t pending_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
