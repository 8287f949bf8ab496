/*
 * Swaps joined emoji sequences for marker pairs on the way into the terminal and back on the way
 * out. rewrite stores a sequence once, under a number equal to its place in tails_, and writes
 * that number as two base-240 digits; text_of turns the digits back into the place and looks the
 * sequence up, and restore does so for UTF-8 text. Entries are only added, so markers already
 * written keep their meaning.
 */
#include "core/model/terminal_model/joined_tails.h"

#include "base/utf8.h"
#include "core/model/terminal_model/cell_width.h"

namespace mirvane::core {

namespace {

// Variation selectors 17-256: zero width characters libvterm keeps in a
// cell, and that output next to an emoji never carries.
constexpr char32_t kMarkerBase = 0xE0100;
constexpr uint32_t kMarkerSpan = 240;

bool is_marker(uint32_t c) { return c >= kMarkerBase && c < kMarkerBase + kMarkerSpan; }

constexpr std::string_view kJoiner = "\xe2\x80\x8d";

}  // namespace

std::string JoinedTails::rewrite(std::string_view bytes, std::string& held) {
  std::string out;
  size_t from = 0;
  for (size_t z = bytes.find(kJoiner); z != std::string_view::npos; z = bytes.find(kJoiner, z + 1)) {
    // This joiner already went into the tail of an earlier match, which ends at `from`.
    if (z < from) continue;
    size_t at = z + kJoiner.size();
    char32_t c = 0;
    const size_t len = at < bytes.size() ? base::utf8_decode_at(bytes, at, c) : 0;
    if (len == 0) {
      // The character after the joiner may still come.
      if (bytes.size() - at < 4 && (at == bytes.size() || static_cast<uint8_t>(bytes[at]) >= 0xC0)) {
        // Only the text before the joiner goes out; whether the joiner starts a tail cannot be
        // told until the next bytes come.
        out.append(bytes.substr(from, z - from));
        held.assign(bytes.substr(z));
        return out;
      }
      continue;
    }
    // `from` stays put, so the joiner goes out unchanged with the text around it.
    if (!wide_char(c)) continue;
    std::u32string tail{kZeroWidthJoiner, c};
    at += len;
    while (at < bytes.size()) {
      char32_t next = 0;
      const size_t n = base::utf8_decode_at(bytes, at, next);
      if (n == 0 || !joins_cell(tail.back(), next)) break;
      tail += next;
      at += n;
    }
    uint32_t id = 0;
    if (auto it = ids_.find(tail); it != ids_.end()) {
      id = it->second;
    } else {
      if (tails_.size() >= kMaxTails) continue;
      id = static_cast<uint32_t>(tails_.size());
      tails_.push_back(tail);
      // tails_ has its own copy by now, so the map may take the string itself.
      ids_.emplace(std::move(tail), id);
    }
    out.append(bytes.substr(from, z - from));
    // Number 241 becomes the digits 1 and 1 (1 * 240 + 1); kMaxTails keeps the first digit below
    // 240.
    base::append_utf8(out, kMarkerBase + id / kMarkerSpan);
    base::append_utf8(out, kMarkerBase + id % kMarkerSpan);
    from = at;
  }
  out.append(bytes.substr(from));
  return out;
}

std::string JoinedTails::restore(std::string_view text) const {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t a = 0, b = 0;
    const size_t n = base::utf8_decode_at(text, i, a);
    const size_t m = n > 0 && is_marker(a) && i + n < text.size() ? base::utf8_decode_at(text, i + n, b) : 0;
    if (m > 0 && is_marker(b)) {
      const uint32_t pair[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
      for (char32_t ch : text_of(pair, 2)) base::append_utf8(out, ch);
      i += n + m;
      continue;
    }
    // Whatever is not a marker pair is copied byte by byte, so bytes that do not decode are kept.
    out += text[i++];
  }
  return out;
}

std::u32string JoinedTails::text_of(const uint32_t* chars, int n) const {
  std::u32string out;
  for (int k = 0; k < n && chars[k]; ++k) {
    if (k + 1 < n && is_marker(chars[k]) && is_marker(chars[k + 1])) {
      const uint32_t id = (chars[k] - kMarkerBase) * kMarkerSpan + (chars[k + 1] - kMarkerBase);
      if (id < tails_.size()) {
        out += tails_[id];
        ++k;
        continue;
      }
    }
    // A lone marker, or a pair whose number was not given out, stays as it is.
    out += static_cast<char32_t>(chars[k]);
  }
  return out;
}

}  // namespace mirvane::core
