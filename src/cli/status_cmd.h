// `mirvane status` and `mirvane doctor`.
#pragma once

#include "base/codec/value.h"

#include <string>
#include <vector>

namespace mirvane::cli {

int status_cli_main(const std::vector<std::string>& args);

// The text form of a report.
std::string status_report_text(const base::codec::Value& report, bool doctor);

}  // namespace mirvane::cli
