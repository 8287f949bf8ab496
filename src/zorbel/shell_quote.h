// Words of POSIX shell commands.
#pragma once

#include <string>
#include <string_view>

namespace zorbel {

// `text` as one word of a POSIX shell command: unchanged when it holds only
// characters no shell treats specially, else in single quotes.
std::string shell_quote(std::string_view text);

}  // namespace zorbel
