/*
 * Takes control markers out of a bot's reply and cuts its display text into chat bubbles. The
 * functions share no state and work on views of the caller's text, copying only what they return.
 * Both bubble splitters walk the text line by line through Pending, which holds code blocks
 * together so that nothing inside a fence cuts the text. bot_reply_bubbles tries the reply's own
 * markers first, then thematic breaks, and last groups paragraphs by length.
 */
#include "core/model/bots/reply_text.h"

#include "base/utf8.h"

namespace mirvane::core {

namespace {

// The byte length of the character at s[i]; invalid bytes count one each.
std::size_t char_len(std::string_view s, std::size_t i, char32_t& c) {
  // A zero length means the bytes do not decode. Stepping one byte and reporting U+FFFD keeps the
  // callers' loops moving and makes the byte count as text, not as space.
  const std::size_t n = base::utf8_decode_at(s, i, c);
  if (n) return n;
  c = 0xFFFD;
  return 1;
}

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = base::utf8_decode_at(s, i, c);
    // An invalid byte ends the trimming, so it is kept.
    if (!n || !base::is_unicode_space(c)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // The scan runs forward because characters are decoded from their first byte; `end` stays just
  // past the last one that is not space. For "a b " it ends at 3.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    const std::size_t n = base::utf8_decode_at(s, i, c);
    if (!n || !base::is_unicode_space(c)) end = i + (n ? n : 1);
    i += n ? n : 1;
  }
  return s.substr(0, end);
}

std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  char32_t c;
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i, c)) ++count;
  return count;
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// Lines at "\n", a "\r" before it dropped, no empty line after a final
// "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Stopping at the end of the text is what avoids an empty last line: "a\r\n\nb\n" gives "a", ""
  // and "b". The views point into `text`, which must outlive them.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Pending lines of a block or bubble, joined and trimmed when closed, and
// the code fence they are in.
struct Pending {
  std::vector<std::string> lines;
  // Set while a code block is open. A fence that is not closed stays open to the end of the text,
  // so everything after it stays in one piece.
  std::optional<CodeFence> fence;
  void add(std::string_view l) { lines.emplace_back(l); }
  // Takes a line of a code block (its fence lines included): true when
  // `line` (trimmed: `t`) opens, continues or closes one.
  bool code_line(std::string_view line, std::string_view t) {
    // Inside a fence each line is taken as it is, blank lines and markers included, so callers
    // must ask code_line before they look for either.
    if (fence) {
      add(line);
      if (code_fence_close(t, *fence)) fence.reset();
      return true;
    }
    if (auto open = code_fence_open(t)) {
      add(line);
      fence = open;
      return true;
    }
    return false;
  }
  // Clears the lines so the same object can gather the next piece. The result is empty when only
  // blank lines were held.
  std::string take() {
    std::string joined = join(lines, "\n");
    lines.clear();
    return std::string(trim(joined));
  }
};

// A thematic break such as "---", "* * *" or "___".
bool is_thematic_break(std::string_view t) {
  if (t.size() < 3) return false;
  const char first = t.front();
  if (first != '*' && first != '-' && first != '_') return false;
  std::size_t count = 0;
  char32_t c;
  for (std::size_t i = 0; i < t.size();) {
    i += char_len(t, i, c);
    // Spaces between the marks are skipped, so "* * *" counts three, while "*-*" fails on the
    // second character.
    if (base::is_unicode_space(c)) continue;
    if (c != static_cast<char32_t>(first)) return false;
    ++count;
  }
  return count >= 3;
}

// 1 to 6 "#" and a space at the start of `s`.
bool starts_with_heading(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == '#') ++n;
  // The limit and the space keep "#tag" and seven "#" in a row from counting as headings.
  return n >= 1 && n <= 6 && n < s.size() && s[n] == ' ';
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A line that starts a list, a quote, a table or a code block.
bool starts_structure(std::string_view s) {
  // The space after the list and quote marks keeps text such as "-5" or "*bold*" from counting as
  // structure.
  for (std::string_view p : {"```", "~~~", "- ", "* ", "+ ", "> ", "|"})
    if (s.substr(0, p.size()) == p) return true;
  std::size_t d = 0;
  while (d < s.size() && s[d] >= '0' && s[d] <= '9') ++d;
  // Needs digits, a dot and a space: "12. x" passes, "3.14" does not.
  return d > 0 && s.substr(d, 2) == ". ";
}

std::string_view first_line(std::string_view s) { return s.substr(0, s.find('\n')); }

// The unit takes in the next block: a one-line heading takes whatever
// follows; a short lead-in ending in a colon takes the list, table, quote
// or code that follows it.
bool unit_takes(std::string_view unit, std::string_view next) {
  // Once a heading has taken a block the unit contains a line break, so it stops taking: "##
  // Title" gets the first paragraph but not the second.
  if (!contains(unit, "\n") && starts_with_heading(trim_start(unit))) return true;
  const std::string_view u = trim_end(unit);
  // The limit is in characters and covers the whole unit, earlier blocks included; the full-width
  // colon counts as one.
  if (!(ends_with(u, ":") || ends_with(u, "\uff1a")) || char_count(u) > 80) return false;
  return starts_structure(trim_start(first_line(next)));
}

struct Block {
  std::string text;
  // A thematic break stood between this block and the one before it.
  bool after_break = false;
};

}  // namespace

MemoryBlocks split_memory_blocks(std::string_view text) {
  MemoryBlocks out;
  std::string kept;
  bool noted = false;
  std::string_view rest = text;
  for (;;) {
    // The plain tag cannot match inside the scoped one, because ">" must follow "remember"
    // directly, so the two searches find different places.
    const std::size_t plain = rest.find(kRememberOpen);
    const std::size_t me = rest.find(kRememberMeOpen);
    if (plain == std::string_view::npos && me == std::string_view::npos) {
      kept += rest;
      break;
    }
    // npos is the largest value, so the comparison also holds when only one of the tags was found.
    const bool scoped = me < plain;
    const std::size_t at = scoped ? me : plain;
    kept += rest.substr(0, at);
    const std::size_t body = at + (scoped ? kRememberMeOpen.size() : kRememberOpen.size());
    const std::size_t close = rest.find(kRememberClose, body);
    // The text before the open tag is already in `kept`; leaving the loop here drops the rest.
    if (close == std::string_view::npos) break;
    const std::string_view note = trim(rest.substr(body, close - body));
    // A blank block is removed from the text but files no note.
    if (!note.empty()) {
      (scoped ? out.me_notes : out.shared_notes).emplace_back(note);
      noted = true;
    }
    rest = rest.substr(close + kRememberClose.size());
  }
  // The length comparison catches cuts that filed no note, such as a blank block or an unclosed
  // tag. Only an unchanged reply keeps its trailing white space.
  out.text = noted || kept.size() < text.size() ? std::string(trim_end(kept)) : std::string(text);
  return out;
}

MemoryNotes reply_memory_notes(std::string_view text) {
  MemoryBlocks b = split_memory_blocks(text);
  MemoryNotes out{std::move(b.text), std::move(b.shared_notes)};
  // The bot's own notes go last even when they came first in the reply.
  for (auto& n : b.me_notes) out.notes.push_back(std::move(n));
  return out;
}

NewTopicStrip strip_new_topic_tag(std::string_view text) {
  if (!contains(text, kNewTopicTag)) return {std::string(text), false};
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(kNewTopicTag, start)) != std::string_view::npos;
       start = at + kNewTopicTag.size())
    out += text.substr(start, at - start);
  out += text.substr(start);
  return {std::string(trim_end(out)), true};
}

std::optional<CodeFence> code_fence_open(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  std::size_t run = 0;
  while (run < line.size() && line[run] == line[0]) ++run;
  // Whatever follows the run, such as a language name, is ignored; the run length is kept because
  // the closing fence must match or exceed it.
  if (run < 3) return std::nullopt;
  return CodeFence{line[0], run};
}

bool code_fence_close(std::string_view line, const CodeFence& fence) {
  std::size_t run = 0;
  while (run < line.size() && line[run] == fence.ch) ++run;
  return run >= fence.run && trim(line.substr(run)).empty();
}

std::optional<std::vector<std::string>> split_marked_bubbles(std::string_view text) {
  if (!contains(text, kBubbleTag)) return std::nullopt;
  std::vector<std::string> bubbles;
  Pending pending;
  bool marked = false;
  auto close = [&] {
    // Dropping empty pieces means that adjacent markers, or one at either end, make no blank
    // bubble.
    if (std::string b = pending.take(); !b.empty()) bubbles.push_back(std::move(b));
  };
  for (std::string_view line : split_lines(text)) {
    const std::string_view t = trim(line);
    if (pending.code_line(line, t)) continue;
    if (t == kBubbleTag) {
      close();
      marked = true;
    } else if (contains(line, kBubbleTag)) {
      std::size_t start = 0;
      for (std::size_t at; (at = line.find(kBubbleTag, start)) != std::string_view::npos;
           start = at + kBubbleTag.size()) {
        // The piece joins lines already pending: "x\ny<bubble/>z" gives "x\ny" and "z".
        if (auto piece = trim(line.substr(start, at - start)); !piece.empty()) pending.add(piece);
        close();
      }
      // The text after the last marker stays pending, so the following lines belong to the same
      // bubble.
      if (auto piece = trim(line.substr(start)); !piece.empty()) pending.add(piece);
      marked = true;
    } else {
      pending.add(line);
    }
  }
  // The markers seen were all inside code, which differs from a reply of nothing but markers: that
  // returns an empty list.
  if (!marked) return std::nullopt;
  close();
  return bubbles;
}

std::string bot_split_bubbles(std::string_view text) {
  if (!contains(text, kBubbleTag)) return std::string(text);
  auto bubbles = split_marked_bubbles(text);
  // With markers only inside code, they are removed as plain text. When a marker outside code did
  // cut the reply, those inside code stay.
  if (!bubbles) {
    std::string plain;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(kBubbleTag, start)) != std::string_view::npos;
         start = at + kBubbleTag.size())
      plain += text.substr(start, at - start);
    plain += text.substr(start);
    bubbles = std::vector<std::string>{std::string(trim(plain))};
  }
  std::erase_if(*bubbles, [](const std::string& b) { return b.empty(); });
  return join(*bubbles, "\n\n");
}

std::vector<std::string> bot_reply_bubbles(std::string_view text) {
  const std::string_view whole = trim(text);
  if (whole.empty()) return {};
  // An empty list also counts as marked, so a lone "<bubble/>" yields no bubbles.
  if (auto marked = split_marked_bubbles(whole)) return std::move(*marked);

  std::vector<Block> blocks;
  Pending pending;
  bool broke = false;
  bool mark = false;
  auto end_block = [&] {
    std::string b = pending.take();
    // Returning early keeps `mark` set, so a blank line between a break and the next block does
    // not lose the break.
    if (b.empty()) return;
    blocks.push_back({std::move(b), mark});
    mark = false;
  };
  for (std::string_view line : split_lines(whole)) {
    const std::string_view t = trim(line);
    if (pending.code_line(line, t)) continue;
    if (is_thematic_break(t)) {
      end_block();
      // A break before the first block separates nothing and is ignored.
      if (!blocks.empty()) {
        broke = true;
        mark = true;
      }
    } else if (t.empty()) {
      end_block();
    } else {
      pending.add(line);
    }
  }
  end_block();

  std::vector<std::string> out;
  if (blocks.size() < 2) {
    for (auto& b : blocks) out.push_back(std::move(b.text));
    return out;
  }
  // Breaks alone decide here, with no limit of four: "A", a break, "B", "C" gives "A" and
  // "B\n\nC".
  if (broke) {
    for (auto& b : blocks) {
      if (out.empty() || b.after_break) out.push_back(std::move(b.text));
      else out.back() += "\n\n" + b.text;
    }
    return out;
  }
  std::vector<std::string> units;
  for (auto& b : blocks) {
    // The test uses the unit as grown so far, so a heading joined to a short lead-in can still
    // take the list after it.
    if (!units.empty() && unit_takes(units.back(), b.text)) units.back() += "\n\n" + b.text;
    else units.push_back(std::move(b.text));
  }
  if (units.size() <= 4) return units;
  std::size_t total = 0;
  for (const auto& u : units) total += char_count(u);
  // Six paragraphs of 100 characters give a target of 150 and a half of 75. The first bubble has
  // 100 and takes the second paragraph; at 202, separator included, the third starts a new one.
  // The result is three bubbles of two.
  const std::size_t target = std::max<std::size_t>(total / 4, 1);
  const std::size_t half = target / 2;
  for (auto& u : units) {
    if (out.empty()) {
      out.push_back(std::move(u));
      continue;
    }
    const std::size_t last = char_count(out.back());
    // A heading may start a bubble once the last is half full. After the fourth bubble everything
    // left is appended to it, which keeps the limit.
    const bool fresh = out.size() < 4 && (last >= target || (starts_with_heading(trim_start(u)) && last >= half));
    if (fresh) out.push_back(std::move(u));
    else out.back() += "\n\n" + u;
  }
  return out;
}

}  // namespace mirvane::core
