/*
 * Builds the error text for a refusal and classifies refusals by code and description; errors
 * without a refusal fit neither class.
 */
#include "jovix/pkg/telegram/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace jovix::telegram {

// error_ is declared before refusal_, so the text is formatted before r is moved from.
Error::Error(Refusal r)
    : error_(fmt::format("telegram: {} {}", r.code, r.description)), refusal_(std::move(r)) {}

bool is_parse_error(const Error& e) {
  if (!e.refusal() || e.refusal()->code != 400) return false;
  std::string d = e.refusal()->description;
  std::transform(d.begin(), d.end(), d.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return d.find("parse") != std::string::npos;
}

bool is_unauthorized(const Error& e) {
  return e.refusal() && (e.refusal()->code == 401 || e.refusal()->code == 404);
}

}  // namespace jovix::telegram
