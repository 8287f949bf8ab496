/*
 * Turns Markdown into HTML with Telegram's tags, and cuts long text into pieces that respect
 * limits on both characters and UTF-16 units. html() works line by line, collecting fenced lines
 * into one block and sending other text through inline_html(). chunks() gathers whole lines until
 * a piece is full, and closes and reopens a fence that a cut falls into. It looks for the ```
 * lines that html() consumes, so cutting has to come before rendering.
 */
#include "jovix/pkg/telegram/format.h"

#include "base/markup_escape.h"
#include "base/utf8.h"

#include <re2/re2.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <functional>
#include <memory>

namespace jovix::telegram {

namespace {

using mirvane::base::trim_unicode_space;

// The patterns work on bytes (Latin-1): every delimiter they name is ASCII,
// so a match never splits a multi-byte character, and a byte that is not
// valid UTF-8 is one character to them like any other.
std::unique_ptr<RE2> compile(const char* pattern) {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return std::make_unique<RE2>(pattern, o);
}

struct Patterns {
  std::unique_ptr<RE2> rule = compile(R"(^\s*(-\s*){3,}$|^\s*(\*\s*){3,}$|^\s*(_\s*){3,}$)");
  std::unique_ptr<RE2> heading = compile(R"(^#{1,6}\s+(.*)$)");
  std::unique_ptr<RE2> bullet = compile(R"(^(\s*)[-*+]\s+(.*)$)");
  std::unique_ptr<RE2> code = compile(R"(`([^`\n]+)`)");
  std::unique_ptr<RE2> link = compile(R"(\[([^\]\n]+)\]\((https?://[^\s)]+)\))");
  std::unique_ptr<RE2> bold = compile(R"(\*\*([^*\n]+)\*\*|__([^_\n]+)__)");
  std::unique_ptr<RE2> strike = compile(R"(~~([^~\n]+)~~)");
};

// Compiled once, on first use, and deliberately never destroyed, so the patterns remain usable
// while other statics are torn down.
const Patterns& patterns() {
  static const auto& p = *new Patterns;
  return p;
}

// Replaces every match, left to right, by what `f` makes of its groups
// (group 0 is the whole match; an unmatched group is empty).
std::string replace_all(std::string_view text, const RE2& re,
                        const std::function<std::string(const std::vector<std::string_view>&)>& f) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  std::vector<std::string_view> views(static_cast<size_t>(n));
  std::string out;
  size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED,
                  groups.data(), n)) {
    // Groups point into text itself, so the offset is a plain pointer difference. Output goes to a
    // separate string, which lets callers assign the result back to their input.
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    for (int i = 0; i < n; ++i)
      views[static_cast<size_t>(i)] = groups[static_cast<size_t>(i)].data()
                                          ? std::string_view(groups[static_cast<size_t>(i)].data(),
                                                             groups[static_cast<size_t>(i)].size())
                                          : std::string_view();
    out.append(text.substr(pos, start - pos));
    out += f(views);
    pos = start + groups[0].size();
    if (groups[0].empty()) {  // never for these patterns; kept safe
      if (pos < text.size()) out += text[pos];
      ++pos;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// The views point into text, which must outlive them. A final newline yields an empty last line,
// and empty text yields one empty line, so joining with newlines restores the input.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Indentation and a language name are allowed, so "  ```cpp" opens a block as well.
bool is_fence(std::string_view line) {
  std::string_view t = trim_unicode_space(line);
  return t.size() >= 3 && t.starts_with("```");
}

bool blank(std::string_view s) { return trim_unicode_space(s).empty(); }

// The length of the character at s[i]: a valid sequence, or one byte.
size_t char_len(std::string_view s, size_t i) {
  // Counting at least one byte for an invalid sequence keeps each loop that advances by this
  // length moving.
  char32_t c;
  size_t len = mirvane::base::utf8_decode_at(s, i, c);
  return len == 0 ? 1 : len;
}

std::string pre(const std::vector<std::string_view>& code) {
  std::string joined;
  for (size_t i = 0; i < code.size(); ++i) {
    if (i) joined += '\n';
    joined.append(code[i]);
  }
  return "<pre>" + detail::escape(joined) + "</pre>";
}

}  // namespace

namespace detail {

std::string escape(std::string_view text) { return mirvane::base::escape_markup(text, false); }

size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); i += char_len(text, i)) ++n;
  return n;
}

// "a😀" is two characters but three units.
size_t count_units(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = char_len(text, i);
    n += len == 4 ? 2 : 1;  // four UTF-8 bytes: beyond U+FFFF, a surrogate pair
    i += len;
  }
  return n;
}

// The order of steps matters. Code spans leave first, replaced by numbered marks between zero
// bytes, so later patterns cannot touch their content. The rest is escaped before any tag is
// added, since escaping afterwards would break the tags. In "**a `b*c` d**" the inner star is
// hidden while bold is matched, giving "<b>a <code>b*c</code> d</b>".
std::string inline_html(std::string_view line) {
  const Patterns& p = patterns();
  std::vector<std::string> spans;
  std::string text = replace_all(line, *p.code, [&](const auto& g) {
    std::string mark = std::string(1, '\0') + std::to_string(spans.size()) + std::string(1, '\0');
    spans.push_back("<code>" + escape(g[1]) + "</code>");
    return mark;
  });
  text = escape(text);
  text = replace_all(text, *p.link, [](const auto& g) {
    std::string href;
    // A bare quote in the address would end the href attribute early.
    for (char c : g[2]) href += c == '"' ? std::string("&quot;") : std::string(1, c);
    return "<a href=\"" + href + "\">" + std::string(g[1]) + "</a>";
  });
  text = replace_all(text, *p.bold, [](const auto& g) {
    // Only one side of the pattern matches. The other group has a null data pointer, which tells
    // "**" from "__".
    return "<b>" + std::string(g[1].data() ? g[1] : g[2]) + "</b>";
  });
  text = replace_all(text, *p.strike,
                     [](const auto& g) { return "<s>" + std::string(g[1]) + "</s>"; });
  for (size_t i = 0; i < spans.size(); ++i) {
    // Must build the same mark as above, and the marks have to pass through escape() unchanged to
    // be found.
    const std::string mark = std::string(1, '\0') + std::to_string(i) + std::string(1, '\0');
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), spans[i]);
  }
  return text;
}

}  // namespace detail

std::string html(std::string_view markdown) {
  const Patterns& p = patterns();
  const auto lines = split_lines(markdown);
  std::string out;
  bool fenced = false;
  std::vector<std::string_view> code;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const bool last = i + 1 == lines.size();
    // Checked before anything else, so a fence ends a block whatever it contains. The fence line
    // itself is dropped with its language name, leaving just its newline: "```\nx\n```" becomes
    // "\n<pre>x</pre>".
    if (is_fence(line)) {
      if (fenced) {
        out += pre(code);
        code.clear();
      }
      if (!last) out += '\n';
      fenced = !fenced;
      continue;
    }
    if (fenced) {
      code.push_back(line);
      continue;
    }
    const re2::StringPiece piece(line.data(), line.size());
    re2::StringPiece g1, g2;
    // Rules are tried before bullets because "- - -" fits both patterns.
    if (RE2::PartialMatch(piece, *p.rule)) {
      out += "──────────";
    } else if (RE2::PartialMatch(piece, *p.heading, &g1)) {
      out += "<b>" + detail::inline_html(std::string_view(g1.data(), g1.size())) + "</b>";
    } else if (RE2::PartialMatch(piece, *p.bullet, &g1, &g2)) {
      out.append(g1.data(), g1.size());
      out += "• " + detail::inline_html(std::string_view(g2.data(), g2.size()));
    } else {
      out += detail::inline_html(line);
    }
    if (!last) out += '\n';
  }
  // A block that is never closed is still rendered, up to the end of the text.
  if (fenced) out += pre(code);
  return out;
}

namespace {

// The size of a piece: characters and UTF-16 units.
struct Size {
  size_t chars = 0, units = 0;
  Size& operator+=(const Size& o) {
    chars += o.chars;
    units += o.units;
    return *this;
  }
  // Both limits must hold: text full of emoji runs out of units before characters.
  bool fits(const Size& room) const { return chars <= room.chars && units <= room.units; }
};

Size size_of(std::string_view text) { return {detail::count_chars(text), detail::count_units(text)}; }

// What a piece may hold while lines are gathered. The gap up to kChunkLimit and kUnitLimit has to
// take the fence lines that flush() adds.
constexpr Size kBody{kChunkBody, kUnitBody};

// The text with every byte that does not start a valid sequence replaced
// by U+FFFD.
std::string valid_utf8(std::string_view text) {
  // Replacing bytes does not change a measured size, since an invalid byte and U+FFFD both count
  // as one character and one unit.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t len = mirvane::base::utf8_decode_at(text, i, c);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// The byte offsets where the graphemes of valid UTF-8 `text` end, ascending,
// the last one text.size(); every character boundary when ICU cannot tell.
std::vector<size_t> grapheme_ends(std::string_view text) {
  std::vector<size_t> ends;
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
  // ICU reads text in place without copying. Over UTF-8 input its boundaries are byte offsets,
  // which is what the callers slice by.
  UText* ut = U_SUCCESS(err) ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err)
                             : nullptr;
  if (U_SUCCESS(err)) it->setText(ut, err);
  if (U_SUCCESS(err)) {
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
      ends.push_back(static_cast<size_t>(b));
  }
  if (ut) utext_close(ut);
  // Incomplete results are thrown away whole; character boundaries then keep the ends ascending
  // and the last one at text.size().
  if (U_FAILURE(err) || ends.empty() || ends.back() != text.size()) {
    ends.clear();
    for (size_t i = 0; i < text.size(); i += char_len(text, i)) ends.push_back(i + char_len(text, i));
  }
  return ends;
}

// A line too long for one piece cut into pieces that each fit `room`, in
// one pass, between graphemes; a grapheme too long for a piece of its own
// is cut between its characters. Invalid bytes become U+FFFD.
std::vector<std::string> cut_line(std::string_view line, Size room) {
  const std::string text = valid_utf8(line);
  std::vector<std::string> pieces(1);
  Size used;
  auto add = [&](std::string_view part, Size part_size) {
    // With room for 4 units, "abc" followed by an emoji makes 5, so the emoji opens a new piece.
    // The test on used.chars puts a part into an empty piece even when it is too big, which avoids
    // empty pieces.
    if (!(Size{used.chars + part_size.chars, used.units + part_size.units}.fits(room)) &&
        used.chars > 0) {
      pieces.emplace_back();
      used = {};
    }
    pieces.back().append(part);
    used += part_size;
  };
  size_t start = 0;
  for (size_t end : grapheme_ends(text)) {
    const std::string_view grapheme(text.data() + start, end - start);
    const Size g = size_of(grapheme);
    if (g.fits(room)) {
      add(grapheme, g);
    } else {
      // Joined emoji or a long run of combining marks can exceed a whole piece, and then splitting
      // the grapheme is the only way on.
      for (size_t i = 0; i < grapheme.size(); i += char_len(grapheme, i)) {
        const std::string_view c = grapheme.substr(i, char_len(grapheme, i));
        add(c, size_of(c));
      }
    }
    start = end;
  }
  return pieces;
}

}  // namespace

std::vector<std::string> chunks(std::string_view text) {
  // Short text is returned untouched, even when blank, so an empty input gives one empty piece.
  if (size_of(text).fits({kChunkLimit, kUnitLimit})) return {std::string(text)};
  std::vector<std::string> out;
  std::string buf;
  Size count;
  bool fenced = false;
  // Ends the current piece and prepares the next. Inside a fence the piece is closed and the new
  // buffer starts with a fresh opening line, counted as 4: three backticks and a newline. The
  // language name is not repeated. Pieces with nothing visible are dropped.
  auto flush = [&] {
    std::string piece = std::move(buf);
    if (fenced) piece += "\n```";
    if (!blank(piece)) out.push_back(std::move(piece));
    buf.clear();
    if (fenced) {
      buf = "```\n";
      count = {4, 4};
    } else {
      count = {};
    }
  };
  for (size_t start = 0; start < text.size();) {
    const size_t nl = text.find('\n', start);
    // The newline belongs to its line, so it is counted and kept.
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string line(text.substr(start, end - start));
    start = end;
    if (!size_of(line).fits(kBody)) {
      // Every full piece of an over-long line stands alone; the rest goes on
      // like a line of its own.
      auto pieces = cut_line(line, kBody);
      for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (count.chars > 0) flush();
        buf += pieces[i];
        flush();
      }
      line = std::move(pieces.back());
    }
    const Size n = size_of(line);
    if (!Size{count.chars + n.chars, count.units + n.units}.fits(kBody) && count.chars > 0) flush();
    buf += line;
    count += n;
    // Switched only after the line is in the buffer. Earlier, a flush just before an opening fence
    // would close a block that had not begun.
    if (is_fence(line)) fenced = !fenced;
  }
  // The last piece gets no added closing fence, even if the source left its block open.
  if (!buf.empty() && !blank(buf)) out.push_back(std::move(buf));
  return out;
}

}  // namespace jovix::telegram
