// The short text of a chart value, shared by the chart picture and the
// plain text of a chart card.
#pragma once

#include <string>

namespace mirvane::core {

// 2500000 -> "2.5M", 12345 -> "12.3k", 5 -> "5", 0.6667 -> "0.7".
std::string format_chart_number(double x);

}  // namespace mirvane::core
