/*
 * Keeps the popover's data and answers what the view asks of it: which projects match, which one
 * is selected and which icon belongs to a folder. New data and new search text replace the stored
 * state and signal `changed`. Choices go out through `events`; layout and sort are also stored, so
 * the view can redraw with them, while a chosen folder is not.
 */
#include "desktop/projects/project_filter.h"

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "core/model/threads/labels.h"
#include "desktop/panel/agent_panel_request.h"

namespace mirvane::desktop {

namespace fs = std::filesystem;

std::string popover_query_key(std::string_view text) {
  return base::unicode_lower(base::trim_unicode_space(text));
}

// `key` must come from popover_query_key(), since only the name is lower-cased here: a key with
// capitals would find nothing. "  WEB " becomes "web", which is found in "My-Website".
bool popover_name_matches(std::string_view name, const std::string& key) {
  return key.empty() || base::unicode_lower(name).find(key) != std::string::npos;
}

const char* project_sort_label(core::ProjectSort sort) {
  switch (sort) {
    case core::ProjectSort::Added: return "Order added";
    case core::ProjectSort::Name: return "Name";
    case core::ProjectSort::Recent: return "Recently active";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string project_sort_element_id(core::ProjectSort sort) {
  switch (sort) {
    case core::ProjectSort::Added: return "sort-Added";
    case core::ProjectSort::Name: return "sort-Name";
    case core::ProjectSort::Recent: return "sort-Recent";
  }
  return "";
}

ProjectFilter::ProjectFilter(std::function<std::string(const fs::path&)> name) : name_(std::move(name)) {}

// The query is cleared before the single notification, so listeners never see the new projects
// under the old search.
void ProjectFilter::set_state(std::vector<fs::path> projects, std::map<std::string, core::ProjectIcon> icons,
                              std::optional<fs::path> selected, core::ProjectSort sort, bool flat) {
  projects_ = std::move(projects);
  icons_ = std::move(icons);
  selected_ = std::move(selected);
  sort_ = sort;
  flat_ = flat;
  query_.clear();
  changed.notify();
}

void ProjectFilter::set_query(std::string text) {
  query_ = std::move(text);
  changed.notify();
}

std::string ProjectFilter::display_name(const fs::path& folder) const {
  return name_ ? name_(folder) : core::project_display_name(folder);
}

std::vector<fs::path> ProjectFilter::matching_projects() const {
  // A blank query such as "   " trims to nothing and gives the whole list without asking for any
  // name.
  const std::string q = popover_query_key(query_);
  if (q.empty()) return projects_;
  std::vector<fs::path> out;
  for (const auto& p : projects_)
    if (popover_name_matches(display_name(p), q)) out.push_back(p);
  return out;
}

bool ProjectFilter::all_projects_shown() const { return base::trim_unicode_space(query_).empty(); }

bool ProjectFilter::is_selected(const std::optional<fs::path>& folder) const {
  // No folder stands for "all projects", which is selected when no project is.
  if (!folder) return !selected_;
  return selected_ && same_path(*selected_, *folder);
}

// The keys are path strings that may spell a folder differently, so each is compared as a path:
// "/srv//app" is found for "/srv/app", where a map lookup would miss. The pointer leads into
// `icons_` and holds until the next set_state().
const core::ProjectIcon* ProjectFilter::icon_for(const fs::path& folder) const {
  for (const auto& [key, icon] : icons_)
    if (same_path(fs::path(key), folder)) return &icon;
  return nullptr;
}

void ProjectFilter::enter() {
  auto matches = matching_projects();
  if (!matches.empty()) choose(matches.front());
}

// `selected_` stays as it was; a new selection arrives with set_state().
void ProjectFilter::choose(std::optional<fs::path> folder) {
  ProjectFilterEvent e;
  e.kind = ProjectFilterEvent::Kind::Select;
  e.folder = std::move(folder);
  events.notify(e);
}

// The value is stored before the event goes out, and `changed` comes last, so the redraw follows
// whatever the event's listeners did.
void ProjectFilter::choose_layout(bool flat) {
  flat_ = flat;
  ProjectFilterEvent e;
  e.kind = ProjectFilterEvent::Kind::Layout;
  e.flat = flat;
  events.notify(e);
  changed.notify();
}

void ProjectFilter::choose_sort(core::ProjectSort sort) {
  sort_ = sort;
  ProjectFilterEvent e;
  e.kind = ProjectFilterEvent::Kind::Sort;
  e.sort = sort;
  events.notify(e);
  changed.notify();
}

}  // namespace mirvane::desktop
