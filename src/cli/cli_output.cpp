#include "cli/cli_output.h"

#include "base/codec/codec.h"
#include "base/diag.h"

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

void print_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int exit_status(const base::Status& status) {
  if (status.ok()) return 0;
  base::diag_error(status.error());
  return 1;
}

base::Status print_pretty_json(const base::codec::Value& value) {
  base::codec::TextWriter w(base::codec::Style::indented);
  w.value(value);
  if (w.error()) return base::Error(*w.error());
  print_out(w.take() + "\n");
  return base::ok_status();
}

}  // namespace mirvane::cli
