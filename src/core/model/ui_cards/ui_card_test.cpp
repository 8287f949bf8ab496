/*
 * Runs decode_ui_card on literal JSON and checks which record comes out, what its fields hold, or
 * that the text is refused. Two tests go through tables, one of accepted and one of refused texts;
 * the other two look into single decoded cards. The cases share no state, and a successful decode
 * is asserted before a card is opened, so a failure stops that test with a message instead of
 * reading a missing value.
 */
#include "core/model/ui_cards/ui_card.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

// Builds a valid table card whose unknown key x holds levels - 1 nested arrays: nested(3) ends in
// "x":[[]]}. It needs at least 2, because nested(1) leaves x without a value and is not JSON.
std::string nested(int levels) {
  // The card's own object is the first level.
  std::string s = R"({"type":"table","columns":[],"rows":[],"x":)";
  for (int i = 1; i < levels; ++i) s += "[";
  for (int i = 1; i < levels; ++i) s += "]";
  return s + "}";
}

TEST(UiCardDecode, TagsSelectTheirRecord) {
  struct Row {
    const char* json;
    // Index into UiCard::value, from 0 for choice to 7 for widget. Reordering the variant means
    // changing these numbers.
    size_t alternative;
  };
  // The objects carry little beyond their required keys. The array row reads as title "t", empty
  // description and submit label, then one field in array form whose name is "name". The last row
  // shows that white space around the card is allowed.
  const Row rows[] = {
      {R"({"type":"choice","questions":[]})", 0},
      {R"({"questions":[],"type":"choice"})", 0},  // the tag may come last
      {R"({"type":"secret","fields":[]})", 1},
      {R"({"type":"carousel","items":[]})", 2},
      {R"({"type":"form","fields":[]})", 3},
      {R"({"type":"table","columns":[],"rows":[]})", 4},
      {R"({"type":"chart","series":[]})", 5},
      {R"({"type":"map"})", 6},
      {R"({"type":"gui","html":"x"})", 7},
      {R"({"type":"html","html":"x"})", 7},
      {R"({"type":"panel","html":"x"})", 7},
      {R"({"type":"widget","html":"x"})", 7},
      {R"(["form","t","","",[["name"]]])", 3},
      {" \n{\"type\":\"map\"}\r\n\t ", 6},
  };
  for (const Row& r : rows) {
    auto card = decode_ui_card(r.json);
    ASSERT_TRUE(card) << r.json << ": " << card.error().message();
    EXPECT_EQ(card->value.index(), r.alternative) << r.json;
  }
}

TEST(UiCardDecode, AnyBrokenRuleDiscardsTheCard) {
  // Some rows fail for a less visible reason. "Body"-like misspellings are merely skipped, so
  // {"lat":1,"lon":2} fails only because lng is missing. ["carousel","t","s"] ends before the
  // required items, and the long carousel row has twelve values for eleven fields.
  const char* bad[] = {
      "",
      "  ",
      R"("choice")",
      R"([])",
      R"({"questions":[]})",                                  // no tag
      R"({"type":"choice","type":"choice","questions":[]})",  // tag twice
      R"({"type":7,"questions":[]})",
      R"({"type":"Widget","html":"x"})",
      R"({"type":" widget","html":"x"})",
      R"({"type":"choice","title":null,"questions":[]})",
      R"({"type":"choice","questions":[{"prompt":"p","question":"q","options":[]}]})",
      R"({"type":"choice","questions":[{"prompt":"p","options":[7]}]})",
      R"({"type":"choice","questions":[{"prompt":"p","options":[{"key":"a"}]}]})",
      R"({"type":"choice","questions":[{"prompt":"p","options":[["a"]]}]})",
      R"({"type":"choice","questions":[{"options":["a","b"]}]})",
      R"({"type":"secret","fields":[{"label":"no key"}]})",
      R"({"type":"form","fields":[{"name":"a","kind":"text","type":"text"}]})",
      R"({"type":"form","fields":[{"name":"a","kind":"Select"}]})",
      R"({"type":"form","fields":[{"name":"a","kind":{"select":null,"text":null}}]})",
      R"({"type":"form","fields":[{"name":"a","kind":{"select":1}}]})",
      R"({"type":"widget","html":"x","height":420.0})",
      R"({"type":"widget","html":"x","height":-1})",
      R"({"type":"widget","html":"x","height":4294967296})",
      R"({"type":"widget","html":"x","height":"420"})",
      R"({"type":"carousel"})",
      R"({"type":"carousel","items":null})",
      R"({"type":"carousel","items":[{"verified":1}]})",
      R"({"type":"carousel","items":[{"timestamp":5}]})",
      R"({"type":"carousel","items":[{"reply":"text"}]})",
      R"({"type":"carousel","items":[{"reply":{"label":"x"}}]})",
      R"({"type":"carousel","items":[{"actions":["Open"]}]})",
      R"({"type":"carousel","items":[{"actions":null}]})",
      R"({"type":"carousel","items":[{"url":"a","url":"b"}]})",
      R"(["carousel","t","s"])",
      R"({"type":"carousel","items":[["","",false,"","","","","",null,null,[],1]]})",
      R"({"type":"table","columns":["a"]})",
      R"({"type":"table","columns":["a"],"rows":[["1",2]]})",
      R"({"type":"chart","kind":"pie","chart_type":"pie","series":[]})",
      R"({"type":"chart","chart_type":"PIE","series":[]})",
      R"({"type":"chart","series":[{"name":"s","values":[1,null]}]})",
      R"({"type":"map","center":[48.85]})",
      R"({"type":"map","center":[1,2,3]})",
      R"({"type":"map","center":{"lat":48.85,"lng":2.35}})",
      R"({"type":"map","zoom":12.5})",
      R"({"type":"map","zoom":12.0})",
      R"({"type":"map","zoom":-1})",
      R"({"type":"map","zoom":300})",
      R"({"type":"map","markers":[{"lat":1,"lon":2}]})",
      R"({"type":"map"} x)",
      R"({"type":"map",})",
  };
  // EXPECT lets the loop go on, so one run lists every text that was wrongly accepted.
  for (const char* json : bad) EXPECT_FALSE(decode_ui_card(json)) << json;
  // These two fix the depth limit at 127 levels, counting the card's own object. The brackets sit
  // under an unknown key, so skipped values count towards the limit too.
  EXPECT_TRUE(decode_ui_card(nested(127)));
  EXPECT_FALSE(decode_ui_card(nested(128)));
}

TEST(UiCardDecode, ChoiceAliasesAndMixedOptions) {
  // Uses the second spellings "question", "label" and "is_multi_select", and mixes a plain string
  // with an object among the options. The "type" inside the option is an unknown key there and is
  // skipped.
  auto a = decode_ui_card(
      R"({"type":"choice","questions":[{"question":"Q","options":["x",{"label":"y","recommended":true,"type":"z"}],"is_multi_select":true}]})");
  ASSERT_TRUE(a) << a.error().message();
  const auto& card = std::get<ChoiceUiCard>(a->value);
  EXPECT_EQ(card.title, "");
  ASSERT_EQ(card.questions.size(), 1u);
  const auto& q = card.questions[0];
  EXPECT_EQ(q.prompt, "Q");
  EXPECT_TRUE(q.multi_select);
  ASSERT_EQ(q.options.size(), 2u);
  // std::get throws when the option holds the other alternative, so this also checks that the
  // string stayed a string.
  EXPECT_EQ(std::get<std::string>(q.options[0].value), "x");
  const auto& d = std::get<ChoiceUiDetailed>(q.options[1].value);
  EXPECT_EQ(d.key, "");
  EXPECT_EQ(d.text, "y");
  EXPECT_TRUE(d.recommended);
}

TEST(UiCardDecode, DefaultsAndKeptTexts) {
  // The first field relies on defaults, the second uses "type" with {"select":null}, and the third
  // uses "kind" with {} as the value. The nested "extra" has to be skipped whole.
  auto form = decode_ui_card(
      R"({"type":"form","fields":[{"name":" n "},{"name":"s","type":{"select":null},"options":["a"]},{"name":"t","kind":{"toggle":{}},"required":true}],"extra":{"deep":[1]}})");
  ASSERT_TRUE(form) << form.error().message();
  const auto& f = std::get<FormCardData>(form->value);
  ASSERT_EQ(f.fields.size(), 3u);
  EXPECT_EQ(f.fields[0].name, " n ");  // texts stay as written
  EXPECT_EQ(f.fields[0].kind, FormFieldKind::text);
  EXPECT_FALSE(f.fields[0].required);
  EXPECT_TRUE(f.fields[0].options.empty());
  EXPECT_EQ(f.fields[1].kind, FormFieldKind::select);
  EXPECT_EQ(f.fields[2].kind, FormFieldKind::toggle);
  EXPECT_TRUE(f.fields[2].required);

  // No "required" key is given, so the default of true shows, and null has to leave the optional
  // file unset.
  auto secret = decode_ui_card(R"({"type":"secret","fields":[{"key":"K"}],"target_env_file":null})");
  ASSERT_TRUE(secret);
  EXPECT_TRUE(std::get<SecretCardData>(secret->value).fields[0].required);
  EXPECT_FALSE(std::get<SecretCardData>(secret->value).target_env_file);

  auto widget = decode_ui_card(R"({"type":"html","html":"<b>","height":420})");
  ASSERT_TRUE(widget);
  EXPECT_EQ(std::get<WidgetCardData>(widget->value).html, "<b>");
  EXPECT_EQ(std::get<WidgetCardData>(widget->value).height, 420u);
  auto no_height = decode_ui_card(R"({"type":"html","html":"<b>","height":null})");
  ASSERT_TRUE(no_height);
  EXPECT_FALSE(std::get<WidgetCardData>(no_height->value).height);

  // The first item is empty and takes every default. The second has an empty but present url, and
  // a "Body" that must not fill body.
  auto item = decode_ui_card(
      R"({"type":"carousel","items":[{},{"url":"","reply":{"body":"b"},"Body":"x","actions":[{"label":"Go"}]}]})");
  ASSERT_TRUE(item) << item.error().message();
  const auto& items = std::get<CarouselCardData>(item->value).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].url);
  EXPECT_FALSE(items[0].reply);
  // Stops the test before the next line dereferences an unset url.
  ASSERT_TRUE(items[1].url);
  EXPECT_EQ(*items[1].url, "");
  EXPECT_EQ(items[1].body, "");
  EXPECT_EQ(items[1].reply->body, "b");
  EXPECT_EQ(items[1].actions[0].label, "Go");
  EXPECT_FALSE(items[1].actions[0].url);

  // Covers the "kind" spelling together with the object form of the name, and numbers written as
  // integer, fraction and exponent.
  auto chart = decode_ui_card(R"({"type":"chart","kind":{"bar":null},"series":[{"name":"s","values":[1,2.5,-3e2]}]})");
  ASSERT_TRUE(chart) << chart.error().message();
  const auto& c = std::get<ChartCardData>(chart->value);
  EXPECT_EQ(c.chart_type, ChartType::bar);
  EXPECT_EQ(c.series[0].values, (std::vector<double>{1, 2.5, -300}));
  EXPECT_FALSE(c.series[0].color);

  // The array form, value by value: title "T", empty subtitle, center, zoom 12, markers, routes.
  // The markers mix both shapes, and the unknown "icon" in the second is skipped.
  auto map = decode_ui_card(
      R"(["map","T","",[48.85,2.35],12,[[1,2.5],{"lat":3,"lng":4,"icon":"pin","label":"L"}],[[[0,0]],[[1,1],[2,2]]]])");
  ASSERT_TRUE(map) << map.error().message();
  const auto& m = std::get<MapCardData>(map->value);
  ASSERT_TRUE(m.center);
  EXPECT_EQ(m.center->lat, 48.85);
  EXPECT_EQ(m.zoom, 12);
  ASSERT_EQ(m.markers.size(), 2u);
  EXPECT_EQ(m.markers[0].lng, 2.5);
  EXPECT_EQ(m.markers[1].label, "L");
  ASSERT_EQ(m.routes.size(), 2u);
  EXPECT_EQ(m.routes[1][1].lng, 2);
}

}  // namespace
}  // namespace mirvane::core
