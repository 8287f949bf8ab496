#include "core/model/compact_number.h"

#include <fmt/format.h>

#include <cstdio>

namespace mirvane::core {

std::string compact_number_text(double x, std::string_view suffix) {
  // printf rounds the exact binary value to nearest with ties to even,
  // which is the rounding this label wants (fmt's shortest form does not).
  char buf[64];
  std::snprintf(buf, sizeof buf, x < 10 ? "%.1f" : "%.0f", x);
  std::string s = buf;
  while (s.ends_with(".0")) s.resize(s.size() - 2);
  return s + std::string(suffix);
}

}  // namespace mirvane::core
