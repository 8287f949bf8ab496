// The file tree's model: the rows under one root folder of this computer or
// of a device, listed lazily when a folder is first expanded and cached
// until the root changes; one selected path; a status text for the empty
// state; and the git state for colouring, with each folder's status worked
// out once per change. Links of this computer's listings that lead out of
// the root are marked (file_tree_bounds.h) and never opened.
//
// UI thread only. Listings run in the background (local ones too, so a
// huge folder never freezes the window); a listing of an older root is
// dropped by the generation check.
#pragma once

#include "core/model/threads/git.h"
#include "desktop/hub/signal.h"
#include "desktop/surfaces/background.h"
#include "desktop/surfaces/file_listing.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

struct FileTreeRow {
  FileTreeEntry entry;
  std::size_t depth = 0;
};

// What a file row carries when dragged: its path, the tree's device (none:
// this machine) and its name.
struct DraggedFile {
  std::filesystem::path path;
  std::optional<std::string> device;
  std::string name;
  bool operator==(const DraggedFile&) const = default;
};

// Where listings come from; tests give their own device side.
struct FileTreeSource {
  std::function<FolderListing(const std::filesystem::path&)> local = list_local_folder;
  std::function<base::Result<FolderListing>(const std::string&, const std::filesystem::path&)>
      remote = list_remote_folder;
};

// `path` lies inside `folder` (or is it), component by component.
bool path_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

class FileTree {
 public:
  using ListingResults =
      std::vector<std::pair<std::filesystem::path, std::optional<FolderListing>>>;

  explicit FileTree(SurfaceBackground background, FileTreeSource source = {});
  ~FileTree();
  FileTree(const FileTree&) = delete;
  FileTree& operator=(const FileTree&) = delete;

  void set_root(std::optional<std::string> device, std::optional<std::filesystem::path> root);
  void set_header_folder(std::optional<std::filesystem::path> folder);
  void set_status(std::optional<std::string> text);
  void set_repo_status(core::RepoStatus status);
  // Shows a file whose folders may be collapsed (the editor's open file).
  void reveal(const std::filesystem::path& path);
  // Shows and expands a path inside the root, even before it is listed.
  void reveal_path(const std::filesystem::path& path);
  // Lists every listed folder again.
  void refresh();
  void apply_listings(ListingResults results);
  // A click on a row: selects it, toggles a folder, opens a file. A link
  // leading outside the root only gets selected, with the notice below.
  void activate_row(std::size_t index);

  const std::vector<FileTreeRow>& rows() const { return rows_; }
  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::filesystem::path>& root() const { return root_; }
  const std::optional<std::filesystem::path>& header_folder() const { return header_folder_; }
  const std::optional<std::filesystem::path>& selected() const { return selected_; }
  const std::optional<std::filesystem::path>& pending_reveal() const { return pending_reveal_; }
  const std::optional<std::string>& status() const { return status_; }
  // Why the row clicked last did not open (translated), until another row
  // is clicked or the root changes.
  const std::optional<std::string>& notice() const { return notice_; }
  const core::RepoStatus& repo_status() const { return repo_status_; }
  std::uint64_t generation() const { return generation_; }
  bool is_expanded(const std::filesystem::path& folder) const;
  bool has_listing(const std::filesystem::path& folder) const;
  bool is_selected(const std::filesystem::path& path) const;
  // The git state a row is drawn in: a file's own, a folder's first file's.
  std::optional<core::GitChange> row_status(std::size_t index) const;
  // The header text: the display name of the header folder or the root,
  // else "NO FOLDER"; and the empty body's text.
  std::string header_text() const;
  std::string empty_text() const;
  // What the row drags as: a file row's payload; none for a folder, a link
  // leading outside the project or an index past the end.
  std::optional<DraggedFile> dragged_file(std::size_t index) const;

  Signal<std::filesystem::path> open_file;
  Signal<> changed;
  // Scroll the row list so this row shows, centred where it can be.
  Signal<std::size_t> scroll_to_row;

 private:
  void load_folder(const std::filesystem::path& folder);
  void loaded(const std::filesystem::path& folder, bool is_root,
              base::Result<FolderListing> result);
  void rebuild_rows();
  void flatten(const std::filesystem::path& folder, std::size_t depth);
  std::optional<std::size_t> find_row(const std::filesystem::path& path) const;
  void rebuild_folder_status();
  void finish_pending_reveal();

  SurfaceBackground background_;
  FileTreeSource source_;
  std::vector<FileTreeRow> rows_;
  std::optional<std::string> device_;
  std::optional<std::filesystem::path> root_;
  std::optional<std::filesystem::path> header_folder_;
  std::optional<std::filesystem::path> selected_;
  std::optional<std::filesystem::path> pending_reveal_;
  core::RepoStatus repo_status_;
  std::optional<std::string> status_;
  std::optional<std::string> notice_;
  // Keyed by the normal form of the folder's path.
  std::map<std::filesystem::path, FolderListing> listings_;
  std::set<std::filesystem::path> expanded_;
  // Folder (normal form) -> status of the first changed file inside it.
  std::map<std::filesystem::path, core::GitChange> folder_status_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<FileTree*> self_;
};

// The notice of a link row leading outside the project, and the tooltip
// of such rows (translated).
std::string outside_link_notice(const FileTreeEntry& entry);
std::string outside_link_tooltip();

// "M", "A", "D", "R", "U", "!".
std::string_view git_change_letter(core::GitChange change);

}  // namespace mirvane::desktop
