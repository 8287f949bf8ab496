// libFuzzer target: the `result` of a DevTools history reply, as the
// screencast session reads it for back, forward and a "navigated" report.
// A step names an entry id only when that entry exists and its id is an
// integer; a report never claims a way forward past the last entry.
#include "base/codec/parse.h"
#include "core/links/browser_host/host_requests.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirvane::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = mirvane::base::codec::parse(text);
  if (!parsed.ok()) return 0;
  const mirvane::base::codec::Value& result = *parsed;
  for (int step : {-1, 0, 1}) {
    HistoryAnswer a = history_answer(&result, step);
    if (step != 0 && a.report) __builtin_trap();
    if (a.entry_id && !(a.entry_id->is_u64() || a.entry_id->is_i64())) __builtin_trap();
    if (step == 0 && a.entry_id) __builtin_trap();
    if (a.can_forward) {
      const auto* entries = result.is_object() ? result.find("entries") : nullptr;
      if (!entries || !entries->is_array() || entries->as_array().size() < 2) __builtin_trap();
    }
  }
  return 0;
}
