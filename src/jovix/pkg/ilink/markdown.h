// Markdown to the plain text WeChat shows.
#pragma once

#include <string>
#include <string_view>

namespace jovix::ilink {

// Removes one leading "# ", "## " or "### " per line and every "```", "**",
// "__" and "`", while web addresses (http/https up to white space, brackets,
// a backtick, an asterisk or a full-width punctuation mark) are kept intact.
// Single "*" and "_", links, bullets and quotes stay.
std::string strip_markdown(std::string_view text);

}  // namespace jovix::ilink
