/*
 * Turns cached folder listings into the flat list of rows a view draws. The listings and the set
 * of expanded folders share one normalised path form as their key, and the rows are rebuilt from
 * both after a change. Reading happens in background jobs that work on copies and hand back a UI
 * step; that step drops its result if the tree is gone or the root has changed since. The state is
 * changed first and the `changed` signal sent last, so listeners see rows that match it.
 */
#include "desktop/surfaces/file_tree.h"

#include "core/model/i18n/i18n.h"
#include "base/visible_text.h"
#include "core/model/threads/labels.h"
#include "desktop/surfaces/file_tree_bounds.h"

#include <algorithm>
#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

// The form paths are compared in: "a//b/" and "a/b" give the same key.
fs::path key(const fs::path& p) {
  // lexically_normal turns "a//b/" into "a/b/", which still ends in an empty file name; taking the
  // parent gives "a/b". The filesystem root also has no file name and must stay as it is. Links
  // are not resolved, so two paths to one folder through different links keep separate keys.
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
  return n;
}

// This computer's listing of `folder`, its links out of `root` marked.
FolderListing marked_local(const FileTreeSource& source, const fs::path& folder, const fs::path& root) {
  // Marking asks the filesystem about the entries and resolves links, so this belongs in a
  // background job like the listing itself.
  FolderListing listing = source.local(folder);
  mark_links_leading_out(listing, root);
  return listing;
}

}  // namespace

std::string outside_link_notice(const FileTreeEntry& entry) {
  return core::i18n_translate_fmt("{name} links to a place outside the project and was not opened",
                                  {{"name", base::visible_text(entry.name)}});
}

std::string outside_link_tooltip() { return core::i18n_translate_owned("Links outside the project"); }

// Compares whole components, not characters: "/a/bc" is not inside "/a/b", because "bc" differs
// from "b". A path that ends before the folder does is outside it. This is about spelling only;
// links are not followed here.
bool path_inside(const fs::path& folder, const fs::path& path) {
  const fs::path f = key(folder), p = key(path);
  auto fi = f.begin(), pi = p.begin();
  for (; fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;
    if (pi == p.end() || *fi != *pi) return false;
  }
  return true;
}

// `self_` is a shared cell holding the tree's address. Background steps keep a weak reference to
// it, so they neither extend the tree's life nor touch it after the destructor has cleared the
// cell.
FileTree::FileTree(SurfaceBackground background, FileTreeSource source)
    : background_(std::move(background)),
      source_(std::move(source)),
      self_(std::make_shared<FileTree*>(this)) {}

FileTree::~FileTree() { *self_ = nullptr; }

bool FileTree::is_expanded(const fs::path& folder) const { return expanded_.count(key(folder)) > 0; }

bool FileTree::has_listing(const fs::path& folder) const { return listings_.count(key(folder)) > 0; }

bool FileTree::is_selected(const fs::path& path) const { return selected_ && key(*selected_) == key(path); }

// The generation must rise before load_folder copies it, and the old status must go before
// load_folder may set "Loading…". The header folder and git state are kept, since they have
// setters of their own.
void FileTree::set_root(std::optional<std::string> device, std::optional<fs::path> root) {
  device_ = std::move(device);
  root_ = std::move(root);
  ++generation_;
  status_.reset();
  notice_.reset();
  listings_.clear();
  expanded_.clear();
  selected_.reset();
  pending_reveal_.reset();
  if (root_) {
    expanded_.insert(key(*root_));
    load_folder(*root_);
  }
  rebuild_rows();
  changed.notify();
}

void FileTree::set_header_folder(std::optional<fs::path> folder) {
  if (header_folder_ == folder) return;
  header_folder_ = std::move(folder);
  changed.notify();
}

void FileTree::set_status(std::optional<std::string> text) {
  if (status_ == text) return;
  status_ = std::move(text);
  changed.notify();
}

void FileTree::set_repo_status(core::RepoStatus status) {
  if (status == repo_status_) return;
  repo_status_ = std::move(status);
  rebuild_folder_status();
  changed.notify();
}

void FileTree::rebuild_folder_status() {
  // Each changed file gives its status to every folder above it that has
  // none yet: the first file in the map's order wins, as a walk per
  // folder would find it.
  folder_status_.clear();
  // With changes /r/src/deep/x.h and then /r/src/main.cpp, the first gives its status to
  // /r/src/deep, /r/src, /r and "/". The second finds /r/src taken and stops at once. Folders get
  // a status whether or not the tree has listed them.
  for (const auto& [path, change] : repo_status_.changes) {
    // A folder that has a status already got it with all folders above it.
    for (fs::path folder = key(path).parent_path(); folder_status_.emplace(folder, change).second;
         folder = folder.parent_path()) {
      // The parent of the filesystem root is the root itself, so the climb ends there.
      if (folder.parent_path() == folder) break;
    }
  }
}

std::optional<core::GitChange> FileTree::row_status(std::size_t index) const {
  if (index >= rows_.size()) return std::nullopt;
  const auto& entry = rows_[index].entry;
  if (!entry.is_dir) {
    // The keys of the change map are used as they were given, so the entry's own spelling is tried
    // before its normal form.
    auto it = repo_status_.changes.find(entry.path);
    if (it == repo_status_.changes.end()) it = repo_status_.changes.find(key(entry.path));
    if (it == repo_status_.changes.end()) return std::nullopt;
    return it->second;
  }
  const auto it = folder_status_.find(key(entry.path));
  if (it == folder_status_.end()) return std::nullopt;
  return it->second;
}

std::string FileTree::header_text() const {
  if (header_folder_) return core::project_display_name(*header_folder_);
  if (root_) return core::project_display_name(*root_);
  return core::i18n_translate_owned("NO FOLDER");
}

// A status, such as a device's error, goes before the plain text. A local folder that cannot be
// read has no status and shows "No content yet", because its listing is merely empty.
std::string FileTree::empty_text() const {
  if (status_) return *status_;
  if (root_) return core::i18n_translate_owned("No content yet");
  return {};
}

std::optional<DraggedFile> FileTree::dragged_file(std::size_t index) const {
  if (index >= rows_.size()) return std::nullopt;
  const auto& entry = rows_[index].entry;
  if (entry.is_dir || entry.leads_outside) return std::nullopt;
  return DraggedFile{entry.path, device_, entry.name};
}

// Queues one listing and returns at once; loaded() receives the result later. Callers add the
// folder to `expanded_` themselves, and until the listing arrives the folder shows no children.
void FileTree::load_folder(const fs::path& folder) {
  const bool is_root = root_ && key(folder) == key(*root_);
  if (device_ && is_root) status_ = core::i18n_translate_owned("Loading\u2026");
  std::weak_ptr<FileTree*> weak = self_;
  // The job gets copies of everything it needs, the source included, because it must not read the
  // tree's members off the UI thread.
  background_([weak, folder, is_root, device = device_, root = root_.value_or(folder), generation = generation_,
               source = source_]() -> UiStep {
    auto result = device ? source.remote(*device, folder)
                         : base::Result<FolderListing>(marked_local(source, folder, root));
    return [weak, folder, is_root, generation, result = std::move(result)]() mutable {
      auto self = weak.lock();
      // Back on the UI thread: a result asked for under an earlier root must not enter the new
      // root's cache.
      if (!self || !*self || (*self)->generation_ != generation) return;
      (*self)->loaded(folder, is_root, std::move(result));
    };
  });
}

// A local listing arrives here as a success even when empty, so the failure branch serves device
// folders.
void FileTree::loaded(const fs::path& folder, bool is_root, base::Result<FolderListing> result) {
  if (result) {
    if (is_root && device_) status_.reset();
    listings_[key(folder)] = std::move(*result);
  } else {
    if (is_root) status_ = result.error().message();
    // Collapsing the folder lets the next click on it expand it, and so ask the device again if no
    // listing is cached. Below the root a failure leaves the status text alone.
    expanded_.erase(key(folder));
  }
  rebuild_rows();
  finish_pending_reveal();
  changed.notify();
}

// Runs after rows were rebuilt from new listings. A path without a row stays pending, since a
// listing further down may still be on its way.
void FileTree::finish_pending_reveal() {
  if (!pending_reveal_) return;
  if (auto row = find_row(*pending_reveal_)) {
    scroll_to_row.notify(*row);
    pending_reveal_.reset();
  }
}

void FileTree::rebuild_rows() {
  rows_.clear();
  if (root_) flatten(*root_, 0);
}

// Walks depth first, so a folder's children follow it directly. An expanded folder without a
// listing adds no rows yet, and cached listings under a collapsed folder are skipped but kept.
void FileTree::flatten(const fs::path& folder, std::size_t depth) {
  const auto it = listings_.find(key(folder));
  if (it == listings_.end()) return;
  for (const auto& entry : it->second) {
    rows_.push_back({entry, depth});
    if (entry.is_dir && expanded_.count(key(entry.path))) flatten(entry.path, depth + 1);
  }
}

std::optional<std::size_t> FileTree::find_row(const fs::path& path) const {
  const auto k = key(path);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (key(rows_[i].entry.path) == k) return i;
  return std::nullopt;
}

void FileTree::activate_row(std::size_t index) {
  if (index >= rows_.size()) return;
  // A copy, because a listener to `open_file` may call back into the tree and rebuild `rows_`,
  // which would leave a reference dangling.
  const auto entry = rows_[index].entry;
  selected_ = entry.path;
  notice_.reset();
  // Must come before the folder check: a link to an outside folder is also a folder, and would
  // otherwise be expanded and listed.
  if (entry.leads_outside) {
    notice_ = outside_link_notice(entry);
    changed.notify();
    return;
  }
  if (!entry.is_dir) {
    open_file.notify(entry.path);
    changed.notify();
    return;
  }
  const auto k = key(entry.path);
  if (expanded_.count(k)) {
    expanded_.erase(k);
  } else {
    // The cache is asked first, so expanding a folder again after a collapse needs no new job.
    if (!listings_.count(k)) load_folder(entry.path);
    expanded_.insert(k);
  }
  rebuild_rows();
  changed.notify();
}

void FileTree::reveal(const fs::path& path) {
  if (!root_) return;
  // Collects the folders from the file's parent up to the root: for /r/src/deep/x.h under /r these
  // are /r/src/deep, /r/src and /r. Their paths are known already, so missing listings are
  // requested together instead of level by level. For a path outside the root the chain stays
  // empty; the path is then selected but not left pending.
  fs::path ancestor = key(path).parent_path();
  std::vector<fs::path> chain;
  while (path_inside(*root_, ancestor)) {
    chain.push_back(ancestor);
    if (key(ancestor) == key(*root_)) break;
    const auto up = ancestor.parent_path();
    if (up == ancestor) break;
    ancestor = up;
  }
  for (const auto& folder : chain) {
    if (!listings_.count(key(folder))) load_folder(folder);
    expanded_.insert(key(folder));
  }
  selected_ = path;
  rebuild_rows();
  // Listings run in the background: the row may come later.
  if (auto row = find_row(path)) {
    scroll_to_row.notify(*row);
    pending_reveal_.reset();
  } else if (!chain.empty()) {
    pending_reveal_ = path;
  }
  changed.notify();
}

// Unlike reveal(), the chain includes the path itself, which is expanded as if it were a folder.
// If it is a file on a device, its listing fails and loaded() collapses it again.
void FileTree::reveal_path(const fs::path& path) {
  if (!root_ || !path_inside(*root_, path)) return;
  std::vector<fs::path> chain;
  for (fs::path step = key(path);; step = step.parent_path()) {
    chain.push_back(step);
    if (step == key(*root_) || step.parent_path() == step) break;
  }
  std::reverse(chain.begin(), chain.end());
  const auto target = key(path);
  for (const auto& folder : chain) {
    // Steps of the chain start from key() and go up by parent_path, so they can serve as map keys
    // directly.
    expanded_.insert(folder);
    // The target is always listed again; a folder above it only when it
    // has no listing yet.
    if (folder == target || !listings_.count(folder)) load_folder(folder);
  }
  // The root has no row of its own, so there is nothing to select or scroll to.
  if (target == key(*root_)) {
    selected_.reset();
    pending_reveal_.reset();
  } else {
    selected_ = path;
  }
  rebuild_rows();
  if (target != key(*root_)) {
    if (auto row = find_row(path)) {
      scroll_to_row.notify(*row);
      pending_reveal_.reset();
    } else {
      pending_reveal_ = path;
    }
  }
  changed.notify();
}

void FileTree::refresh() {
  if (listings_.empty()) return;
  std::vector<fs::path> folders;
  // The cached folders are listed again whether expanded or not, so a collapsed one does not
  // reopen with old contents.
  for (const auto& [folder, listing] : listings_) folders.push_back(folder);
  std::weak_ptr<FileTree*> weak = self_;
  background_([weak, folders = std::move(folders), device = device_, root = root_.value_or(fs::path()),
               generation = generation_, source = source_]() -> UiStep {
    ListingResults results;
    for (const auto& folder : folders) {
      if (device) {
        // A folder that fails to list keeps its listing.
        auto r = source.remote(*device, folder);
        // Leaving a failed device folder out of the results is what keeps its old listing; an
        // empty optional would remove it.
        if (r) results.emplace_back(folder, std::move(*r));
        continue;
      }
      std::error_code ec;
      // The local listing is empty for a missing folder too, so this check tells a folder that is
      // gone from one that has no entries.
      if (fs::is_directory(folder, ec))
        results.emplace_back(folder, marked_local(source, folder, root));
      else
        results.emplace_back(folder, std::nullopt);
    }
    return [weak, generation, results = std::move(results)]() mutable {
      auto self = weak.lock();
      if (!self || !*self || (*self)->generation_ != generation) return;
      (*self)->apply_listings(std::move(results));
    };
  });
}

void FileTree::apply_listings(ListingResults results) {
  if (listings_.empty()) return;
  bool changed_any = false;
  for (auto& [folder, result] : results) {
    const auto k = key(folder);
    const auto it = listings_.find(k);
    // The folder may have left the cache while the job ran; a result does not bring it back.
    if (it == listings_.end()) continue;
    if (!result) {
      listings_.erase(it);
      expanded_.erase(k);
      changed_any = true;
      continue;
    }
    const auto& old = it->second;
    const bool same = old.size() == result->size() &&
                      std::equal(old.begin(), old.end(), result->begin(), [](const auto& a, const auto& b) {
                        // The outside mark is compared as well, since a link can be pointed
                        // elsewhere while its path and kind stay the same.
                        return a.path == b.path && a.is_dir == b.is_dir && a.leads_outside == b.leads_outside;
                      });
    if (same) continue;
    it->second = std::move(*result);
    changed_any = true;
  }
  // Equal listings cause no notification, so a refresh that finds nothing new does not repaint.
  if (!changed_any) return;
  rebuild_rows();
  finish_pending_reveal();
  changed.notify();
}

std::string_view git_change_letter(core::GitChange change) {
  switch (change) {
    case core::GitChange::Modified: return "M";
    case core::GitChange::Added: return "A";
    case core::GitChange::Deleted: return "D";
    case core::GitChange::Renamed: return "R";
    case core::GitChange::Untracked: return "U";
    case core::GitChange::Conflicted: return "!";
  }
  // Reached only by a value that is none of the enumerators above.
  return "M";
}

}  // namespace mirvane::desktop
