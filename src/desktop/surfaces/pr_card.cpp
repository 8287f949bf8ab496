/*
 * Turns one parsed pull request into the translated texts, tones and marks of the card. The
 * functions keep nothing between calls and read the JSON afresh, so they may run in any order.
 * Lookups go through a helper that answers null for a non-object, or through the list and bool
 * readers of pr_data.h, so an odd answer from gh gives default text instead of an error. The list
 * of shown comments is the one public result that points back into the JSON instead of copying
 * from it.
 */
#include "desktop/surfaces/pr_card.h"

#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"
#include "desktop/surfaces/pr_data.h"

#include <algorithm>

namespace mirvane::desktop {

using base::codec::Value;

namespace {

// The pointer leads into object and is good only while object lives unchanged. Testing is_object
// first lets callers pass array entries of any type.
const Value* field(const Value& object, std::string_view key) {
  return object.is_object() ? object.find(key) : nullptr;
}

// Matches the exact upper-case words. The failing count and the row marks both use it;
// pr_check_row adds CANCELLED and ACTION_REQUIRED, which the count leaves out.
bool is_failure(std::string_view conclusion) {
  return conclusion == "FAILURE" || conclusion == "ERROR" || conclusion == "TIMED_OUT";
}

std::string author_login(const Value& object) {
  const Value* author = field(object, "author");
  return author ? json_string(*author, "login") : std::string();
}

}  // namespace

std::string json_string(const Value& object, std::string_view key) {
  const Value* v = field(object, key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// A string keeps its JSON quotes here, unlike in json_string: the number 3 gives 3, the string "3"
// gives the three characters "3" with its quotes.
std::string json_value_text(const Value& object, std::string_view key) {
  const Value* v = field(object, key);
  if (!v) return "null";
  auto text = base::codec::to_json(*v);
  return text.ok() ? text.value() : std::string("null");
}

// The order decides: state is tested before isDraft, so a merged draft shows Merged. A missing or
// unknown state falls through to Draft or Open.
PrLabel pr_state_badge(const Value& pr) {
  const std::string state = json_string(pr, "state");
  if (state == "MERGED") return {core::i18n_translate_owned("Merged"), PrTone::Merged};
  if (state == "CLOSED") return {core::i18n_translate_owned("Closed"), PrTone::Danger};
  if (json_bool(pr, "isDraft")) return {core::i18n_translate_owned("Draft"), PrTone::Muted};
  // "Open" alone is ambiguous in other languages: the state has its own key.
  const bool english = core::i18n_current_language() == 0;
  return {english ? std::string("Open") : core::i18n_translate_owned("Open (pull request state)"),
          PrTone::Success};
}

std::optional<PrLabel> pr_review_label(const Value& pr) {
  const std::string decision = json_string(pr, "reviewDecision");
  if (decision == "REVIEW_REQUIRED") return PrLabel{core::i18n_translate_owned("Review required"), PrTone::Warning};
  if (decision == "CHANGES_REQUESTED")
    return PrLabel{core::i18n_translate_owned("Changes requested"), PrTone::Danger};
  if (decision == "APPROVED") return PrLabel{core::i18n_translate_owned("Approved"), PrTone::Success};
  return std::nullopt;
}

std::string pr_summary_line(const Value& pr) {
  const std::string head = json_string(pr, "headRefName"), base = json_string(pr, "baseRefName");
  const std::string author = author_login(pr);
  const std::string added = json_value_text(pr, "additions"), removed = json_value_text(pr, "deletions");
  const std::string files = json_value_text(pr, "changedFiles");
  return core::i18n_translate_fmt(
      "{head} \u2192 {base} \u00b7 {author} \u00b7 +{added} \u2212{removed} in {files} files",
      {{"head", head}, {"base", base}, {"author", author}, {"added", added}, {"removed", removed}, {"files", files}});
}

std::string pr_number_text(const Value& pr) { return "#" + json_value_text(pr, "number"); }

std::size_t pr_failing_count(const Value& pr) {
  const auto& checks = json_list(pr, "statusCheckRollup");
  // An entry that is no object, or has no string conclusion, is not counted, even when its state
  // is ERROR.
  return static_cast<std::size_t>(std::count_if(checks.begin(), checks.end(), [](const Value& c) {
    const Value* conclusion = field(c, "conclusion");
    return conclusion && conclusion->is_string() && is_failure(conclusion->as_string());
  }));
}

std::string pr_checks_heading(const Value& pr) {
  const std::size_t failing = pr_failing_count(pr);
  if (failing > 0) return core::i18n_translate_fmt("Checks \u00b7 {count} failing", {{"count", std::to_string(failing)}});
  return core::i18n_translate_fmt("Checks \u00b7 {count}",
                                  {{"count", std::to_string(json_list(pr, "statusCheckRollup").size())}});
}

PrCheckRow pr_check_row(const Value& check) {
  PrCheckRow row;
  const Value* name = field(check, "name");
  const Value* context = field(check, "context");
  // The rollup mixes check runs, which carry name and conclusion, with commit statuses, which
  // carry context and state. An empty name is still a string and wins over context.
  if (name && name->is_string()) row.name = name->as_string();
  else if (context && context->is_string()) row.name = context->as_string();
  else row.name = "check";
  const Value* conclusion = field(check, "conclusion");
  const Value* state = field(check, "state");
  std::string status = "PENDING";
  // An empty conclusion counts as none, so an entry with conclusion "" and state "SUCCESS" passes.
  // With neither key the status stays PENDING.
  if (conclusion && conclusion->is_string() && !conclusion->as_string().empty()) status = conclusion->as_string();
  else if (state && state->is_string()) status = state->as_string();
  if (is_failure(status) || status == "CANCELLED" || status == "ACTION_REQUIRED") row.mark = PrCheckMark::Failed;
  else if (status == "SUCCESS") row.mark = PrCheckMark::Passed;
  else if (status == "SKIPPED" || status == "NEUTRAL") row.mark = PrCheckMark::Skipped;
  else row.mark = PrCheckMark::Pending;
  return row;
}

// The pointers lead into pr, so pr must outlive the result and stay unchanged while it is used.
std::vector<const Value*> pr_shown_comments(const Value& pr) {
  const auto& comments = json_list(pr, "comments");
  std::vector<const Value*> shown;
  // Walks from the back, as the newest comment is last in the list: of seven comments it takes 7,
  // 6, 5, 4 and 3.
  for (auto it = comments.rbegin(); it != comments.rend() && shown.size() < 5; ++it) shown.push_back(&*it);
  return shown;
}

// Counts the whole list, not just the five that pr_shown_comments returns.
std::string pr_comments_heading(const Value& pr) {
  return core::i18n_translate_fmt("Comments \u00b7 {count}",
                                  {{"count", std::to_string(json_list(pr, "comments").size())}});
}

std::string pr_comment_author(const Value& comment) { return author_login(comment); }

}  // namespace mirvane::desktop
