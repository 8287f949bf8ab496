/*
 * Runs the edit computation on a small mirror holding one workspace and one thread. Each test
 * changes the mirror, compares the resulting edits as exact JSON text, and then usually makes the
 * mirror agree again so that the next step starts from no differences. Further cases cover records
 * that cannot be written as JSON and the rules of JSON equality.
 */
#include "desktop/service/desktop_edits.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "core/model/db/settings_keys.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

std::string dump(const codec::Value& v) { return codec::to_json(v).value(); }

struct Mirror {
  core::Prefs prefs = core::prefs_defaults();
  std::vector<core::Workspace> workspaces;
  std::vector<core::Thread> threads;
  EditValues baseline;

  Mirror() {
    core::Workspace w;
    w.id = "w1";
    w.title = "Home";
    w.projects = {"/p"};
    workspaces.push_back(w);
    core::Thread t;
    t.id = 7;
    t.title = "First";
    threads.push_back(t);
    agree();
  }
  // Takes the present values as the new baseline; until the next call, changes add up in the
  // edits.
  void agree() { baseline = edit_values_of(prefs, workspaces, threads); }
  // Leaves the baseline alone, so asking twice gives the same text.
  std::string edits() const { return dump(compute_desktop_edits(baseline, edit_values_of(prefs, workspaces, threads), threads)); }
};

// The comparison is on text, so this also fixes the order of the four members.
constexpr const char* kNone = R"({"prefs":{},"workspaces":{},"threads":{},"new_threads":[]})";

TEST(DesktopEdits, SendsOnlyWhatChangedSinceTheBaseline) {
  Mirror m;
  EXPECT_EQ(m.edits(), kNone);
  EXPECT_TRUE(desktop_edits_empty(codec::parse(kNone).value()));

  m.prefs.theme = "dark";
  EXPECT_EQ(m.edits(), R"({"prefs":{"theme":"dark"},"workspaces":{},"threads":{},"new_threads":[]})");
  m.agree();
  EXPECT_EQ(m.edits(), kNone);

  m.workspaces[0].title = "Work";
  // The writer leaves an empty project list out, yet the edit must still say that it was cleared,
  // hence the [] below.
  m.workspaces[0].projects.clear();
  EXPECT_EQ(m.edits(), R"({"prefs":{},"workspaces":{"w1":{"title":"Work","projects":[]}},"threads":{},"new_threads":[]})");
  m.agree();

  // A new workspace goes whole; a deleted one says nothing.
  core::Workspace w2;
  w2.id = "w2";
  w2.title = "Two";
  m.workspaces = {w2};
  EXPECT_EQ(m.edits(), R"({"prefs":{},"workspaces":{"w2":{"id":"w2","title":"Two","icon":null,"device":null,)"
                       R"("device_name":null,"projects":[]}},"threads":{},"new_threads":[]})");
}

TEST(DesktopEdits, ThreadsGoAsPatchesOrWhole) {
  Mirror m;
  m.threads[0].title = "Renamed";
  EXPECT_EQ(m.edits(), R"({"prefs":{},"workspaces":{},"threads":{"7":{"title":"Renamed"}},"new_threads":[]})");
  // The last item a hand-off: its labels come along.
  core::HandoffItem h;
  h.from_agent = "codex";
  h.from_label = "Codex";
  h.to_agent = "claude";
  h.to_label = "Claude Code";
  // There was no agree() since the rename, so the title is still in the patch next to the labels.
  m.threads[0].items.push_back(core::ChatItem(h));
  EXPECT_EQ(m.edits(), R"({"prefs":{},"workspaces":{},"threads":{"7":{"title":"Renamed",)"
                       R"("from_label":"Codex","to_label":"Claude Code"}},"new_threads":[]})");
  m.agree();

  core::Thread fresh;
  fresh.id = 8;
  fresh.title = "New";
  // Inserted at the front, so threads[0] means thread 8 from here on and thread 7 moves to index
  // 1.
  m.threads.insert(m.threads.begin(), fresh);
  auto edits = codec::parse(m.edits()).value();
  ASSERT_EQ(edits.find("new_threads")->as_array().size(), 1u);
  EXPECT_EQ(edits.find("new_threads")->as_array()[0].find("id")->as_u64(), 8u);
  m.agree();
  m.threads[0].title = "New name";
  EXPECT_EQ(m.edits(), R"({"prefs":{},"workspaces":{},"threads":{"8":{"title":"New name"}},"new_threads":[]})");
  // Deleting a thread says nothing.
  m.agree();
  m.threads.erase(m.threads.begin());
  EXPECT_EQ(m.edits(), kNone);
}

TEST(DesktopEdits, RecordsThatCannotBeWrittenStayOutOfTheComparison) {
  Mirror m;
  // A lone \xe9 byte is not valid UTF-8, so this workspace has no JSON form.
  m.workspaces[0].projects = {"/p", "/caf\xe9"};
  core::Thread bad;
  bad.id = 9;
  bad.title = "t\xff";
  m.threads.push_back(bad);
  const auto now = edit_values_of(m.prefs, m.workspaces, m.threads);
  EXPECT_EQ(now.workspaces.count("w1"), 0u);
  EXPECT_EQ(now.threads.count(9), 0u);
  // The baseline still holds w1, but its absence from the current values is not reported as a
  // change, and thread 9 is not offered as new.
  EXPECT_EQ(m.edits(), kNone);
}

TEST(DesktopEdits, JsonSameComparesObjectsAsSets) {
  // Expects valid JSON: value() is taken without a check.
  auto v = [](const char* t) { return codec::parse(t).value(); };
  EXPECT_TRUE(json_same(v(R"({"a":1,"b":[1,{"c":2,"d":3}]})"), v(R"({"b":[1,{"d":3,"c":2}],"a":1})")));
  EXPECT_FALSE(json_same(v(R"([1,2])"), v(R"([2,1])")));
  // Numbers of equal value but different JSON type are not the same.
  EXPECT_FALSE(json_same(v(R"(1)"), v(R"(1.0)")));
  // A null member is not the same as an absent one.
  EXPECT_FALSE(json_same(v(R"({"a":1})"), v(R"({"a":1,"b":null})")));
}

}  // namespace
}  // namespace mirvane::desktop
