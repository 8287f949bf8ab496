// The project filter of the sidebar's popover, as a model: the candidate
// folders with a search over their display names, the folder the sidebar
// is narrowed to (or all projects), the display mode and the project
// order. It keeps no choice itself: each choice is an event for its owner.
// Plain C++; UI thread.
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "core/model/workspaces/workspace.h"
#include "desktop/hub/signal.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct ProjectFilterEvent {
  enum class Kind : uint8_t { Select, Sort, Layout };
  Kind kind = Kind::Select;
  // Select's folder; none: all projects.
  std::optional<std::filesystem::path> folder;
  core::ProjectSort sort = core::ProjectSort::Added;
  bool flat = false;
};

// A popover search's key: the text trimmed of Unicode white space and
// lower-cased (full Unicode); empty: no filter. A name matches when its
// lower-cased form holds the key anywhere.
std::string popover_query_key(std::string_view text);
bool popover_name_matches(std::string_view name, const std::string& key);

// "Order added", "Name", "Recently active"; untranslated.
const char* project_sort_label(core::ProjectSort sort);
// "sort-Added", "sort-Name", "sort-Recent".
std::string project_sort_element_id(core::ProjectSort sort);

class ProjectFilter {
 public:
  // `name`: a folder's display name (by default the project-name table's).
  explicit ProjectFilter(std::function<std::string(const std::filesystem::path&)> name = {});

  // Fresh data for an opening; the search starts empty.
  void set_state(std::vector<std::filesystem::path> projects, std::map<std::string, core::ProjectIcon> icons,
                 std::optional<std::filesystem::path> selected, core::ProjectSort sort, bool flat);

  void set_query(std::string text);
  const std::string& query() const { return query_; }
  // The projects whose lower-cased display name holds the trimmed,
  // lower-cased query, in order; all for an empty query.
  std::vector<std::filesystem::path> matching_projects() const;
  std::string display_name(const std::filesystem::path& folder) const;
  // "All projects" is listed only for an empty query.
  bool all_projects_shown() const;
  bool sort_section_shown() const { return !flat_; }
  bool is_selected(const std::optional<std::filesystem::path>& folder) const;
  const core::ProjectIcon* icon_for(const std::filesystem::path& folder) const;
  core::ProjectSort sort() const { return sort_; }
  bool flat() const { return flat_; }

  // Enter: the first match, when there is one.
  void enter();
  void choose(std::optional<std::filesystem::path> folder);
  void choose_layout(bool flat);
  void choose_sort(core::ProjectSort sort);

  Signal<ProjectFilterEvent> events;
  Signal<> changed;

 private:
  std::function<std::string(const std::filesystem::path&)> name_;
  std::vector<std::filesystem::path> projects_;
  std::map<std::string, core::ProjectIcon> icons_;
  std::optional<std::filesystem::path> selected_;
  core::ProjectSort sort_ = core::ProjectSort::Added;
  bool flat_ = false;
  std::string query_;
};

}  // namespace mirvane::desktop
