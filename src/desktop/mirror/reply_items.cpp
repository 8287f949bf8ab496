#include "desktop/mirror/reply_items.h"

#include <cstring>

namespace mirvane::desktop {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skip_space(std::string_view t, size_t at) {
  while (at < t.size() && is_space(t[at])) ++at;
  return at;
}

// One past the closing quote of the string that starts at `at`: the first
// quote after it that an even number of backslashes precedes.
size_t string_end(std::string_view t, size_t at) {
  size_t i = at + 1;
  while (i < t.size()) {
    const void* q = std::memchr(t.data() + i, '"', t.size() - i);
    if (!q) return kNone;
    const size_t quote = static_cast<size_t>(static_cast<const char*>(q) - t.data());
    size_t slashes = 0;
    while (quote - slashes > at + 1 && t[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
  return kNone;
}

// One past the value that starts at `at` (no white space before it):
// strings by their quotes, arrays and objects by their brackets outside
// strings, anything else up to the next delimiter.
size_t value_end(std::string_view t, size_t at) {
  if (at >= t.size()) return kNone;
  const char c = t[at];
  if (c == '"') return string_end(t, at);
  if (c == '{' || c == '[') {
    size_t depth = 0;
    for (size_t i = at; i < t.size(); ++i) {
      const char d = t[i];
      if (d == '"') {
        i = string_end(t, i);
        if (i == kNone) return kNone;
        --i;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return kNone;
  }
  size_t i = at;
  while (i < t.size() && !is_space(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}') ++i;
  return i == at ? kNone : i;
}

// Walks the members of the object at `at`; `member(key text with its
// quotes, value start)` returns one past the value, or none to give up.
// Returns one past the object, or none.
template <class F>
size_t each_member(std::string_view t, size_t at, F&& member) {
  if (at >= t.size() || t[at] != '{') return kNone;
  size_t i = skip_space(t, at + 1);
  if (i < t.size() && t[i] == '}') return i + 1;
  while (i < t.size()) {
    if (t[i] != '"') return kNone;
    const size_t key_end = string_end(t, i);
    if (key_end == kNone) return kNone;
    const std::string_view key = t.substr(i, key_end - i);
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return kNone;
    const size_t end = member(key, skip_space(t, i + 1));
    if (end == kNone) return kNone;
    i = skip_space(t, end);
    if (i >= t.size()) return kNone;
    if (t[i] == '}') return i + 1;
    if (t[i] != ',') return kNone;
    i = skip_space(t, i + 1);
  }
  return kNone;
}

// Walks the elements of the array at `at`; `element(start)` returns one
// past the element, or none to give up. Returns one past the array, or
// none.
template <class F>
size_t each_element(std::string_view t, size_t at, F&& element) {
  if (at >= t.size() || t[at] != '[') return kNone;
  size_t i = skip_space(t, at + 1);
  if (i < t.size() && t[i] == ']') return i + 1;
  while (i < t.size()) {
    const size_t end = element(i);
    if (end == kNone) return kNone;
    i = skip_space(t, end);
    if (i >= t.size()) return kNone;
    if (t[i] == ']') return i + 1;
    if (t[i] != ',') return kNone;
    i = skip_space(t, i + 1);
  }
  return kNone;
}

}  // namespace

std::optional<CutReply> cut_thread_items(std::string_view reply) {
  CutReply out;
  size_t copied = 0;  // `reply` before this is in `out.rest`
  bool threads_seen = false;
  auto thread = [&](size_t at) {
    bool items_seen = false;
    const size_t end = each_member(reply, at, [&](std::string_view key, size_t from) {
      const size_t to = value_end(reply, from);
      if (key != "\"items\"" || to == kNone) return to;
      if (items_seen) return kNone;
      items_seen = true;
      out.rest.append(reply.substr(copied, from - copied));
      out.rest.append("[]");
      copied = to;
      out.items.emplace_back(reply.substr(from, to - from));
      return to;
    });
    return items_seen ? end : kNone;
  };
  const size_t start = skip_space(reply, 0);
  const size_t end = each_member(reply, start, [&](std::string_view key, size_t from) {
    if (key != "\"threads\"") return value_end(reply, from);
    if (threads_seen) return kNone;
    threads_seen = true;
    return each_element(reply, from, thread);
  });
  if (end == kNone || skip_space(reply, end) != reply.size()) return std::nullopt;
  out.rest.append(reply.substr(copied));
  return out;
}

std::optional<std::vector<std::string_view>> json_array_elements(std::string_view array) {
  std::vector<std::string_view> out;
  const size_t start = skip_space(array, 0);
  const size_t end = each_element(array, start, [&](size_t from) {
    const size_t to = value_end(array, from);
    if (to != kNone) out.push_back(array.substr(from, to - from));
    return to;
  });
  if (end == kNone || skip_space(array, end) != array.size()) return std::nullopt;
  return out;
}

}  // namespace mirvane::desktop
