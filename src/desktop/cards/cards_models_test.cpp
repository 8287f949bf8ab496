/*
 * Pins down the state and text rules behind the desktop cards: keys, carousel paging, table
 * sorting, choice, form and secret answers, and chart and map texts. The tests call the models
 * directly with small literal cards, with no window involved. The stateful ones reuse one object
 * from line to line, so the order of the calls is part of what is checked. Choice and form cards
 * follow the same path: fill in, prepare the answer, then confirm it as sent, which is what locks
 * the card.
 */
#include "desktop/cards/card_key.h"
#include "desktop/cards/carousel_model.h"
#include "desktop/cards/choice_card_state.h"
#include "desktop/cards/data_card_texts.h"
#include "desktop/cards/form_card_state.h"
#include "desktop/cards/secret_card_state.h"
#include "desktop/cards/table_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace mirvane::desktop {
namespace {

TEST(CardKeys, DetectedQuestionsAndCardsNeverShareAState) {
  const CardKey card{"t", 1, 0};
  EXPECT_EQ(card_number(card), 64u);
  // Both numbers fit 64 per reply plus the card's index: 1 * 64 + 0 = 64 and 2 * 64 + 5 = 133.
  EXPECT_EQ(card_number(CardKey{"t", 2, 5}), 133u);
  // Item 32's detected question and reply 1's first card once shared a number.
  std::set<ChoiceKey> keys = {choice_key_of_card(card), detected_choice_key("t", 32),
                              detected_choice_key("t", 1), choice_key_of_card(CardKey{"u", 1, 0})};
  // A set drops equal keys, so a size of four proves that all four differ, including two cards
  // that differ in their first field alone.
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(choice_key_of_card(card), choice_key_of_card(CardKey{"t", 1, 0}));
}

TEST(CarouselModel, PagesThroughItems) {
  // `start` is the stored position going in, while `first` and `end` are the range that comes out;
  // they differ when the stored start lies too far right.
  struct Row {
    std::size_t count, start;
    std::string counter;
    bool paged, previous, next;
    std::size_t first, end, dots;
  };
  // The dash is written as bytes and the literal is split after it, because a hex escape would
  // otherwise swallow the digit that follows. In the last row a stored start of 3 with 4 items is
  // held to 4 - 2 = 2, giving "3–4 / 4" and three dots.
  const Row rows[] = {
      {1, 0, "1 / 1", false, false, false, 0, 1, 0},
      {2, 0, "1\xE2\x80\x93" "2 / 2", false, false, false, 0, 2, 0},
      {3, 0, "1\xE2\x80\x93" "2 / 3", true, false, true, 0, 2, 2},
      {3, 1, "2\xE2\x80\x93" "3 / 3", true, true, false, 1, 3, 2},
      {5, 3, "4\xE2\x80\x93" "5 / 5", true, true, false, 3, 5, 4},
      {4, 3, "3\xE2\x80\x93" "4 / 4", true, true, false, 2, 4, 3},
  };
  for (const Row& r : rows) {
    const auto w = carousel_window(r.count, CarouselCardState{r.start});
    EXPECT_EQ(w.counter, r.counter);
    EXPECT_EQ(w.paged, r.paged) << r.counter;
    EXPECT_EQ(w.can_previous, r.previous) << r.counter;
    EXPECT_EQ(w.can_next, r.next) << r.counter;
    EXPECT_EQ(w.start, r.first) << r.counter;
    EXPECT_EQ(w.end, r.end) << r.counter;
    EXPECT_EQ(w.dots, r.dots) << r.counter;
  }
  EXPECT_EQ(carousel_window(0, {}).end, 0u);

  // The stored start moves from where it is stored, held by the draw's count.
  CarouselCardState s{3};
  // The step starts from the stored 3, not from the drawn 2: 3 - 1 = 2, which is also the highest
  // start for 4 items.
  step_carousel(s, -1, 4, 2);
  EXPECT_EQ(s.start, 2u);
  EXPECT_EQ(carousel_window(4, s).counter, "3\xE2\x80\x93" "4 / 4");
  // 2 + 1 = 3 is held back to 2, so a further step at the end leaves the state alone.
  step_carousel(s, +1, 4, 2);
  EXPECT_EQ(s.start, 2u);
  s.start = 0;
  step_carousel(s, -1, 3, 2);
  EXPECT_EQ(s.start, 0u);
  // With fewer items than visible places the highest start is 0, so the step cannot leave 0.
  step_carousel(s, +1, 1, 2);
  EXPECT_EQ(s.start, 0u);
}

core::TableCardData table(std::vector<std::vector<std::string>> rows) {
  core::TableCardData t;
  t.columns = {"a", "b"};
  t.rows = std::move(rows);
  return t;
}

std::vector<std::string> column_in_order(const core::TableCardData& t, const TableCardState& s,
                                         std::size_t column = 0) {
  std::vector<std::string> out;
  for (std::size_t r : table_display_order(t, s)) {
    out.push_back(column < t.rows[r].size() ? t.rows[r][column] : "<none>");
  }
  return out;
}

TEST(TableOrder, SortsByNumbersThenText) {
  using V = std::vector<std::string>;
  TableCardState up{std::nullopt, 0, SortDirection::ascending};
  TableCardState down{std::nullopt, 0, SortDirection::descending};
  // As plain text these would sort 10, 100, 9, so the expected order shows that the cells are
  // compared by value.
  const auto numbers = table({{"10"}, {"9"}, {"100"}});
  EXPECT_EQ(column_in_order(numbers, up), (V{"9", "10", "100"}));
  EXPECT_EQ(column_in_order(numbers, down), (V{"100", "10", "9"}));
  // A default state has no sort chosen and leaves the rows as the card lists them.
  EXPECT_EQ(column_in_order(numbers, {}), (V{"10", "9", "100"}));

  const auto words = table({{"b"}, {"A"}, {"c"}, {"\xC3\x89"}, {"\xC3\xA9" "a"}});
  EXPECT_EQ(column_in_order(words, up), (V{"A", "b", "c", "\xC3\x89", "\xC3\xA9" "a"}));

  // Equal keys keep the card's order in both directions.
  const auto ties = table({{" 7 ", "first"}, {"7", "second"}, {"+7.0", "third"}, {"6", "x"}});
  // Sorting uses column 0 and the check reads column 1, whose names tell the tied rows apart. " 7
  // ", "7" and "+7.0" all count as 7. Descending moves "x" (6) to the end but does not reverse the
  // ties, so simply reversing the ascending list would fail here.
  EXPECT_EQ(column_in_order(ties, up, 1), (V{"x", "first", "second", "third"}));
  EXPECT_EQ(column_in_order(ties, down, 1), (V{"first", "second", "third", "x"}));

  // Total order of floats; short rows read as empty text.
  const auto special = table({{"NaN"}, {"-inf"}, {"-0"}, {"0"}, {"1e3"}, {"inf"}, {"-nan"}, {}});
  // The sign counts even for zero and NaN: "-nan" comes before "-inf", "-0" before "0", and "NaN"
  // after "inf". The row without cells comes ahead of all the numbers.
  EXPECT_EQ(column_in_order(special, up),
            (V{"<none>", "-nan", "-inf", "-0", "0", "1e3", "inf", "NaN"}));
  // Compares row 1 (-inf) with row 0 (NaN). With no direction the same pair gives false, so
  // neither row is put first.
  EXPECT_TRUE(compare_table_rows(special, 0, SortDirection::ascending, 1, 0));
  EXPECT_FALSE(compare_table_rows(special, 0, SortDirection::none, 1, 0));
}

// A rule that compares two numbers by value and a mixed pair as text can run in a circle: 9 before
// 10, 10 before 1e, 1e before 9. This test therefore expects no particular order, just that no row
// is lost or repeated.
TEST(TableOrder, MixedColumnsStillGiveEveryRowOnce) {
  std::vector<std::vector<std::string>> rows;
  const char* cells[] = {"10", "b", "9", "a10", "100", "1e", "Z", "2", "", "nan(1)", "0x10", "-"};
  // 7 and 12 share no factor, so twelve rows in a row use all twelve cells in a shuffled order,
  // and 600 rows hold each cell 50 times.
  for (int k = 0; k < 600; ++k) rows.push_back({cells[(k * 7) % 12]});
  const auto t = table(rows);
  for (auto direction : {SortDirection::ascending, SortDirection::descending}) {
    auto order = table_display_order(t, TableCardState{std::nullopt, 0, direction});
    ASSERT_EQ(order.size(), rows.size());
    // Once sorted, the indices must read 0, 1, 2 and so on; a repeated or missing row would break
    // the match at some position.
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
  }
}

// One state takes all the clicks. The same heading goes ascending, descending, none and then
// ascending again, while a click on another heading starts at ascending whatever the old direction
// was.
TEST(TableOrder, HeadingClicksCycle) {
  TableCardState s;
  const std::pair<std::size_t, SortDirection> clicks[] = {
      {0, SortDirection::ascending}, {0, SortDirection::descending}, {0, SortDirection::none},
      {0, SortDirection::ascending}, {1, SortDirection::ascending}, {1, SortDirection::descending},
      {0, SortDirection::ascending}};
  for (const auto& [column, want] : clicks) {
    toggle_table_sort(s, column);
    EXPECT_EQ(s.sort_direction, want);
    // This also holds after the third click, when the direction is none: the column is still
    // remembered.
    EXPECT_EQ(s.sort_column, column);
  }
}

// Builds a card with one question per flag, true meaning multi-select. The options are the same
// each time, with Blue and Green (indices 1 and 2) recommended. Picks use these zero-based
// indices, whereas the answer text shows the option's own number, so index 1 reads "[2] Blue".
core::NormalizedChoiceCard choice(std::vector<bool> multi) {
  core::NormalizedChoiceCard c;
  for (bool m : multi) {
    core::NormalizedChoiceQuestion q;
    q.multi_select = m;
    q.options = {{"1", "Red", false}, {"2", "Blue", true}, {"3", "Green", true}, {"4", "Pink", false}};
    c.questions.push_back(q);
  }
  return c;
}

TEST(ChoiceCardState, SingleQuestionSingleSelectSubmitsAtOnce) {
  const auto card = choice({false});
  ChoiceCardState s;
  EXPECT_EQ(s.toggle_option(card, 0, 1), ChoiceEffect::submit);
  auto sent = s.prepare_submit(card);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->text, "[2] Blue");
  // The thread refused the answer: the card stays open with its pick.
  EXPECT_FALSE(s.submitted());
  EXPECT_EQ(s.picks(0), std::vector<std::uint64_t>{1});
  // Confirming is the step that locks the card; the calls after it must report no effect and leave
  // the pick as it was.
  s.confirm_sent(sent->answers);
  EXPECT_TRUE(s.submitted());
  EXPECT_EQ(s.toggle_option(card, 0, 2), ChoiceEffect::none);
  EXPECT_EQ(s.toggle_other(card, 0), ChoiceEffect::none);
  EXPECT_EQ(s.apply_recommended(card), ChoiceEffect::none);
  EXPECT_FALSE(s.prepare_submit(card));
  EXPECT_EQ(s.picks(0), std::vector<std::uint64_t>{1});
}

TEST(ChoiceCardState, PicksAndTypedAnswers) {
  const auto multi = choice({true});
  ChoiceCardState s;
  // 3 and 1 are added, the second 3 takes the first away, then 2 is added, leaving 1 and 2 in
  // ascending order.
  for (std::size_t o : {3, 1, 3, 2}) EXPECT_EQ(s.toggle_option(multi, 0, o), ChoiceEffect::redraw);
  EXPECT_EQ(s.picks(0), (std::vector<std::uint64_t>{1, 2}));
  // Opening the typed answer on a multi-select question keeps its picks, so the text below carries
  // both picks and the typed words, trimmed.
  EXPECT_EQ(s.toggle_other(multi, 0), ChoiceEffect::redraw);
  s.set_other_text(0, " teal ");
  EXPECT_EQ(s.prepare_submit(multi)->text, "[2] Blue；[3] Green；teal");
  // The card has one question, so index 5 is out of range and is ignored.
  EXPECT_EQ(s.toggle_option(multi, 5, 0), ChoiceEffect::none);
  EXPECT_EQ(s.toggle_other(multi, 5), ChoiceEffect::none);

  const auto two = choice({false, false});
  ChoiceCardState t;
  EXPECT_EQ(t.toggle_option(two, 0, 0), ChoiceEffect::redraw);  // two questions: no submit yet
  EXPECT_EQ(t.toggle_other(two, 0), ChoiceEffect::redraw);      // drops the pick
  EXPECT_TRUE(t.picks(0).empty());
  t.set_other_text(0, "mine");
  EXPECT_FALSE(t.prepare_submit(two));  // the second question is unanswered
  t.toggle_other(two, 0);               // closed: the text stays but does not count
  EXPECT_EQ(t.other_text(0), "mine");
  t.toggle_other(two, 0);
  EXPECT_EQ(t.other_text(0), "mine");
  t.toggle_option(two, 1, 3);
  EXPECT_EQ(t.prepare_submit(two)->text, "1. mine\n2. [4] Pink");
  t.toggle_option(two, 0, 0);  // picking again closes the typed answer
  EXPECT_FALSE(t.other_open(0));
  EXPECT_EQ(t.prepare_submit(two)->text, "1. [1] Red\n2. [4] Pink");

  const auto mixed = choice({true, false});
  ChoiceCardState r;
  r.toggle_option(mixed, 0, 0);
  r.toggle_other(mixed, 1);
  // The multi-select question swaps its pick 0 for both recommended options. The single-select one
  // takes just the first, index 1, and its open typed answer closes.
  EXPECT_EQ(r.apply_recommended(mixed), ChoiceEffect::redraw);
  EXPECT_EQ(r.picks(0), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(r.picks(1), std::vector<std::uint64_t>{1});
  EXPECT_FALSE(r.other_open(1));
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

// Decodes a form with a required select that has no default, a toggle that starts on, an optional
// note, and a required select whose default has spaces around it.
core::FormCardData deploy_form() {
  auto card = core::decode_ui_card(
      R"({"type":"form","title":"Deploy","fields":[)"
      R"({"name":"region","type":"select","options":["eu","us","A"],"required":true},)"
      R"({"name":"debug","kind":"toggle","default":"Yes","required":true},)"
      R"({"name":"note","default":"x"},{"name":"sel2","kind":"select","default":" A ","required":true}]})");
  // This is EXPECT because the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(card.ok());
  return std::get<core::FormCardData>(card->value);
}

TEST(FormCardState, FillsSubmitsAndLocksOnlyWhenSent) {
  const auto card = deploy_form();
  FormCardState s;
  s.seed(card);
  EXPECT_EQ(s.text("note"), "x");
  EXPECT_TRUE(s.toggle("debug"));
  EXPECT_EQ(s.select("sel2"), " A ");  // selects no pill, yet counts as a value
  EXPECT_FALSE(s.can_submit(card));    // region not chosen
  // The refused attempt is what sets the error line checked next.
  EXPECT_FALSE(s.prepare_submit(card));
  EXPECT_EQ(s.error(), std::optional<std::string>(kFormIncomplete));
  s.choose("region", "eu");
  EXPECT_TRUE(s.error());  // a pill leaves the error line
  s.set_text("note", "");
  EXPECT_FALSE(s.error());  // typing clears it
  EXPECT_TRUE(s.can_submit(card));
  s.flip("debug");
  const auto answer = s.prepare_submit(card);
  ASSERT_TRUE(answer);
  // The emptied optional note is left out, the flipped toggle reads false, and " A " is sent
  // trimmed.
  EXPECT_EQ(*answer, "Deploy:\n- region (region): eu\n- debug (debug): false\n- sel2 (sel2): A");
  EXPECT_FALSE(s.submitted());  // not yet taken by the thread: still open
  s.confirm_sent(*answer);
  EXPECT_TRUE(s.submitted());
  EXPECT_FALSE(s.choose("region", "us"));
  EXPECT_FALSE(s.flip("debug"));
  EXPECT_FALSE(s.prepare_submit(card));
  EXPECT_EQ(s.select("region"), "eu");

  FormCardState seeded;
  auto off = card;
  // Field 1 is the `debug` toggle. "Yes" switched it on above, but "1 " leaves it off.
  off.fields[1].default_value = "1 ";
  seeded.seed(off);
  EXPECT_FALSE(seeded.toggle("debug"));
}

// Follows secrets from typed texts to entries, then the message that waits after saving until it
// is sent.
TEST(SecretCardState, EntriesAndTheWaitingMessage) {
  auto card = core::decode_ui_card(
      R"({"type":"secret","fields":[{"key":"API_KEY"},{"key":"OPT","required":false},{"key":"B"}]})");
  ASSERT_TRUE(card.ok());
  const auto& secret = std::get<core::SecretCardData>(card->value);
  std::map<std::string, std::string> texts = {{"API_KEY", "  "}};
  // A text of spaces counts as missing. The optional OPT is not named in the message, although it
  // has no text either.
  EXPECT_FALSE(secret_card_can_save(secret, texts));
  EXPECT_EQ(std::get<std::string>(secret_entries(secret, texts)),
            "Missing required fields: API_KEY, B");
  texts = {{"API_KEY", " k1 "}, {"B", "v"}};
  EXPECT_TRUE(secret_card_can_save(secret, texts));
  const auto entries = std::get<std::vector<core::SecretEntry>>(secret_entries(secret, texts));
  // OPT was left blank and gives no entry, so there are two entries for three fields.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "API_KEY");
  EXPECT_EQ(entries[0].value, "k1");

  SecretCardState s;
  // An error is set first so that the check after saving shows it being cleared.
  s.set_error("write x");
  core::SavedSecrets saved;
  saved.display_path = ".env";
  saved.keys = {"API_KEY", "B"};
  s.saved_to(saved);
  EXPECT_TRUE(s.saved());
  EXPECT_FALSE(s.error());
  EXPECT_EQ(s.pending_message(),
            std::optional<std::string>(
                "Saved secrets locally to `.env` (keys: API_KEY, B). You can read them from that file."));
  s.message_sent();
  EXPECT_FALSE(s.pending_message());
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

TEST(DataCardTexts, LabelsLegendAndMarkers) {
  using V = std::vector<std::string>;
  V eight, twenty;
  for (int i = 0; i < 8; ++i) eight.push_back(std::to_string(i));
  for (int i = 0; i < 20; ++i) twenty.push_back(std::to_string(i));
  EXPECT_EQ(thin_axis_labels(eight), eight);
  // The step is (20 + 7) / 8 = 3, which takes 0 to 18; 19 is added as the last label.
  EXPECT_EQ(thin_axis_labels(twenty), (V{"0", "3", "6", "9", "12", "15", "18", "19"}));
  EXPECT_TRUE(thin_axis_labels({}).empty());

  core::ChartCardData chart;
  chart.unit = "ms";
  chart.series = {{"a", {1, 12.26}, std::nullopt},
                  {"b", {}, std::string("#abc")},
                  {"c", {1, std::nan("")}, std::string("red")}};
  // The last value decides the suffix: 12.26 becomes "12.3ms", while an empty series and one
  // ending in NaN show the name alone. The colour "red" is not taken over, unlike "#abc".
  const auto legend = chart_legend(chart);
  ASSERT_EQ(legend.size(), 3u);
  EXPECT_EQ(legend[0].text, "a (12.3ms)");
  EXPECT_EQ(legend[0].colour, "#3b82f6");
  EXPECT_EQ(legend[1].text, "b");
  EXPECT_EQ(legend[1].colour, "#abc");  // the legend matches the picture
  EXPECT_EQ(legend[2].text, "c");
  EXPECT_EQ(legend[2].colour, "#f59e0b");

  core::MapCardData map;
  // Eight markers go in to show the cut to six rows. Just the first has a usable label, and the
  // second alone has a description.
  for (int i = 0; i < 8; ++i) map.markers.push_back({48.13743 + i, -11.5, i == 0 ? "Home" : " ", i == 1 ? "Old town" : "", std::nullopt});
  const auto rows = map_marker_rows(map, "http://127.0.0.1:9");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, "Home");
  EXPECT_EQ(rows[1].name, "Location 2");
  EXPECT_EQ(rows[1].description, "\xC2\xB7 Old town");
  EXPECT_EQ(rows[0].position, "48.1374, -11.5000");
  EXPECT_EQ(rows[0].link, "http://127.0.0.1:9/?mlat=48.13743&mlon=-11.50000#map=15/48.13743/-11.50000");
}

}  // namespace
}  // namespace mirvane::desktop
