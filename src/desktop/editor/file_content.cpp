/*
 * Turns raw file bytes into text the editor can hold, and back again. text_form_of and
 * editor_text_of split a file's text into its form and its content, and file_bytes_of joins the
 * two on saving. The form has to be taken from the unconverted text, because conversion removes
 * what it looks for.
 */
#include "desktop/editor/file_content.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>

namespace mirvane::desktop {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::string file_too_large_text(uint64_t bytes) {
  const std::string size = std::to_string(bytes / 1'048'576);
  return core::i18n_translate_fmt("File is too large to open ({size} MB)", {{"size", size}});
}

FileContent file_text_from_bytes(std::string bytes) {
  // substr clamps the count, so a shorter file is probed whole.
  const std::string_view head = std::string_view(bytes).substr(0, kBinaryProbeBytes);
  if (head.find('\0') != std::string_view::npos)
    return FileContent::message(std::string(core::i18n_translate("Binary file is not displayed")));
  if (!base::is_valid_utf8(bytes))
    return FileContent::message(std::string(core::i18n_translate("File is not valid UTF-8")));
  return FileContent::text(std::move(bytes));
}

TextForm text_form_of(std::string_view file_text) {
  TextForm form;
  form.bom = file_text.starts_with(kBom);
  const std::size_t lf = file_text.find('\n');
  // Without lf > 0, a file starting with "\n" would index before its first byte.
  form.crlf = lf != std::string_view::npos && lf > 0 && file_text[lf - 1] == '\r';
  return form;
}

std::string editor_text_of(std::string_view file_text) {
  if (file_text.starts_with(kBom)) file_text.remove_prefix(kBom.size());
  std::string out;
  out.reserve(file_text.size());
  for (std::size_t i = 0; i < file_text.size(); ++i) {
    // Only a "\r" directly before "\n" is dropped; a lone one stays in the text.
    if (file_text[i] == '\r' && i + 1 < file_text.size() && file_text[i + 1] == '\n') continue;
    out.push_back(file_text[i]);
  }
  return out;
}

std::string file_bytes_of(std::string_view text, TextForm form) {
  std::string out;
  // For "a\nb\n" with both flags set this reserves 4 + 2 + 3 = 9 bytes.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  out.reserve(text.size() + (form.crlf ? lines : 0) + (form.bom ? kBom.size() : 0));
  if (form.bom) out.append(kBom);
  for (char c : text) {
    if (c == '\n' && form.crlf) out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace mirvane::desktop
