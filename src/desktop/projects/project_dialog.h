// The project dialog's form, as plain C++: a new project (a source folder,
// an optional name) or an existing one (its folder fixed; its name and its
// icon: an emoji, a picked image or none). It keeps the form's state only:
// confirming or cancelling reports one event and the opener closes it and
// applies the change. A picked image is converted off the UI thread; while
// that runs the form is busy (no icon change, no submission). UI thread.
#pragma once

#include "base/result.h"
#include "core/model/workspaces/workspace.h"
#include "desktop/hub/signal.h"
#include "desktop/service/blocking_job.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

struct ProjectDialogEvent {
  enum class Kind { Create, Save, Cancel };
  explicit ProjectDialogEvent(Kind k) : kind(k) {}
  Kind kind;
  // Create: the name, the chosen folder and the dialog's device. Save: the
  // icon (none: removed), the edited folder and the name.
  std::string name;
  std::filesystem::path folder;
  std::optional<std::string> device;
  std::optional<core::ProjectIcon> icon;
};

// The project an edit starts from.
struct ExistingProject {
  ExistingProject(std::filesystem::path f, std::string n, std::optional<core::ProjectIcon> i)
      : folder(std::move(f)), name(std::move(n)), icon(std::move(i)) {}
  std::filesystem::path folder;
  std::string name;
  std::optional<core::ProjectIcon> icon;
};

// Converts a picked image file to a `Png` icon and answers once on the UI
// thread (none: the file gives no icon).
using ImageConverter =
    std::function<void(std::filesystem::path file, std::function<void(std::optional<core::ProjectIcon>)> done)>;
// core::project_icon_from_file on `runner`, answered through `post`.
ImageConverter project_image_converter(BlockingRunner runner, Post post);

class ProjectDialog {
 public:
  // `device`: where a new project's folder lives (none: this computer).
  ProjectDialog(std::optional<std::string> device, std::optional<ExistingProject> project, ImageConverter convert);
  ProjectDialog(const ProjectDialog&) = delete;
  ProjectDialog& operator=(const ProjectDialog&) = delete;

  bool editing() const { return editing_folder_.has_value(); }
  const std::optional<core::ProjectIcon>& icon() const { return icon_; }
  const std::optional<std::filesystem::path>& editing_folder() const { return editing_folder_; }
  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::filesystem::path>& chosen_folder() const { return chosen_folder_; }
  const std::string& name_input() const { return name_input_; }
  bool busy() const { return busy_; }
  bool image_failed() const { return image_failed_; }

  void set_name_input(std::string text);
  // The trimmed name, else the chosen folder's name; none without either.
  std::optional<std::string> effective_name() const;
  // The name the avatar preview shows: the effective name, else the edited
  // folder's last component.
  std::string preview_name() const;
  // "It is called “{name}”, as its folder, unless you name it." while a
  // chosen folder stands for an empty name (never in edit mode).
  std::optional<std::string> naming_hint() const;
  bool can_submit() const;
  // Reports Create or Save when the form allows it; else nothing.
  void submit();
  void cancel();

  // A folder from the system chooser or the folder picker (none: cancelled,
  // nothing changes); create mode only.
  void folder_chosen(std::optional<std::filesystem::path> folder);
  void clear_folder();

  // The icon buttons; ignored while busy or in create mode.
  void set_emoji(std::string emoji);
  void reset_icon();
  // "Choose image…": the form is busy until the image is answered; false
  // (nothing changes) when it cannot start now.
  bool begin_image();
  // The chooser's answer: none (cancelled or failed) ends the busy state;
  // a file is converted, then its icon replaces the current one or the
  // image hint shows.
  void image_chosen(std::optional<std::filesystem::path> file);

  Signal<ProjectDialogEvent> events;
  Signal<> changed;

 private:
  bool icon_changes() const { return editing() && !busy_; }

  std::optional<std::string> device_;
  std::optional<std::filesystem::path> editing_folder_;
  std::optional<std::filesystem::path> chosen_folder_;
  std::optional<core::ProjectIcon> icon_;
  std::string name_input_;
  bool busy_ = false;
  bool image_failed_ = false;
  ImageConverter convert_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The emoji menu's choice for a dialog that may be gone: "entity released"
// when it is, else the emoji is set.
base::Status set_dialog_emoji(const std::weak_ptr<ProjectDialog>& dialog, std::string_view emoji);

}  // namespace mirvane::desktop
