/*
 * Holds the rules of the create and edit form and reports its outcome as events. Each setter that
 * takes effect changes the state and then notifies `changed`, from which a view redraws; submit
 * and cancel notify `events` and leave the form as it is. Picking an image takes two steps,
 * begin_image and then image_chosen, with the form busy from the first until the answer is in.
 */
#include "desktop/projects/project_dialog.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/images/project_icon_files.h"
#include "core/model/threads/labels.h"

namespace mirvane::desktop {

namespace fs = std::filesystem;

ImageConverter project_image_converter(BlockingRunner runner, Post post) {
  return [runner = std::move(runner), post = std::move(post)](
             fs::path file, std::function<void(std::optional<core::ProjectIcon>)> done) {
    run_blocking<std::optional<core::ProjectIcon>>(
        runner, post,
        [file = std::move(file)]() -> base::Result<std::optional<core::ProjectIcon>> {
          return core::project_icon_from_file(file);
        },
        [done = std::move(done)](base::Result<std::optional<core::ProjectIcon>> r) {
          // A failed conversion and a file without an icon look the same to the caller: both
          // answer none.
          done(r.ok() ? std::move(*r) : std::nullopt);
        });
  };
}

ProjectDialog::ProjectDialog(std::optional<std::string> device, std::optional<ExistingProject> project,
                             ImageConverter convert)
    : device_(std::move(device)), convert_(std::move(convert)) {
  // Having an editing folder is what makes editing() true, so the mode is fixed here for the
  // dialog's lifetime.
  if (project) {
    editing_folder_ = std::move(project->folder);
    name_input_ = std::move(project->name);
    icon_ = std::move(project->icon);
  }
}

void ProjectDialog::set_name_input(std::string text) {
  name_input_ = std::move(text);
  changed.notify();
}

// A typed "  My app " gives "My app". The edited folder is not a fallback, so in edit mode a blank
// name gives none and blocks submission.
std::optional<std::string> ProjectDialog::effective_name() const {
  const std::string_view typed = base::trim_unicode_space(name_input_);
  if (!typed.empty()) return std::string(typed);
  if (chosen_folder_) return core::folder_display_name(*chosen_folder_);
  return std::nullopt;
}

std::string ProjectDialog::preview_name() const {
  if (auto name = effective_name()) return *name;
  return editing_folder_ ? core::folder_display_name(*editing_folder_) : std::string();
}

std::optional<std::string> ProjectDialog::naming_hint() const {
  if (editing() || !chosen_folder_ || !base::trim_unicode_space(name_input_).empty()) return std::nullopt;
  return core::i18n_translate_fmt("It is called \u201c{name}\u201d, as its folder, unless you name it.",
                                  {{"name", core::folder_display_name(*chosen_folder_)}});
}

bool ProjectDialog::can_submit() const {
  if (busy_) return false;
  // A chosen folder is enough to create, because it also supplies a name when none is typed.
  if (!editing()) return chosen_folder_.has_value();
  return effective_name().has_value();
}

void ProjectDialog::submit() {
  if (!can_submit()) return;
  const std::optional<std::string> name = effective_name();
  if (!name) return;
  if (editing()) {
    ProjectDialogEvent e(ProjectDialogEvent::Kind::Save);
    e.icon = icon_;
    e.folder = *editing_folder_;
    e.name = *name;
    events.notify(e);
    return;
  }
  ProjectDialogEvent e(ProjectDialogEvent::Kind::Create);
  e.name = *name;
  e.folder = *chosen_folder_;
  e.device = device_;
  events.notify(e);
}

void ProjectDialog::cancel() { events.notify(ProjectDialogEvent(ProjectDialogEvent::Kind::Cancel)); }

void ProjectDialog::folder_chosen(std::optional<fs::path> folder) {
  if (editing() || !folder) return;
  chosen_folder_ = std::move(folder);
  changed.notify();
}

void ProjectDialog::clear_folder() {
  if (editing()) return;
  chosen_folder_.reset();
  changed.notify();
}

void ProjectDialog::set_emoji(std::string emoji) {
  if (!icon_changes()) return;
  icon_ = core::ProjectIcon{core::ProjectIcon::Kind::Emoji, std::move(emoji)};
  image_failed_ = false;
  changed.notify();
}

void ProjectDialog::reset_icon() {
  if (!icon_changes()) return;
  icon_.reset();
  image_failed_ = false;
  changed.notify();
}

bool ProjectDialog::begin_image() {
  if (!icon_changes()) return false;
  // Busy starts before a file is known, so the caller must follow a true result with image_chosen,
  // with none if nothing was picked; otherwise the form stays locked.
  busy_ = true;
  image_failed_ = false;
  changed.notify();
  return true;
}

void ProjectDialog::image_chosen(std::optional<fs::path> file) {
  if (!busy_) return;
  if (!file || !convert_) {
    busy_ = false;
    changed.notify();
    return;
  }
  // The converter may answer after the dialog is destroyed. The weak pointer to `alive_` expires
  // with the dialog and is tested before `this` is touched.
  convert_(std::move(*file), [this, alive = std::weak_ptr<bool>(alive_)](std::optional<core::ProjectIcon> icon) {
    if (alive.expired()) return;
    busy_ = false;
    if (icon) icon_ = std::move(icon);
    // A moved-from optional still holds a value, so this test remains right after the move above.
    // On failure the earlier icon stays.
    image_failed_ = !icon;
    changed.notify();
  });
}

base::Status set_dialog_emoji(const std::weak_ptr<ProjectDialog>& dialog, std::string_view emoji) {
  // The lock keeps the dialog alive until the emoji is set, even if its last other owner lets go
  // meanwhile.
  const std::shared_ptr<ProjectDialog> d = dialog.lock();
  if (!d) return base::Error("entity released");
  d->set_emoji(std::string(emoji));
  return base::ok_status();
}

}  // namespace mirvane::desktop
