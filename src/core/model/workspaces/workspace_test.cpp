#include "core/model/workspaces/workspace.h"

#include <gtest/gtest.h>

#include <variant>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

base::Result<Workspace> read(const char* text) {
  auto v = codec::parse_value(text);
  EXPECT_TRUE(v.ok()) << text;
  if (!v.ok()) return std::move(v).error();
  return Workspace::read_json_value(std::move(*v));
}

Workspace home() {
  Workspace w;
  w.id = "w1";
  w.title = "Home";
  return w;
}

TEST(WorkspaceRecord, ReadsOrFailsWithTheExactText) {
  Workspace full = home();
  full.icon = "🏠";
  full.device = "dev-2";
  full.device_name = "Laptop";
  full.projects = {"/src/app", "/src/lib"};
  full.project_names = {{"/src/app", "App"}};
  full.project_icons = {{"/src/app", {ProjectIcon::Kind::Png, "iVBOR"}},
                        {"/src/lib", {ProjectIcon::Kind::Emoji, "x"}}};
  full.removed_projects = {"/old"};
  Workspace with_icon = home();
  with_icon.project_icons = {{"C:/src/app", {ProjectIcon::Kind::Emoji, "x"}}};

  struct Case {
    const char* json;
    std::variant<Workspace, const char*> want;
  } cases[] = {
      {R"(["w1", "Home"])", home()},
      {R"({"id": "w1", "title": "Home", "icon": null, "zzz": [1, 2]})", home()},
      {R"({"title": "Home", "id": "w1", "icon": "🏠", "device": "dev-2", "device_name": "Laptop",
          "projects": ["/src/app", "/src/lib"], "project_names": {"/src/app": "App"},
          "project_icons": {"/src/app": {"Png": "iVBOR"}, "/src/lib": {"Emoji": "x"}},
          "removed_projects": ["/old"]})", full},
      {R"(["w1", "Home", "🏠", "dev-2", "Laptop", ["/src/app", "/src/lib"], {"/src/app": "App"},
          {"/src/app": {"Png": "iVBOR"}, "/src/lib": {"Emoji": "x"}}, ["/old"]])", full},
      {R"({"id": "w1", "title": "Home", "project_icons": {"C:/src/app": {"Emoji": "x"}}})", with_icon},
      {R"({"id": "w1"})", "missing field `title`"},
      {R"({})", "missing field `id`"},
      {R"(["w1"])", "invalid length 1, expected struct Workspace with 9 elements"},
      {R"([])", "invalid length 0, expected struct Workspace with 9 elements"},
      {R"(["w1", "Home", null, null, null, [], {}, {}, [], 1])",
       "invalid length 10, expected fewer elements in array"},
      {R"({"id": "w1", "title": "Home", "projects": null})", "invalid type: null, expected a sequence"},
      {R"({"id": "w1", "title": "Home", "projects": [1]})", "invalid type: integer `1`, expected path string"},
      {R"({"id": "w1", "title": "Home", "project_names": null})", "invalid type: null, expected a map"},
      {R"({"id": "w1", "title": "Home", "project_names": {"/a": 2}})", "invalid type: integer `2`, expected a string"},
      {R"({"id": "w1", "title": "Home", "project_icons": null})", "invalid type: null, expected a map"},
      {R"({"id": "w1", "title": "Home", "project_icons": {"C:/src/app": "x"}})",
       "unknown variant `x`, expected `Emoji` or `Png`"},
      {R"({"id": "w1", "title": "Home", "project_icons": {"C:/src/app": "Emoji"}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"id": "w1", "title": "Home", "project_icons": {"a": {"Emoji": "x", "Png": "y"}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"id": "w1", "title": "Home", "project_icons": {"a": []}})",
       "invalid type: sequence, expected string or map"},
      {R"({"id": "w1", "title": "Home", "icon": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"id": 1, "title": "Home"})", "invalid type: integer `1`, expected a string"},
      {R"("w1")", "invalid type: string \"w1\", expected struct Workspace"},
      {R"(null)", "invalid type: null, expected struct Workspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = read(c.json);
    if (auto* want = std::get_if<Workspace>(&c.want)) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), std::get<const char*>(c.want));
    }
  }
}

TEST(WorkspaceRecord, ListReadsInOrderAndFailsWhole) {
  auto empty = Workspace::read_json_list(*codec::parse_value("[]"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto two = Workspace::read_json_list(*codec::parse_value(R"([["a", "A"], {"id": "b", "title": "B"}])"));
  ASSERT_TRUE(two.ok());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].id, "b");

  auto bad = Workspace::read_json_list(*codec::parse_value(R"([["a", "A"], {"id": "b"}])"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "missing field `title`");
}

TEST(WorkspaceRecord, RoundTrip) {
  Workspace w = home();
  w.icon = "i";
  w.projects = {"/p"};
  w.project_names = {{"/p", "P"}};
  w.project_icons = {{"/p", {ProjectIcon::Kind::Png, "AAAA"}}};
  for (const Workspace& rec : {home(), w}) {
    auto text = codec::to_json(rec);
    ASSERT_TRUE(text.ok());
    auto back = read(text->c_str());
    ASSERT_TRUE(back.ok()) << *text << ": " << back.error().message();
    EXPECT_EQ(*back, rec);
  }
  // Unset texts are written as null, empty collections left out.
  EXPECT_EQ(*codec::to_json(w),
            R"({"id":"w1","title":"Home","icon":"i","device":null,"device_name":null,"projects":["/p"],)"
            R"("project_names":{"/p":"P"},"project_icons":{"/p":{"Png":"AAAA"}}})");
  EXPECT_EQ(*codec::to_json(home()),
            R"({"id":"w1","title":"Home","icon":null,"device":null,"device_name":null,"projects":[]})");
  Workspace removed = home();
  removed.device = "ssh:box";
  removed.removed_projects = {"/old"};
  EXPECT_EQ(*codec::to_json(removed),
            R"({"id":"w1","title":"Home","icon":null,"device":"ssh:box","device_name":null,"projects":[],)"
            R"("removed_projects":["/old"]})");
}

TEST(WorkspaceRecord, EarlierBuildsWrittenFormReadsTheSame) {
  // Unset texts left out, empty collections written: what stored settings
  // rows and older devices hold.
  auto old_form = read(R"({"id":"w1","title":"Home","device":"ssh:box","projects":[],)"
                       R"("project_names":{},"project_icons":{},"removed_projects":["/old"]})");
  ASSERT_TRUE(old_form.ok()) << old_form.error().message();
  Workspace want = home();
  want.device = "ssh:box";
  want.removed_projects = {"/old"};
  EXPECT_EQ(*old_form, want);
  auto written = codec::to_json(*old_form);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*read(written->c_str()), want);
}

}  // namespace
}  // namespace mirvane::core
