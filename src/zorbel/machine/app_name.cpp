#include "zorbel/machine/app_name.h"

#include "base/utf8.h"
#include "zorbel/base_names.h"

#include <cctype>

namespace zorbel {

Result<std::optional<std::string>> validate_app_name(std::string_view name) {
  std::string_view trimmed = mirvane::base::trim_unicode_space(name);
  auto lower_is_zorbel = [](std::string_view s) {
    if (s.size() != 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
      if (static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))) != "zorbel"[i])
        return false;
    return true;
  };
  if (trimmed.empty() || lower_is_zorbel(trimmed)) return std::optional<std::string>();
  std::size_t chars = 0;
  bool bad = trimmed.front() == '.';
  for (std::size_t i = 0; i < trimmed.size();) {
    char32_t c = 0;
    std::size_t n = mirvane::base::utf8_decode_at(trimmed, i, c);
    if (n == 0) {  // not UTF-8: count the byte as one character
      n = 1;
      c = static_cast<unsigned char>(trimmed[i]);
    }
    ++chars;
    if (c == '/' || c == ':' || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) bad = true;
    i += n;
  }
  if (chars > 48) return Error("`app_name` is at most 48 characters");
  if (bad)
    return Error("`app_name` cannot start with `.` or contain `/`, `:` or control characters");
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace zorbel
