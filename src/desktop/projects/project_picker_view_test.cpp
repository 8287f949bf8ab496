/*
 * Drives a real picker and its view offscreen, finding widgets by object name and recording the
 * events the model emits. The single test is one session in order: the rows as first drawn, a
 * click, then typing that narrows the list and Enter that picks from it. Later steps build on
 * earlier ones, because the query text and the recorded events accumulate.
 */
#include "desktop/projects/project_picker_view.h"

#include "offscreen_app.h"

#include <QApplication>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ui_eventually;

TEST(ProjectPickerView, SearchFiltersTheRowsAndChoicesReachTheOwner) {
  testing::OffscreenApp app;
  ProjectPicker picker([](const fs::path& p) { return p.filename().string(); });
  std::vector<ProjectPickerEvent> events;
  picker.events.connect([&](const ProjectPickerEvent& e) { events.push_back(e); });
  picker.set_items({"/w/api", "/w/a&b"}, {{"b1", "Helper", ""}}, true, fs::path("/w/api"));
  ProjectPickerView view(picker, nullptr);
  view.show();

  auto* query = view.findChild<QLineEdit*>("project-picker-query");
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->placeholderText(), "Search projects or bots\u2026");
  auto* api = view.findChild<QPushButton*>("project-pick:0");
  ASSERT_NE(api, nullptr);
  EXPECT_TRUE(api->isChecked());
  ASSERT_NE(view.findChild<QPushButton*>("project-pick:1"), nullptr);
  // Qt reads a single & in a button's text as a mnemonic marker, so the name a&b has to reach the
  // button with the ampersand doubled.
  EXPECT_EQ(view.findChild<QPushButton*>("project-pick:1")->text(), "a&&b");
  ASSERT_NE(view.findChild<QPushButton*>("new-bot"), nullptr);

  // Each choice carries its icon; the headings are small and medium.
  for (const char* id : {"new-project", "project-pick:0", "no-project", "new-bot", "bot-pick:0"}) {
    auto* row = view.findChild<QPushButton*>(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_FALSE(row->icon().isNull()) << id;
  }
  auto* heading = view.findChild<QLabel*>("project-picker-heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->font().pixelSize(), 11);
  EXPECT_EQ(heading->font().weight(), QFont::Medium);
  EXPECT_NE(query->findChild<QAction*>("project-picker-search-icon"), nullptr);

  view.findChild<QPushButton*>("no-project")->click();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ProjectPickerEvent::Kind::NoProject);

  // Typing narrows the list: only the bot is left, then nothing.
  QTest::keyClicks(query, "HELP");
  // Polled, so the check also holds when the old row widgets go away only once events are
  // processed.
  ASSERT_TRUE(ui_eventually([&] { return view.findChild<QPushButton*>("no-project") == nullptr; }));
  EXPECT_NE(view.findChild<QPushButton*>("bot-pick:0"), nullptr);
  // HELP matches Helper whatever the case, and Enter takes the one choice left.
  QTest::keyClick(query, Qt::Key_Return);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, ProjectPickerEvent::Kind::PickBot);
  EXPECT_EQ(events[1].bot, "b1");
  // The keys are appended, so the query is now HELPzz.
  QTest::keyClicks(query, "zz");
  ASSERT_TRUE(ui_eventually([&] {
    auto* empty = view.findChild<QLabel*>("project-picker-empty");
    return empty && empty->text() == "No matching projects or bots";
  }));
  QTest::keyClick(query, Qt::Key_Return);
  // Enter on an empty list reports nothing: the count stays at 2.
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace mirvane::desktop
