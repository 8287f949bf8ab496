// What the pull-request card and the list of other pull requests show,
// worked out from gh's JSON on every render: the state badge, the review
// label, the summary line, the checks and the comments shown. Missing keys
// and values of another type read as the defaults; nothing is an error.
#pragma once

#include "base/codec/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// A colour of the card: theme roles, and the fixed purple of merged.
enum class PrTone { Success, Danger, Warning, Muted, Merged };

struct PrLabel {
  std::string text;  // translated
  PrTone tone = PrTone::Success;
  bool operator==(const PrLabel&) const = default;
};

// The text of a string key, empty for a missing key or another type.
std::string json_string(const base::codec::Value& object, std::string_view key);
// The compact JSON text of a key's value ("null" when missing).
std::string json_value_text(const base::codec::Value& object, std::string_view key);

PrLabel pr_state_badge(const base::codec::Value& pr);
std::optional<PrLabel> pr_review_label(const base::codec::Value& pr);
// "{head} → {base} · {author} · +{added} −{removed} in {files} files".
std::string pr_summary_line(const base::codec::Value& pr);
// "#" and the number's JSON text.
std::string pr_number_text(const base::codec::Value& pr);

// Checks whose conclusion is FAILURE, ERROR or TIMED_OUT.
std::size_t pr_failing_count(const base::codec::Value& pr);
std::string pr_checks_heading(const base::codec::Value& pr);

enum class PrCheckMark { Failed, Passed, Skipped, Pending };
struct PrCheckRow {
  std::string name;
  PrCheckMark mark = PrCheckMark::Pending;
  bool operator==(const PrCheckRow&) const = default;
};
PrCheckRow pr_check_row(const base::codec::Value& check);

// The last five comments (or fewer), newest first.
std::vector<const base::codec::Value*> pr_shown_comments(const base::codec::Value& pr);
std::string pr_comments_heading(const base::codec::Value& pr);
// The login of the comment's author and its body.
std::string pr_comment_author(const base::codec::Value& comment);

}  // namespace mirvane::desktop
