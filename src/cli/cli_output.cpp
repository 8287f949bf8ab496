#include "cli/cli_output.h"

#include "base/codec/codec.h"

#include <cstdio>

namespace mirvane::cli {

void print_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string pretty_json(const base::codec::Value& v) {
  auto text = base::codec::to_json(v, base::codec::Style::indented);
  return text.ok() ? text.value() : std::string("null");
}

}  // namespace mirvane::cli
