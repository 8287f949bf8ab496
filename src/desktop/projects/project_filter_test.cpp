/*
 * Checks the filter model without widgets: searching by display name, comparing paths, and the
 * events that choices send.
 */
#include "desktop/projects/project_filter.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// The folder "w" is displayed as "my-website", so a search can tell names from paths. The icon's
// key has a doubled slash to show that icons are found by path and not by spelling.
ProjectFilter filter_over(std::vector<fs::path> projects, std::optional<fs::path> selected = std::nullopt) {
  ProjectFilter f([](const fs::path& p) { return p.filename().string() == "w" ? std::string("my-website") : p.filename().string(); });
  std::map<std::string, core::ProjectIcon> icons;
  core::ProjectIcon emoji;
  icons.emplace("/srv//app", emoji);
  f.set_state(std::move(projects), std::move(icons), std::move(selected), core::ProjectSort::Name, false);
  return f;
}

TEST(ProjectFilter, SearchesDisplayNamesOnly) {
  ProjectFilter f = filter_over({"/srv/app", "/home/web-stuff/w", "/srv/webby-not/other"});
  f.set_query("   ");
  EXPECT_TRUE(f.all_projects_shown());
  EXPECT_EQ(f.matching_projects().size(), 3u);
  // Trimmed and lower-cased to "web": found in "my-website", but not in "app" or "other".
  f.set_query("  WEB ");
  EXPECT_FALSE(f.all_projects_shown());
  // The path holds "web" twice, but only the display name counts.
  EXPECT_EQ(f.matching_projects(), std::vector<fs::path>{"/home/web-stuff/w"});
  std::vector<ProjectFilterEvent> events;
  f.events.connect([&](const ProjectFilterEvent& e) { events.push_back(e); });
  f.enter();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].folder, fs::path("/home/web-stuff/w"));
  f.set_query("zzz");
  EXPECT_TRUE(f.matching_projects().empty());
  // Without a match Enter sends nothing, so the count stays at one.
  f.enter();
  EXPECT_EQ(events.size(), 1u);
  // Choosing no folder is still a Select event; its empty folder means all projects.
  f.choose(std::nullopt);
  EXPECT_EQ(events.back().kind, ProjectFilterEvent::Kind::Select);
  EXPECT_FALSE(events.back().folder);
}

TEST(ProjectFilter, SelectionIconsLayoutAndSort) {
  // The selection has a doubled and a trailing slash, yet must equal "/srv/app/" below.
  ProjectFilter f = filter_over({"/srv/app", "/srv/b"}, fs::path("/srv//app/"));
  EXPECT_FALSE(f.is_selected(std::nullopt));
  EXPECT_TRUE(f.is_selected(fs::path("/srv/app/")));
  EXPECT_NE(f.icon_for("/srv/app"), nullptr);
  EXPECT_EQ(f.icon_for("/srv/b"), nullptr);

  std::vector<ProjectFilterEvent> events;
  f.events.connect([&](const ProjectFilterEvent& e) { events.push_back(e); });
  EXPECT_TRUE(f.sort_section_shown());
  f.choose_layout(true);
  EXPECT_FALSE(f.sort_section_shown());
  // The sort can still be chosen while the flat layout hides its section, and the event goes out
  // as usual.
  f.choose_sort(core::ProjectSort::Recent);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].flat);
  EXPECT_EQ(events[1].sort, core::ProjectSort::Recent);
  EXPECT_EQ(project_sort_element_id(core::ProjectSort::Recent), "sort-Recent");
  EXPECT_STREQ(project_sort_label(core::ProjectSort::Added), "Order added");

  f.set_query("x");
  // Fresh data drops the "x" typed before, and without a selected folder "all projects" counts as
  // selected.
  f.set_state({"/a"}, {}, std::nullopt, core::ProjectSort::Added, false);
  EXPECT_EQ(f.query(), "");
  EXPECT_TRUE(f.is_selected(std::nullopt));
}

}  // namespace
}  // namespace mirvane::desktop
