// Markdown to Telegram's HTML dialect, and the cutting of long texts into
// pieces that each fit one Telegram message. Pure functions: text in, text
// out. Characters are code points of the UTF-8 text; a byte that does not
// start a valid sequence counts as one character. Telegram measures a
// message in UTF-16 code units, where a character beyond U+FFFF (most
// emoji) takes two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jovix::telegram {

inline constexpr size_t kChunkLimit = 3500;  // characters of one message
inline constexpr size_t kChunkBody = 3492;   // room left for a reopened and a closing fence
inline constexpr size_t kUnitLimit = 4096;   // UTF-16 units of one message (Telegram's limit)
inline constexpr size_t kUnitBody = 4088;

// Telegram HTML of a Markdown text: headings in bold, bullets as "• ",
// horizontal rules, fenced code as <pre>, inline code, links, bold and
// strike-through; everything else escaped.
std::string html(std::string_view markdown);

// The pieces of a text, in order, each at most 3,500 characters and 4,096
// UTF-16 units; cut only between lines, except inside a line too long for
// one piece, and there never inside a grapheme (an emoji sequence, a letter
// with its marks) unless the grapheme alone is too long. An open code fence
// is closed at the cut and reopened in the next piece. Empty only for a
// long blank text.
std::vector<std::string> chunks(std::string_view text);

namespace detail {
// Inline Markdown of one line as HTML.
std::string inline_html(std::string_view line);
// "&", "<" and ">" as entities; nothing else touched.
std::string escape(std::string_view text);
// Characters in the text.
size_t count_chars(std::string_view text);
// UTF-16 code units of the text (an invalid byte counts as one, as U+FFFD).
size_t count_units(std::string_view text);
}  // namespace detail

}  // namespace jovix::telegram
