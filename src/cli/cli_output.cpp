#include "cli/cli_output.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/visible_text.h"

#include <cstdio>

namespace mirvane::cli {

void print_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void print_visible(std::string_view text) { print_out(base::visible_text(text, /*keep_lines=*/true)); }

void print_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void print_cli_error(const base::Error& error) {
  base::tell(base::visible_text(error.full(), /*keep_lines=*/true));
}

int exit_status(const base::Status& status) {
  if (status.ok()) return 0;
  print_cli_error(status.error());
  return 1;
}

std::string pretty_json(const base::codec::Value& v) {
  auto text = base::codec::to_json(v, base::codec::Style::indented);
  return text.ok() ? text.value() : std::string("null");
}

base::Status print_json(const base::codec::Value& value) {
  auto text = base::codec::to_json(value, base::codec::Style::indented);
  if (!text.ok()) return std::move(text).error();
  print_out(base::visible_json(text.value()) + "\n");
  return base::ok_status();
}

}  // namespace mirvane::cli
