/*
 * Checks the card's texts and marks against small JSON literals, with no gh, network or UI
 * involved. Well-formed pull requests are mixed with missing keys, wrong types and values that are
 * not objects, since the readers must turn those into defaults. The expected texts are English, so
 * the tests need English as the current language; the one test that switches it puts it back.
 */
#include "desktop/surfaces/pr_card.h"

#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using base::codec::Value;

Value json(const std::string& text) { return base::codec::parse_value(text).value(); }

TEST(PrCard, StateBadgeAndReviewLabel) {
  struct Case {
    const char* pr;
    PrLabel badge;
    std::optional<PrLabel> review;
  };
  // The first two rows show that state beats isDraft. In the fourth, "yes" is a string and not a
  // bool, so it reads as false and the badge is Open. Lower-case "approved" matches no decision,
  // and an array has no keys at all, so both give no review label.
  const Case cases[] = {
      {R"({"state":"MERGED","isDraft":true})", {"Merged", PrTone::Merged}, std::nullopt},
      {R"({"state":"CLOSED","isDraft":true,"reviewDecision":"APPROVED"})", {"Closed", PrTone::Danger},
       PrLabel{"Approved", PrTone::Success}},
      {R"({"state":"OPEN","isDraft":true,"reviewDecision":"REVIEW_REQUIRED"})", {"Draft", PrTone::Muted},
       PrLabel{"Review required", PrTone::Warning}},
      {R"({"isDraft":"yes","reviewDecision":"CHANGES_REQUESTED"})", {"Open", PrTone::Success},
       PrLabel{"Changes requested", PrTone::Danger}},
      {R"({"reviewDecision":""})", {"Open", PrTone::Success}, std::nullopt},
      {R"({"reviewDecision":"approved"})", {"Open", PrTone::Success}, std::nullopt},
      {R"([1,2])", {"Open", PrTone::Success}, std::nullopt},
  };
  for (const auto& c : cases) {
    const Value pr = json(c.pr);
    EXPECT_EQ(pr_state_badge(pr), c.badge) << c.pr;
    EXPECT_EQ(pr_review_label(pr), c.review) << c.pr;
  }
}

TEST(PrCard, OpenBadgeHasItsOwnKeyOutsideEnglish) {
  const auto before = core::i18n_current_language();
  core::i18n_set_language(core::kLangSimplifiedChinese);
  EXPECT_EQ(pr_state_badge(json(R"({"state":"OPEN"})")).text,
            core::i18n_translate_owned("Open (pull request state)"));
  // Rules out the bare English word, which the check above would let through if the key were
  // translated to it.
  EXPECT_NE(pr_state_badge(json(R"({"state":"OPEN"})")).text, "Open");
  // The language is shared by the whole process, so the other tests would see Chinese texts
  // without this.
  core::i18n_set_language(before);
}

TEST(PrCard, SummaryAndNumberReadNumbersAsJsonText) {
  const Value full = json(R"({"number":42,"headRefName":"feat/x","baseRefName":"main","author":{"login":"ana"},
                              "additions":10,"deletions":3,"changedFiles":2})");
  EXPECT_EQ(pr_summary_line(full), "feat/x \u2192 main \u00b7 ana \u00b7 +10 \u22123 in 2 files");
  EXPECT_EQ(pr_number_text(full), "#42");
  // The numeric head and the author that is no object read as empty and leave gaps. The counts are
  // shown as JSON text, so the string "3" keeps its quotes and the missing ones show null.
  const Value odd = json(R"({"headRefName":7,"author":"ana","deletions":"3"})");
  EXPECT_EQ(pr_summary_line(odd), " \u2192  \u00b7  \u00b7 +null \u2212\"3\" in null files");
  EXPECT_EQ(pr_number_text(odd), "#null");
}

TEST(PrCard, ChecksHeadingRowsAndMarks) {
  const Value pr = json(R"({"statusCheckRollup":[
      {"name":"build","conclusion":"FAILURE"},
      {"context":"lint","conclusion":"CANCELLED"},
      {"name":"","context":"ignored","conclusion":"","state":"SUCCESS"},
      {"name":"docs"},
      {"name":"skip","conclusion":"NEUTRAL"},
      "not an object"]})");
  // Only build counts as failing: lint is CANCELLED, which marks its row Failed but is not in the
  // count.
  EXPECT_EQ(pr_failing_count(pr), 1u);
  EXPECT_EQ(pr_checks_heading(pr), "Checks \u00b7 1 failing");
  const auto& checks = pr.find("statusCheckRollup")->as_array();
  // The third row has an empty name, as an empty string still wins over context, and passes
  // through its state because its conclusion is empty. The last entry is a plain string and gets
  // the fallback name and mark.
  const PrCheckRow rows[] = {{"build", PrCheckMark::Failed}, {"lint", PrCheckMark::Failed},
                             {"", PrCheckMark::Passed},      {"docs", PrCheckMark::Pending},
                             {"skip", PrCheckMark::Skipped}, {"check", PrCheckMark::Pending}};
  ASSERT_EQ(checks.size(), std::size(rows));
  for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_EQ(pr_check_row(checks[i]), rows[i]) << i;

  // The second entry has a state but no conclusion, so nothing counts as failing and the heading
  // shows the total.
  EXPECT_EQ(pr_checks_heading(json(R"({"statusCheckRollup":[{"conclusion":"SUCCESS"},{"state":"ERROR"}]})")),
            "Checks \u00b7 2");
  EXPECT_EQ(pr_checks_heading(json(R"({"statusCheckRollup":{"a":1}})")), "Checks \u00b7 0");
}

TEST(PrCard, FiveNewestCommentsFirst) {
  std::string comments;
  for (int i = 1; i <= 7; ++i)
    comments += (i > 1 ? "," : "") + std::string(R"({"author":{"login":"u)") + std::to_string(i) +
                R"("},"body":"c)" + std::to_string(i) + R"("})";
  const Value pr = json(R"({"comments":[)" + comments + "]}");
  EXPECT_EQ(pr_comments_heading(pr), "Comments \u00b7 7");
  const auto shown = pr_shown_comments(pr);
  ASSERT_EQ(shown.size(), 5u);
  // Index 0 must be comment 7 and index 4 comment 3, which checks both the order and the cut at
  // five.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(pr_comment_author(*shown[i]), "u" + std::to_string(7 - i));
    EXPECT_EQ(json_string(*shown[i], "body"), "c" + std::to_string(7 - i));
  }
  EXPECT_TRUE(pr_shown_comments(json(R"({"comments":"none"})")).empty());
  EXPECT_EQ(pr_shown_comments(json(R"({"comments":[{"body":1}]})")).size(), 1u);
}

}  // namespace
}  // namespace mirvane::desktop
