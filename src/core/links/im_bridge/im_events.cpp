/*
 * Turns raw event-stream bytes into messages, and JSON text into an event. A chunk may stop
 * anywhere, so the splitter carries two leftovers between feeds: the bytes of an unfinished UTF-8
 * character, and decoded text that has no newline yet. Finished lines collect fields until a blank
 * line emits the message.
 */
#include "core/links/im_bridge/im_events.h"

#include "base/utf8.h"

namespace mirvane::core::im {

base::Result<JovixEvent> jovix_parse_event(std::string_view text) {
  return base::codec::from_json<JovixEvent>(text);
}

namespace {

// The length of the UTF-8 sequence that `lead` begins, 0 when it begins
// none.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and leads above F4 would pass U+10FFFF, so both
  // give 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Appends `bytes` to `out` as UTF-8, invalid sequences as U+FFFD; an
// incomplete sequence at the end is left in `rest`.
void decode_into(std::string_view bytes, std::string& out, std::string& rest) {
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(bytes, i, c);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    const size_t want = sequence_length(static_cast<unsigned char>(bytes[i]));
    if (want > 1 && bytes.size() - i < want) {
      // Possibly the start of a character the next chunk completes.
      bool prefix_ok = true;
      for (size_t k = i + 1; k < bytes.size(); ++k)
        if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) prefix_ok = false;
      // E2 82 ending a chunk waits in `rest` for its third byte; E2 41 can't be completed, so E2
      // becomes U+FFFD and 41 is decoded next as "A".
      if (prefix_ok) {
        rest.assign(bytes.substr(i));
        return;
      }
    }
    out += "\xEF\xBF\xBD";
    ++i;
  }
}

}  // namespace

void SseSplitter::feed(std::string_view chunk, std::vector<SseMessage>& out) {
  std::string bytes = std::move(pending_bytes_);
  pending_bytes_.clear();
  bytes.append(chunk);
  decode_into(bytes, text_, pending_bytes_);
  size_t start = 0;
  for (;;) {
    const size_t nl = text_.find('\n', start);
    if (nl == std::string::npos) break;
    if (skipping_) {
      skipping_ = false;
    } else {
      line(std::string_view(text_).substr(start, nl - start), out);
    }
    start = nl + 1;
  }
  // Erased only after the loop, because `start` and the views given to line() point into this
  // text.
  text_.erase(0, start);
  if (text_.size() > max_line_) {
    // The remainder of the line is dropped at the next newline, and broken_ withholds the whole
    // message until its blank line.
    text_.clear();
    skipping_ = true;
    broken_ = true;
  }
}

void SseSplitter::line(std::string_view l, std::vector<SseMessage>& out) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  if (l.empty()) {
    // A bare "data:" line still yields a message, with empty data; an id alone yields none.
    if (!data_.empty() && !broken_) {
      SseMessage m;
      for (size_t i = 0; i < data_.size(); ++i) {
        if (i) m.data += '\n';
        m.data += data_[i];
      }
      m.id = id_;
      out.push_back(std::move(m));
    }
    data_.clear();
    id_.clear();
    broken_ = false;
    return;
  }
  if (l.front() == ':') return;
  auto value_of = [](std::string_view rest) {
    size_t k = 0;
    while (k < rest.size() && base::is_unicode_space(static_cast<unsigned char>(rest[k]))) ++k;
    return std::string(rest.substr(k));
  };
  if (l.starts_with("data:")) {
    data_.push_back(value_of(l.substr(5)));
  } else if (l.starts_with("id:")) {
    id_ = value_of(l.substr(3));
  }
}

}  // namespace mirvane::core::im
