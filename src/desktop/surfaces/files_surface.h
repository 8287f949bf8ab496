// The "Files" surface: a file tree of the project folder, or of the bot's
// working folder when there is none (found or made on the bot's device),
// coloured by git. The tree's file clicks go to the host as OpenFile.
//
// UI thread only; lookups and git run in the background, and a lookup
// for a folder that has since been replaced is dropped.
#pragma once

#include "core/links/exec/device_git.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/surface_context.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct FilesSurfaceDeps {
  SurfaceBackground background;
  FileTreeSource source;
  // git_repo_and_branch (none outside a work tree).
  std::function<std::optional<core::RepoStatus>(const std::optional<std::string>&,
                                                 const std::filesystem::path&)>
      repo_status = core::git_repo_and_branch;
  // The bot's working folder on this computer, made when missing.
  std::function<std::optional<std::filesystem::path>(const std::string& bot)> local_bot_folder =
      local_bot_workspace;
  // Finds or makes the bot's folder on a device; blocks.
  std::function<base::Result<std::filesystem::path>(const std::string& device,
                                                    const std::string& bot)>
      remote_bot_folder = device_bot_workspace;
  // The display form of a lookup error.
  std::function<std::string(std::string_view)> status_text = [](std::string_view t) {
    return std::string(t);
  };

  static std::optional<std::filesystem::path> local_bot_workspace(const std::string& bot);
  static base::Result<std::filesystem::path> device_bot_workspace(const std::string& device,
                                                                  const std::string& bot);
};

class FilesSurface : public SurfaceView {
 public:
  FilesSurface(const SurfaceContext& context, HostEvents host_events, FilesSurfaceDeps deps);
  ~FilesSurface() override;

  void set_context(const SurfaceContext& context) override;
  void refresh() override;
  void show_path(const std::optional<std::string>& device,
                 const std::filesystem::path& path) override;

  FileTree& tree() { return tree_; }
  const std::optional<std::filesystem::path>& root() const { return root_; }
  std::uint64_t generation() const { return generation_; }

 private:
  void choose_folder();
  void lookup_remote_bot();
  void load_git();

  FilesSurfaceDeps deps_;
  HostEvents host_events_;
  FileTree tree_;
  SurfaceContext context_;
  std::optional<std::filesystem::path> root_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<FilesSurface*> self_;
};

}  // namespace mirvane::desktop
