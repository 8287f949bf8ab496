/*
 * Drives a dialog for choosing a folder on a device: it starts at the home folder, lists each
 * folder it moves to, creates new ones and reports the choice. The work runs through three
 * operations that answer by callback, which `device_folder_ops` builds from blocking calls, a
 * runner and a poster. `navigate` is the one way to another folder. It raises a shared counter, so
 * that an answer to an older request is dropped.
 */
#include "desktop/projects/folder_picker.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

FolderPickerOps device_folder_ops(DeviceServiceCall call, std::string device, BlockingRunner runner, Post post) {
  FolderPickerOps ops;
  // Captured by copy, so the operation stays usable after this function returns.
  ops.home = [=](std::function<void(base::Result<std::string>)> done) {
    run_blocking<std::string>(runner, post, [=] { return device_home_folder(call, device); }, std::move(done));
  };
  ops.list = [=](std::string path, std::function<void(base::Result<std::vector<std::string>>)> done) {
    run_blocking<std::vector<std::string>>(
        runner, post, [=] { return list_device_folder(call, device, path); }, std::move(done));
  };
  ops.make = [=](std::string parent, std::string name, std::function<void(base::Status)> done) {
    // The outcome travels as a `Result<bool>`, with true for success, and is turned back into a
    // status before `done` is called.
    run_blocking<bool>(
        runner, post,
        [=]() -> base::Result<bool> {
          auto made = make_device_folder(call, device, parent, name);
          if (!made.ok()) return std::move(made).error();
          return true;
        },
        [done = std::move(done)](base::Result<bool> r) {
          done(r.ok() ? base::ok_status() : base::Status(std::move(r).error()));
        });
  };
  return ops;
}

FolderPicker::FolderPicker(FolderPickerOps ops) : ops_(std::move(ops)) {
  const uint64_t token = ++pending_;
  std::weak_ptr<bool> alive = alive_;
  if (!ops_.home) return;
  ops_.home([this, alive, token](base::Result<std::string> home) {
    // `alive` comes first because `pending_` belongs to the picker, which may be gone by now. A
    // changed token means that a navigation has overtaken the home look-up.
    if (alive.expired() || token != pending_) return;
    if (home.ok()) {
      navigate(std::move(*home));
      return;
    }
    listing_ = FolderListing::Failed;
    failure_ = home.error().full();
    changed.notify();
  });
}

FolderPicker::~FolderPicker() = default;

void FolderPicker::navigate(std::string path) {
  current_ = path;
  listing_ = FolderListing::Loading;
  path_input_ = path;
  // State and token are set before the request, so an answer given inside the `list` call itself
  // is accepted and not overwritten by Loading.
  const uint64_t token = ++pending_;
  std::weak_ptr<bool> alive = alive_;
  if (ops_.list)
    ops_.list(path, [this, alive, token, path](base::Result<std::vector<std::string>> names) {
      // The answer counts only for the latest request and for the folder still shown.
      if (alive.expired() || token != pending_ || !current_ || !device_paths_equal(*current_, path)) return;
      if (names.ok()) {
        listing_ = FolderListing::Entries;
        entries_ = std::move(*names);
      } else {
        listing_ = FolderListing::Failed;
        failure_ = names.error().message();
      }
      changed.notify();
    });
  changed.notify();
}

// Blank input is ignored, and the current folder stays.
void FolderPicker::submit_path(std::string_view typed) {
  const std::string path(base::trim_unicode_space(typed));
  if (!path.empty()) navigate(path);
}

void FolderPicker::set_name_input(std::string text) {
  name_input_ = std::move(text);
  // Typing clears the last complaint; `changed` fires only when there was one.
  if (notice_) {
    notice_.reset();
    changed.notify();
  }
}

bool FolderPicker::can_go_up() const { return current_ && device_path_parent(*current_).has_value(); }

void FolderPicker::go_up() {
  if (!current_) return;
  if (auto parent = device_path_parent(*current_)) navigate(std::move(*parent));
}

void FolderPicker::open_entry(size_t index) {
  // While a folder loads, `entries_` still holds the former folder's names. Joining one of those
  // to the new path would point to the wrong place, so only a finished listing can be opened.
  if (!current_ || listing_ != FolderListing::Entries || index >= entries_.size()) return;
  navigate(device_path_join(*current_, entries_[index]));
}

void FolderPicker::open_new_folder() {
  if (!can_make()) return;
  making_folder_ = true;
  changed.notify();
}

void FolderPicker::cancel_new_folder() {
  making_folder_ = false;
  notice_.reset();
  changed.notify();
}

void FolderPicker::make_folder() {
  if (!current_) return;
  const std::string name(base::trim_unicode_space(name_input_));
  if (name.empty()) return;
  // The name is joined to the current path as text, so a slash or ".." would lead to some other
  // folder than a direct child.
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    notice_ = core::i18n_translate_owned("A folder name cannot contain a slash.");
    changed.notify();
    return;
  }
  if (!ops_.make) return;
  // Copied, so the new path is built from the folder the request was made for, even if `current_`
  // changes before the answer.
  const std::string parent = *current_;
  std::weak_ptr<bool> alive = alive_;
  ops_.make(parent, name, [this, alive, parent, name](base::Status made) {
    if (alive.expired()) return;
    if (made.ok()) {
      making_folder_ = false;
      notice_.reset();
      name_input_.clear();
      // Notifies listeners itself, which also publishes the fields reset above.
      navigate(device_path_join(parent, name));
      return;
    }
    notice_ = made.error().message();
    changed.notify();
  });
}

void FolderPicker::use() {
  if (can_use()) chosen.notify(current_);
}

// An empty value tells listeners that nothing was chosen; `use` sends a path.
void FolderPicker::cancel() { chosen.notify(std::nullopt); }

}  // namespace mirvane::desktop
