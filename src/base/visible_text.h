// Text from elsewhere (another device, the relay, an agent, an IM user)
// made safe to print on a terminal: nothing in it can move the cursor,
// ring the bell, change colours or reorder what follows.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::base {

// `text` with every control character (C0, DEL, C1) and every bidirectional
// formatting character (embeddings, overrides, isolates, marks), and every
// character that draws nothing or breaks the line (zero-width space, word
// joiner, U+FEFF, line and paragraph separators, blank fillers such as the
// Hangul filler and the blank Braille pattern) written as an escape:
// "\x1b", "\x07", "\u202e", "\u2028". A backslash stays as it is; bytes
// that are not UTF-8 become U+FFFD. With `keep_lines`, line feeds and tabs
// stay (for texts of several lines); otherwise they are escaped too.
std::string visible_text(std::string_view text, bool keep_lines = false);

// `text` as it is but for its bidirectional formatting characters
// (embeddings, overrides, isolates, marks: U+202A-202E, U+2066-2069,
// U+200E, U+200F, U+061C), each written as its "\u" escape, so nothing
// reorders how the text reads. For prose and code shown as it was written
// (an agent's reply), whose line breaks, tabs and joiners stay. Bytes that
// are not UTF-8 become U+FFFD.
std::string visible_bidi(std::string_view text);

// The same for JSON text, keeping it JSON that reads as the same value: DEL,
// C1, bidirectional formatting characters and the characters that draw
// nothing (as visible_text has them) written as "\u" escapes
// ("\u007f", "\u202e"); a JSON writer already escapes the other controls.
// Bytes that are not UTF-8 become U+FFFD.
std::string visible_json(std::string_view json);

}  // namespace mirvane::base
