// `mirvane devices | send | fetch | pair | invite | requests | accept`.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::cli {

// `args` begin with the command word. Exit status 0, or 1 after one
// "mirvane: …" line on standard error.
int devices_cli(const std::vector<std::string>& args);

// A local path: "~" and "~/…" against HOME (else USERPROFILE), a relative
// one joined to `cwd`.
std::filesystem::path expand_local_path(const std::filesystem::path& cwd, std::string_view text);
// Where `send` puts a file named `file_name` on the other device.
base::Result<std::string> remote_destination(std::optional<std::string_view> destination,
                                             std::string_view file_name);

// How `pair` waits for the other device: a check after each `interval`,
// until `deadline` after the pairing answer.
struct PairPolling {
  std::chrono::milliseconds interval{std::chrono::seconds(2)};
  std::chrono::milliseconds deadline{std::chrono::seconds(600)};
};
// `mirvane pair <code>`: asks the service to pair, prints the line naming
// the code the other device shows, then checks until that device accepted.
// The result is the closing line; errors are the service's, the last of
// five checks in a row that no service answered, or "{name} did not accept
// within 10 minutes".
base::Result<std::string> pair_with_code(std::string_view code, const PairPolling& polling = {});

// The usage of `devices`, `send`, `fetch`, `pair`, `invite`, `requests`
// and `accept`.
std::string devices_usage_text();

}  // namespace mirvane::cli
