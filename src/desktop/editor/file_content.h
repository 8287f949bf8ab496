// What reading a file for the editor gives, and the checks every read goes
// through wherever the bytes come from: the size limit, the binary check,
// strict UTF-8, and the file's own text form (byte order mark, line ends)
// so that a save writes back what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The largest file the editor opens: 8 MiB.
inline constexpr uint64_t kMaxOpenBytes = 8'388'608;
// How many leading bytes the binary check looks at.
inline constexpr std::size_t kBinaryProbeBytes = 8192;

// The result of reading a file: its whole text, or a message shown in the
// editor's place (a refusal or an error text).
class FileContent {
 public:
  static FileContent text(std::string text) { return FileContent(true, std::move(text)); }
  static FileContent message(std::string message) { return FileContent(false, std::move(message)); }

  bool is_text() const { return is_text_; }
  // The text, or the message.
  const std::string& value() const { return value_; }
  bool operator==(const FileContent&) const = default;

 private:
  FileContent(bool is_text, std::string value) : is_text_(is_text), value_(std::move(value)) {}
  bool is_text_;
  std::string value_;
};

// "File is too large to open ({size} MB)", translated, with the size in
// whole MiB (rounded down).
std::string file_too_large_text(uint64_t bytes);

// The text of `bytes`: "Binary file is not displayed" when one of the first
// 8,192 bytes is zero, "File is not valid UTF-8" unless the bytes are
// well-formed UTF-8 (both translated), else the bytes as text.
FileContent file_text_from_bytes(std::string bytes);

// How a file writes its text: with a byte order mark or not, and which line
// end its first line uses. The editor holds the text with "\n" alone.
struct TextForm {
  bool bom = false;
  bool crlf = false;
  bool operator==(const TextForm&) const = default;
};

TextForm text_form_of(std::string_view file_text);
// The text the editor shows: the mark dropped and every "\r\n" as "\n".
std::string editor_text_of(std::string_view file_text);
// The bytes to write for the editor's `text` in `form`: every "\n" as the
// form's line end, the mark put back.
std::string file_bytes_of(std::string_view text, TextForm form);

}  // namespace mirvane::desktop
