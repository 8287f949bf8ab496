/*
 * Finds which participants a text addresses, with or without "@". Both searches lower-case the
 * text, try names from longest to shortest and record each accepted place in a Claims object made
 * for that call, so a shorter name cannot count again inside a longer one. The ids then come out
 * by place in the text, not by name length. Mentions of everybody are looked for separately and
 * claim no place.
 */
#include "kestun/mentions.h"

#include "kestun/unicode.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kestun {
namespace {

// Participants by the length of their name in characters, longest first;
// equal lengths keep room order.
std::vector<const Participant*> by_name_length(const std::vector<Participant>& participants) {
  // The pointers refer to the caller's vector, which must outlive the result.
  std::vector<const Participant*> out;
  out.reserve(participants.size());
  for (const auto& p : participants) out.push_back(&p);
  std::stable_sort(out.begin(), out.end(), [](const Participant* a, const Participant* b) {
    return char_count(a->name) > char_count(b->name);
  });
  return out;
}

// The byte ranges accepted so far in one call, and the participants found
// with the position of their first counted mention.
class Claims {
 public:
  // Ranges include `s` but not `e`, so [0,4) and [4,8) touch without overlapping.
  bool overlaps(size_t s, size_t e) const {
    for (const auto& [a, b] : spans_)
      if (s < b && a < e) return true;
    return false;
  }
  void claim(size_t s, size_t e, const std::string& id) {
    // The range is stored even when the participant was found before; otherwise a shorter name
    // could still match inside a repeated mention.
    spans_.emplace_back(s, e);
    for (const auto& f : found_)
      if (f.second == id) return;
    found_.emplace_back(s, id);
  }
  // Moves the ids out, so this is the last call on the object.
  std::vector<std::string> ids_by_position() {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& f : found_) out.push_back(std::move(f.second));
    return out;
  }

 private:
  std::vector<std::pair<size_t, size_t>> spans_;
  std::vector<std::pair<size_t, std::string>> found_;
};

// The boundary rules of an "@" mention.
bool at_mention_bounded(std::string_view text, size_t s, size_t e) {
  if (s > 0) {
    char32_t c = char_before(text, s);
    if (is_unicode_alnum(c) || c == U'.' || c == U'_') return false;
  }
  if (e < text.size()) {
    char32_t c = char_at(text, e);
    if (is_unicode_alnum(c) || c == U'-' || c == U'_') return false;
  }
  return true;
}

}  // namespace

bool mentions_all(std::string_view lowered) {
  for (std::string_view keyword : {"@all", "@everyone", "@所有人"}) {
    // Goes on after a rejected place: in "@allx @all" the first fails at the "x" and the second
    // counts.
    for (size_t s = lowered.find(keyword); s != std::string_view::npos;
         s = lowered.find(keyword, s + keyword.size())) {
      if (at_mention_bounded(lowered, s, s + keyword.size())) return true;
    }
  }
  return false;
}

Mentions parse_mentions(std::string_view text, const std::vector<Participant>& participants) {
  const std::string lowered = lower(text);
  Mentions out;
  out.all = mentions_all(lowered);
  Claims claims;
  for (const Participant* p : by_name_length(participants)) {
    // An empty name would search for a bare "@" and could match where nobody is named.
    if (p->name.empty()) continue;
    const std::string needle = lower("@" + p->name);
    for (size_t s = lowered.find(needle); s != std::string::npos;
         s = lowered.find(needle, s + needle.size())) {
      const size_t e = s + needle.size();
      // In "@Ann and @Ann Lee", Ann Lee claims [9,17) first. Ann then gets [0,4), while her match
      // at [9,13) is refused, and sorting puts Ann before Ann Lee.
      if (!at_mention_bounded(lowered, s, e) || claims.overlaps(s, e)) continue;
      claims.claim(s, e, p->id);
    }
  }
  out.agent_ids = claims.ids_by_position();
  return out;
}

std::vector<std::string> find_name_mentions(std::string_view text,
                                            const std::vector<Participant>& participants) {
  const std::string lowered = lower(text);
  Claims claims;
  for (const Participant* p : by_name_length(participants)) {
    const std::string needle = lower(trim(p->name));
    // Counts characters, not bytes, so "小明" is long enough and "X" is not. It also drops blank
    // names before their first and last characters are read below.
    if (char_count(needle) < 2) continue;
    // Only a name that starts (ends) with an ASCII word character needs a
    // boundary there.
    const bool left_rule = is_ascii_word(char_at(needle, 0));
    const bool right_rule = is_ascii_word(char_before(needle, needle.size()));
    for (size_t s = lowered.find(needle); s != std::string::npos;
         s = lowered.find(needle, s + needle.size())) {
      const size_t e = s + needle.size();
      // "joann" is refused because of the "o", while "x.ann" passes, since "." is not a word
      // character.
      if (left_rule && s > 0 && is_ascii_word(char_before(lowered, s))) continue;
      if (right_rule && e < lowered.size()) {
        char32_t c = char_at(lowered, e);
        if (is_ascii_word(c) || c == U'-') continue;
      }
      if (claims.overlaps(s, e)) continue;
      claims.claim(s, e, p->id);
    }
  }
  return claims.ids_by_position();
}

}  // namespace kestun
