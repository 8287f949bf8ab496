#include "desktop/projects/project_filter_view.h"

#include "offscreen_app.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ui_eventually;

TEST(ProjectFilterView, RowsFollowTheSearchAndTheLayoutAndReportChoices) {
  testing::OffscreenApp app;
  ProjectFilter filter([](const fs::path& p) { return p.filename().string(); });
  filter.set_state({"/w/api", "/w/site"}, {}, fs::path("/w/site"), core::ProjectSort::Name, false);
  std::vector<ProjectFilterEvent> events;
  filter.events.connect([&](const ProjectFilterEvent& e) { events.push_back(e); });
  ProjectFilterView view(filter, nullptr);
  view.show();
  auto button = [&](const char* id) { return view.findChild<QPushButton*>(id); };

  ASSERT_NE(button("all-projects"), nullptr);
  EXPECT_FALSE(button("all-projects")->isChecked());
  // "All projects" carries the folder icon; the search field its icon.
  EXPECT_FALSE(button("all-projects")->icon().isNull());
  EXPECT_NE(view.findChild<QLineEdit*>("project-filter-query")->findChild<QAction*>("project-filter-search-icon"),
            nullptr);
  ASSERT_NE(button("project-filter:1"), nullptr);
  EXPECT_TRUE(button("project-filter:1")->isChecked());
  EXPECT_TRUE(button("sort-Name")->isChecked());
  EXPECT_TRUE(button("project-layout:0")->isChecked());

  button("project-filter:0")->click();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].folder, fs::path("/w/api"));

  // The flat layout has no sort rows.
  button("project-layout:1")->click();
  ASSERT_TRUE(ui_eventually([&] { return button("sort-Name") == nullptr; }));
  EXPECT_EQ(events.back().kind, ProjectFilterEvent::Kind::Layout);
  EXPECT_TRUE(events.back().flat);

  // A search hides "All projects"; nothing found says so; Enter picks the
  // first match.
  auto* query = view.findChild<QLineEdit*>("project-filter-query");
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->placeholderText(), "Search projects\u2026");
  QTest::keyClicks(query, "SIT");
  ASSERT_TRUE(ui_eventually([&] { return button("all-projects") == nullptr && button("project-filter:1") == nullptr; }));
  QTest::keyClick(query, Qt::Key_Return);
  EXPECT_EQ(events.back().folder, fs::path("/w/site"));
  QTest::keyClicks(query, "x");
  ASSERT_TRUE(ui_eventually([&] { return view.findChild<QLabel*>("project-filter-empty") != nullptr; }));
}

}  // namespace
}  // namespace mirvane::desktop
