/*
 * Combines the project list, the bot list, the selection and the query into one flat list of rows,
 * and turns Enter or a click on a row into an event. Nothing is cached: rows() and enter() filter
 * the stored lists again on each call, so both work from the same matches. The setters store first
 * and then notify changed, so a listener can read rows() back at once. A choice leaves selection_
 * as it was; the check moves when the owner calls set_items again.
 */
#include "desktop/projects/project_picker.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/projects/project_filter.h"

namespace mirvane::desktop {

namespace fs = std::filesystem;
using Row = PickerRow;

ProjectPicker::ProjectPicker(std::function<std::string(const fs::path&)> name) : name_(std::move(name)) {}

void ProjectPicker::set_items(std::vector<fs::path> projects, std::vector<PickerBot> bots, bool show_bots,
                              PickerSelection selection) {
  projects_ = std::move(projects);
  bots_ = std::move(bots);
  show_bots_ = show_bots;
  selection_ = std::move(selection);
  changed.notify();
}

void ProjectPicker::set_query(std::string text) {
  query_ = std::move(text);
  changed.notify();
}

std::string ProjectPicker::placeholder() const {
  return core::i18n_translate_owned(show_bots_ && !bots_.empty() ? "Search projects or bots\u2026"
                                                                  : "Search projects\u2026");
}

std::vector<fs::path> ProjectPicker::matching_projects() const {
  const std::string key = popover_query_key(query_);
  std::vector<fs::path> out;
  for (const auto& p : projects_)
    if (popover_name_matches(name_ ? name_(p) : core::project_display_name(p), key)) out.push_back(p);
  return out;
}

std::vector<PickerBot> ProjectPicker::matching_bots() const {
  std::vector<PickerBot> out;
  // With bots switched off the stored ones match nothing, so neither rows() nor enter() can offer
  // them.
  if (!show_bots_) return out;
  const std::string key = popover_query_key(query_);
  for (const auto& b : bots_)
    if (popover_name_matches(b.name, key)) out.push_back(b);
  return out;
}

std::vector<PickerRow> ProjectPicker::rows() const {
  // The key decides, not the raw text: a query of three spaces still gives the full list.
  const bool q = !popover_query_key(query_).empty();
  const std::vector<fs::path> p = matching_projects();
  const std::vector<PickerBot> b = matching_bots();
  // Without a query the block stands even when there are no bots, because it also holds the New
  // Bot row.
  const bool bots_block = show_bots_ && (!q || !b.empty());
  // Headings tell two groups apart, so a search that leaves matches in one list only drops them.
  const bool headings = show_bots_ && (!q || (!p.empty() && !b.empty()));
  auto tr = [](std::string_view text) { return core::i18n_translate_owned(text); };
  std::vector<PickerRow> rows;
  if (q && p.empty() && b.empty()) {
    rows.emplace_back(Row::Kind::Empty, "",
                      tr(show_bots_ && !bots_.empty() ? "No matching projects or bots" : "No matching projects"));
    return rows;
  }
  auto add_bots = [&] {
    if (headings) rows.emplace_back(Row::Kind::Heading, "", tr("Bots"));
    if (!q) rows.emplace_back(Row::Kind::NewBot, "new-bot", tr("New Bot"));
    // The number in an id is the position among the matches, not in bots_, so the same bot can get
    // another id after the next query.
    for (std::size_t i = 0; i < b.size(); ++i) {
      Row& r = rows.emplace_back(Row::Kind::Bot, "bot-pick:" + std::to_string(i), b[i].name);
      r.bot = b[i];
      const auto* chosen = std::get_if<BotId>(&selection_);
      r.selected = chosen && chosen->id == b[i].id;
    }
  };
  // Bots alone matched, since the case of no match at all has returned above; going on would put a
  // separator at the top.
  if (q && p.empty()) {
    add_bots();
    return rows;
  }
  if (headings) rows.emplace_back(Row::Kind::Heading, "", tr("Projects"));
  if (!q) rows.emplace_back(Row::Kind::NewProject, "new-project", tr("New project"));
  for (std::size_t i = 0; i < p.size(); ++i) {
    Row& r = rows.emplace_back(Row::Kind::Project, "project-pick:" + std::to_string(i),
                               name_ ? name_(p[i]) : core::project_display_name(p[i]));
    r.folder = p[i];
    const auto* chosen = std::get_if<fs::path>(&selection_);
    // same_path lets a selection of "/w/site/" check the row of "/w/site".
    r.selected = chosen && same_path(*chosen, p[i]);
  }
  if (!q) {
    rows.emplace_back(Row::Kind::Separator, "", "");
    Row& none = rows.emplace_back(Row::Kind::NoProject, "no-project", tr("Chats only"));
    none.selected = std::holds_alternative<NoSelection>(selection_);
  }
  if (bots_block) {
    rows.emplace_back(Row::Kind::Separator, "", "");
    add_bots();
  }
  return rows;
}

// With an empty query this picks the first project, although New project stands above it; without
// a match no event goes out.
void ProjectPicker::enter() {
  if (auto p = matching_projects(); !p.empty()) {
    ProjectPickerEvent e(ProjectPickerEvent::Kind::PickProject);
    e.folder = p.front();
    events.notify(e);
  } else if (auto b = matching_bots(); !b.empty()) {
    ProjectPickerEvent e(ProjectPickerEvent::Kind::PickBot);
    e.bot = b.front().id;
    events.notify(e);
  }
}

void ProjectPicker::click(const PickerRow& row) {
  using K = ProjectPickerEvent::Kind;
  std::optional<ProjectPickerEvent> e;
  switch (row.kind) {
    case Row::Kind::NewProject: e.emplace(K::NewProject); break;
    case Row::Kind::Project:
      e.emplace(K::PickProject);
      e->folder = row.folder;
      break;
    case Row::Kind::NoProject: e.emplace(K::NoProject); break;
    case Row::Kind::NewBot: e.emplace(K::NewBot); break;
    case Row::Kind::Bot:
      if (!row.bot) return;
      e.emplace(K::PickBot);
      e->bot = row.bot->id;
      break;
    // Headings, separators and the empty line return here, so e is set whenever it is dereferenced
    // below.
    default: return;
  }
  events.notify(*e);
}

}  // namespace mirvane::desktop
