/*
 * Picks the folder a file tree shows and keeps the tree's git colours current. A context's own
 * folder comes first, then its bot's folder, which is made on this computer directly or looked up
 * on a device in the background. Background jobs work on copies and return a step that updates the
 * surface. That step reaches the surface through the shared cell self_, which the destructor
 * nulls, so a late step finds null and stops. generation_ moves on with each choice of root, which
 * lets a lookup see that it was overtaken.
 */
#include "desktop/surfaces/files_surface.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_paths.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/panel/panel_tasks.h"

#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

std::optional<fs::path> FilesSurfaceDeps::local_bot_workspace(const std::string& bot) {
  auto dir = core::app_bots_dir(bot);
  if (!dir) return std::nullopt;
  const auto folder = *dir / "workspace";
  std::error_code ec;
  // The result is not checked here, because the directory test below covers a folder that already
  // existed as well as one that could not be made.
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

base::Result<fs::path> FilesSurfaceDeps::device_bot_workspace(const std::string& device,
                                                              const std::string& bot) {
  return bot_folder_job(device, bot);
}

FilesSurface::FilesSurface(const SurfaceContext& context, HostEvents host_events,
                           FilesSurfaceDeps deps)
    : deps_(std::move(deps)),
      host_events_(std::move(host_events)),
      tree_(deps_.background, deps_.source),
      self_(std::make_shared<FilesSurface*>(this)) {
  tree_.open_file.connect([this](const fs::path& path) {
    if (host_events_) host_events_(OpenFileRequest{path});
  });
  // context_ is still empty at this point, so a context with a folder, device or bot counts as a
  // change and picks the first root.
  set_context(context);
}

FilesSurface::~FilesSurface() { *self_ = nullptr; }

void FilesSurface::set_context(const SurfaceContext& next) {
  // The comparisons must come before context_ is overwritten, or nothing would ever count as
  // changed.
  const bool folder_changed = !same_path(next.folder, context_.folder);
  const bool device_changed = !same_device(next.device, context_.device);
  const bool bot_changed = next.bot != context_.bot;
  context_ = next;
  if (folder_changed || device_changed || bot_changed) choose_folder();
  tree_.set_header_folder(context_.display_folder);
  // While a device lookup is pending there is no root; its step calls load_git itself once the
  // folder is known.
  if (root_) load_git();
}

void FilesSurface::choose_folder() {
  if (context_.folder) {
    ++generation_;
    root_ = context_.folder;
    tree_.set_root(context_.device, root_);
  } else if (context_.bot && context_.device) {
    lookup_remote_bot();
  } else if (context_.bot) {
    ++generation_;
    root_ = deps_.local_bot_folder ? deps_.local_bot_folder(*context_.bot) : std::nullopt;
    tree_.set_root(std::nullopt, root_);
  } else {
    ++generation_;
    root_.reset();
    tree_.set_root(context_.device, std::nullopt);
  }
}

void FilesSurface::lookup_remote_bot() {
  // The job carries this number. If a first lookup holds 1 and a second raises the count to 2, the
  // first one's step sees 1 against 2 and drops its result.
  const auto generation = ++generation_;
  root_.reset();
  tree_.set_root(context_.device, std::nullopt);
  tree_.set_status(core::i18n_translate_owned("Loading\u2026"));
  std::weak_ptr<FilesSurface*> weak = self_;
  deps_.background([weak, generation, device = *context_.device, bot = *context_.bot,
                    lookup = deps_.remote_bot_folder]() -> UiStep {
    auto result = lookup(device, bot);
    return [weak, generation, result = std::move(result)]() mutable {
      auto self = weak.lock();
      if (!self || !*self) return;
      FilesSurface& s = **self;
      if (s.generation_ != generation) return;
      if (result) {
        s.root_ = *result;
        s.tree_.set_root(s.context_.device, s.root_);
        s.load_git();
      } else {
        s.tree_.set_status(s.deps_.status_text(result.error().full()));
      }
    };
  });
}

void FilesSurface::load_git() {
  const auto folder = root_ ? root_ : context_.folder;
  if (!folder || !deps_.repo_status) return;
  // A root shown on another device has no git state from this context.
  if (!same_device(tree_.device(), context_.device)) return;
  std::weak_ptr<FilesSurface*> weak = self_;
  deps_.background([weak, device = context_.device, folder = *folder,
                    query = deps_.repo_status]() -> UiStep {
    auto status = query(device, folder);
    return [weak, status = std::move(status)]() mutable {
      auto self = weak.lock();
      if (!self || !*self) return;
      (*self)->tree_.set_repo_status(status ? std::move(*status) : core::RepoStatus{});
    };
  });
}

void FilesSurface::refresh() {
  // Without a root the tree has no folder to list again, so a pending or failed device lookup is
  // started anew.
  if (!root_ && context_.device && context_.bot && !context_.folder) {
    lookup_remote_bot();
    return;
  }
  tree_.refresh();
  load_git();
}

void FilesSurface::show_path(const std::optional<std::string>& device, const fs::path& path) {
  const bool same = same_device(device, context_.device);
  if (same && root_ && path_inside(*root_, path)) {
    tree_.reveal_path(path);
    load_git();
    return;
  }
  // Overtakes any lookup still running, which would otherwise replace the path shown here.
  ++generation_;
  root_ = path;
  tree_.set_header_folder(std::nullopt);
  tree_.set_root(device, path);
  if (same)
    load_git();
  else
    tree_.set_repo_status({});
}

}  // namespace mirvane::desktop
