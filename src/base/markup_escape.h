// Text put into HTML, XML or SVG markup.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::base {

// `text` with "&", "<" and ">" as entities, so it stays text between tags;
// with `quotes`, '"' and "'" too ("&quot;", "&#39;"), so it also stays
// inside a quoted attribute value.
inline std::string escape_markup(std::string_view text, bool quotes = true) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quotes ? "&quot;" : "\""; break;
      case '\'': out += quotes ? "&#39;" : "'"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace mirvane::base
