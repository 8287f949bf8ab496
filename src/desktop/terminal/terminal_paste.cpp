/*
 * Prepares clipboard text and file paths for sending to a terminal program, as plain strings
 * without touching the terminal.
 */
#include "desktop/terminal/terminal_paste.h"

#include <QString>

namespace mirvane::desktop {

std::string paste_bytes(std::string_view text, bool bracketed) {
  std::string out;
  // The two markers take six bytes each.
  out.reserve(text.size() + 12);
  if (bracketed) {
    out += "\x1b[200~";
    // Without ESC the text cannot contain the closing marker and end the paste early.
    for (char c : text)
      if (c != '\x1b') out += c;
    out += "\x1b[201~";
    return out;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // A pair counts as one line end; a lone CR passes through unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else {
      out += text[i] == '\n' ? '\r' : text[i];
    }
  }
  return out;
}

std::string path_list_text(const std::vector<std::filesystem::path>& paths) {
  std::string out;
  for (const auto& p : paths) {
    // Bytes that are not UTF-8 become U+FFFD.
    const QString text = QString::fromUtf8(p.native().data(), static_cast<qsizetype>(p.native().size()));
    bool blank = false;
    for (QChar c : text) blank = blank || c.isSpace();
    const std::string utf8 = text.toStdString();
    out += blank ? "\"" + utf8 + "\"" : utf8;
    out += ' ';
  }
  return out;
}

}  // namespace mirvane::desktop
