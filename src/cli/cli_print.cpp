#include "cli/cli_print.h"

#include "base/codec/codec.h"
#include "base/diag.h"

#include <cstdio>

namespace mirvane::cli {

void print_cli_error(const base::Error& error) { base::diag_error(error); }

void print_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

base::Status print_json(const base::codec::Value& value) {
  auto text = base::codec::to_json(value, base::codec::Style::indented);
  if (!text.ok()) return std::move(text).error();
  print_out(text.value() + "\n");
  return base::ok_status();
}

int exit_status(const base::Status& status) {
  if (status.ok()) return 0;
  print_cli_error(status.error());
  return 1;
}

}  // namespace mirvane::cli
