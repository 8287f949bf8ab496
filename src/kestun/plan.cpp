#include "kestun/plan.h"

#include "kestun/unicode.h"

#include <re2/re2.h>

#include <algorithm>

namespace kestun {
namespace {

// The tag grammar. The name must end at a word boundary in the Unicode
// sense, which RE2's ASCII-only \b cannot say, so the boundary is checked
// by hand after each match (tag_at). Agent text is untrusted: RE2 runs in
// time linear in the text.
constexpr char kTag[] = R"((?is)<kestun-plan([^>]*?)/?>)";
constexpr char kStripTag[] = R"((?is)(`*)<kestun-plan()[^>]*?/?>`*)";
// Unicode white space, as \s means in these patterns.
constexpr char kSpace[] = R"([\t\n\x0B\f\r\x{85}\p{Z}])";
constexpr std::string_view kTagName = "kestun-plan";

re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }
std::string_view view(re2::StringPiece p) { return {p.data(), p.size()}; }

RE2::Options options() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// True when the character at `at` (the one after the tag name) ends the
// name: the end of the text or a character that is no word character.
bool name_ends_at(std::string_view text, size_t at) {
  return at >= text.size() || !is_unicode_word(char_at(text, at));
}

struct Tag {
  size_t begin = 0, end = 0;  // the whole tag
  std::string_view attributes;
};

// The first tag at or after `from`.
std::optional<Tag> find_tag(const RE2& re, std::string_view text, size_t from) {
  re2::StringPiece groups[2];
  while (from <= text.size()) {
    if (!re.Match(piece(text), from, text.size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
    const size_t begin = static_cast<size_t>(groups[0].data() - text.data());
    const size_t after_name = static_cast<size_t>(groups[1].data() - text.data());
    if (name_ends_at(text, after_name))
      return Tag{begin, begin + groups[0].size(), view(groups[1])};
    from = begin + 1;
  }
  return std::nullopt;
}

// Position of "<kestun-plan" in any ASCII letter case, or npos.
size_t find_tag_start(std::string_view text) {
  const std::string needle = "<" + std::string(kTagName);
  if (text.size() < needle.size()) return std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (eq_ignore_ascii_case(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

bool is_separator_at(std::string_view s, size_t i, size_t& len) {
  for (std::string_view sep : {",", ";", "，", "；"}) {
    if (s.substr(i, sep.size()) == sep) {
      len = sep.size();
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> split_targets(std::string_view value) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (size_t i = 0; i < value.size();) {
    size_t len = 0;
    if (is_separator_at(value, i, len)) {
      items.push_back(value.substr(start, i - start));
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  items.push_back(value.substr(start));
  return items;
}

bool names_everybody(std::string_view item) {
  return item == "all" || item == "全员" || item == "everyone" || item == "所有人";
}

// The targets that are available now; all of them when none is.
std::vector<DispatchTarget> available_or_all(std::vector<DispatchTarget> targets,
                                             const UnavailableMap& unavailable, uint64_t now) {
  std::vector<DispatchTarget> available;
  for (const auto& t : targets)
    if (is_available(unavailable, t.agent_id, now)) available.push_back(t);
  return available.empty() ? targets : available;
}

DispatchTarget plan_target(const std::string& id) {
  return DispatchTarget{id, true, false, DispatchReason::plan};
}

}  // namespace

std::optional<std::string> plan_attribute(std::string_view attributes, std::string_view name) {
  const std::string pattern = "(?is)" + RE2::QuoteMeta(piece(name)) + kSpace + "*=" + kSpace +
                              R"re(*(?:"([^"]*)"|'([^']*)'))re";
  RE2 re(pattern, options());
  if (!re.ok()) return std::nullopt;
  re2::StringPiece groups[3];
  size_t from = 0;
  while (from <= attributes.size()) {
    if (!re.Match(piece(attributes), from, attributes.size(), RE2::UNANCHORED, groups, 3))
      return std::nullopt;
    const size_t begin = static_cast<size_t>(groups[0].data() - attributes.data());
    // The name starts at a word boundary (Unicode word characters).
    const bool word_before = begin > 0 && is_unicode_word(char_before(attributes, begin));
    const bool word_first = is_unicode_word(char_at(attributes, begin));
    if (word_before != word_first) {
      const auto& value = groups[1].data() ? groups[1] : groups[2];
      return std::string(view(value));
    }
    from = begin + 1;
    while (from < attributes.size() && (static_cast<unsigned char>(attributes[from]) & 0xC0) == 0x80)
      ++from;
  }
  return std::nullopt;
}

std::string strip_plan_tags(std::string_view text) {
  RE2 re(kStripTag, options());
  std::string out;
  size_t copied = 0, from = 0;
  re2::StringPiece groups[3];
  while (from <= text.size() &&
         re.Match(piece(text), from, text.size(), RE2::UNANCHORED, groups, 3)) {
    const size_t begin = static_cast<size_t>(groups[0].data() - text.data());
    const size_t lt = begin + groups[1].size();  // the "<" after the backticks
    const size_t after_name = static_cast<size_t>(groups[2].data() - text.data());
    if (!name_ends_at(text, after_name)) {
      // Not a tag; any match starting in this backtick run reaches the same
      // "<", so the search goes on after it.
      from = lt + 1;
      continue;
    }
    out.append(text.substr(copied, begin - copied));
    copied = from = begin + groups[0].size();
  }
  out.append(text.substr(copied));
  // What is left of a tag (one still streaming, or a name running on into a
  // longer word) is cut off with everything after it.
  if (size_t at = find_tag_start(out); at != std::string::npos) out.resize(at);
  return std::string(trim(out));
}

std::optional<Plan> parse_plan(std::string_view reply, const std::vector<Participant>& participants,
                               const UnavailableMap& unavailable, uint64_t now) {
  RE2 re(kTag, options());
  auto tag = find_tag(re, reply, 0);
  if (!tag) return std::nullopt;
  auto targets_value = plan_attribute(tag->attributes, "targets");
  if (!targets_value) return std::nullopt;
  DispatchOrder order = DispatchOrder::sequential;
  if (auto o = plan_attribute(tag->attributes, "order")) {
    const std::string word = lower(trim(*o));
    if (word == "parallel" || word == "concurrent" || word == "all_at_once")
      order = DispatchOrder::parallel;
  }

  std::vector<DispatchTarget> targets;
  bool everybody = false;
  for (std::string_view item : split_targets(*targets_value)) {
    item = trim(item);
    while (!item.empty() && item.front() == '@') item.remove_prefix(1);
    item = trim(item);
    if (item.empty()) continue;
    const std::string wanted = lower(item);
    if (names_everybody(wanted)) {
      everybody = true;
      break;
    }
    auto named = std::find_if(participants.begin(), participants.end(), [&](const Participant& p) {
      return eq_ignore_ascii_case(p.id, wanted) || eq_ignore_ascii_case(p.name, wanted);
    });
    if (named == participants.end()) continue;
    bool already = std::any_of(targets.begin(), targets.end(),
                               [&](const DispatchTarget& t) { return t.agent_id == named->id; });
    if (!already) targets.push_back(plan_target(named->id));
  }

  if (everybody) {
    targets.clear();
    for (const auto& p : participants)
      if (p.role != ParticipantRole::listener) targets.push_back(plan_target(p.id));
    if (targets.empty())
      for (const auto& p : participants) targets.push_back(plan_target(p.id));
  }
  targets = available_or_all(std::move(targets), unavailable, now);
  if (targets.empty()) return std::nullopt;
  return Plan{std::move(targets), strip_plan_tags(reply), order};
}

}  // namespace kestun
