// The git panel's model: the working copy's changes of one folder as parsed
// diff files, their count and the body state the panel shows. Git and the
// parsing run in the background; only the newest refresh lands, and an
// unchanged text is not parsed again.
//
// UI thread only.
#pragma once

#include "desktop/hub/signal.h"
#include "desktop/surfaces/background.h"
#include "desktop/surfaces/diff_parser.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class GitPanelBody { NoFolder, NotRepository, ParseError, Changes, Clean };

// The working-copy diff of (device, folder); none outside a repository.
using WorkingDiff = std::function<std::optional<std::string>(const std::optional<std::string>& device,
                                                             const std::filesystem::path& folder)>;

class GitPanel {
 public:
  GitPanel(SurfaceBackground background, WorkingDiff diff);
  ~GitPanel();
  GitPanel(const GitPanel&) = delete;
  GitPanel& operator=(const GitPanel&) = delete;

  void set_project(std::optional<std::string> device, std::optional<std::filesystem::path> folder);
  void refresh();
  void toggle_layout();

  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  bool is_repo() const { return is_repo_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::vector<DiffFile>& files() const { return *files_; }
  std::shared_ptr<const std::vector<DiffFile>> shared_files() const { return files_; }
  bool side_by_side() const { return side_by_side_; }
  const std::string& last_diff() const { return *last_diff_; }
  GitPanelBody body() const;
  // "CHANGES ({count})", translated.
  std::string title() const;
  // The notice of a body without files, translated; empty for Changes.
  std::string notice() const;
  // How many refreshes ran git (the newest may still be running).
  std::uint64_t refreshes_started() const { return generation_; }

  // The shown state changed.
  Signal<> changed;
  // The file list was replaced (the view lays out again, scroll kept only
  // when nothing changed).
  Signal<> files_replaced;
  // The layout mode changed: the view lays out again from the top.
  Signal<bool> layout_changed;

 private:
  struct Parsed;
  void apply(std::uint64_t generation, std::optional<std::string> text,
             std::shared_ptr<Parsed> parsed);

  SurfaceBackground background_;
  WorkingDiff diff_;
  std::optional<std::string> device_;
  std::optional<std::filesystem::path> folder_;
  std::shared_ptr<const std::string> last_diff_;
  std::optional<std::string> error_;
  std::shared_ptr<const std::vector<DiffFile>> files_;
  bool is_repo_ = false;
  bool side_by_side_ = true;
  std::uint64_t generation_ = 0;
  std::shared_ptr<GitPanel*> self_;
};

// "A", "D", "M", "R"; any other status reads "M".
std::string_view git_status_letter(DiffFileStatus status);
// The part after the last "/", or the whole path.
std::string_view diff_file_name(std::string_view path);

}  // namespace mirvane::desktop
