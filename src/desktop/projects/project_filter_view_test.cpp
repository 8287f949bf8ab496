#include "desktop/projects/project_filter_view.h"

#include "desktop/kit/menu_row_button.h"
#include "desktop/projects/avatars.h"
#include "desktop/projects/project_avatar_view.h"

#include "offscreen_app.h"
#include "temp_home.h"
#include "shots.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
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

// Each project row starts with the project's avatar (its icon from the
// workspace, else its letters) before the name; the list scrolls on its
// own up to 320 px while the two sections stay below it, each under a line.
TEST(ProjectFilterView, ProjectRowsShowTheirAvatarAndTheListScrollsAboveTheSections) {
  testing::OffscreenApp app;
  ProjectFilter filter([](const fs::path& p) { return p.filename().string(); });
  std::vector<fs::path> projects;
  for (int i = 0; i < 30; ++i) projects.push_back(fs::path("/w/project-" + std::to_string(i)));
  std::map<std::string, core::ProjectIcon> icons;
  icons["/w/project-1"] = core::ProjectIcon{core::ProjectIcon::Kind::Emoji, "\xf0\x9f\x9a\x80"};
  filter.set_state(projects, icons, std::nullopt, core::ProjectSort::Added, false);
  ProjectFilterView view(filter, nullptr);
  view.show();
  QCoreApplication::processEvents();

  auto row = [&](int i) { return view.findChild<MenuRowButton*>(QString("project-filter:%1").arg(i)); };
  ASSERT_NE(row(0), nullptr);
  auto* letters = row(0)->findChild<ProjectAvatarView*>("project-avatar");
  auto* emoji = row(1)->findChild<ProjectAvatarView*>("project-avatar");
  ASSERT_TRUE(letters && emoji);
  EXPECT_EQ(letters->face(), "letters");
  EXPECT_EQ(letters->letters(), project_avatar_initials("project-0"));
  EXPECT_EQ(emoji->face(), "emoji");
  EXPECT_EQ(letters->geometry().left(), MenuRowButton::kLeading);
  EXPECT_GE(row(0)->sizeHint().width(), letters->width() + 8);

  // Thirty rows: the list alone scrolls, at 320 px; the sections are not in it.
  auto* list = view.findChild<QWidget*>("project-filter-list");
  ASSERT_NE(list, nullptr);
  QScrollArea* scroll = nullptr;
  for (QWidget* up = list->parentWidget(); up && !scroll; up = up->parentWidget())
    scroll = qobject_cast<QScrollArea*>(up);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->height(), 320);
  auto* layout_heading = view.findChild<QLabel*>("project-filter-layout-heading");
  auto* sort_heading = view.findChild<QLabel*>("project-filter-sort-heading");
  ASSERT_TRUE(layout_heading && sort_heading);
  EXPECT_FALSE(scroll->isAncestorOf(layout_heading));
  EXPECT_FALSE(scroll->isAncestorOf(view.findChild<QPushButton*>("sort-Name")));
  auto* layout_line = view.findChild<QFrame*>("project-filter-layout-line");
  auto* sort_line = view.findChild<QFrame*>("project-filter-sort-line");
  ASSERT_TRUE(layout_line && sort_line);
  EXPECT_EQ(layout_line->height(), 1);
  EXPECT_LT(scroll->geometry().bottom(), layout_line->geometry().top());
  EXPECT_LT(layout_line->geometry().bottom(), layout_heading->geometry().top());
  EXPECT_LT(sort_line->geometry().bottom(), sort_heading->geometry().top());
  EXPECT_GT(sort_line->geometry().top(), view.findChild<QPushButton*>("project-layout:1")->geometry().bottom());

  // A short list is only as high as its rows.
  QTest::keyClicks(view.findChild<QLineEdit*>("project-filter-query"), "project-29");
  ASSERT_TRUE(ui_eventually([&] { return row(1) == nullptr && row(0) != nullptr; }));
  EXPECT_LT(scroll->height(), 100);
  QTest::keyClick(view.findChild<QLineEdit*>("project-filter-query"), Qt::Key_Backspace);
  ASSERT_TRUE(ui_eventually([&] { return row(2) != nullptr; }));
  testing::save_shot(&view, "project-filter-avatars");
}

// A project folder's picture is searched and decoded once for the
// process: an avatar made later for the same folder shows it at once, and
// a picture taken from the folder since is not looked for again.
TEST(ProjectAvatarView, AFoldersPictureIsDecodedOnceForEveryAvatar) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path logo = dir.path() / "logo.png";
  QImage picture(64, 64, QImage::Format_RGBA8888);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(logo.string()), "PNG"));
  ProjectAvatarView first(nullptr);
  first.set_project(std::nullopt, dir.path(), "site");
  ASSERT_TRUE(ui_eventually([&] { return first.face() == "image"; }));
  fs::remove(logo);
  ProjectAvatarView later(nullptr);
  later.set_project(std::nullopt, dir.path(), "site");
  EXPECT_EQ(later.face(), "image");
  // Another folder is searched for itself.
  testing::TempDir plain;
  ProjectAvatarView other(nullptr);
  other.set_project(std::nullopt, plain.path(), "plain");
  EXPECT_EQ(other.face(), "letters");
}

}  // namespace
}  // namespace mirvane::desktop
