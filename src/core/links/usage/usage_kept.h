// What this process keeps between usage calls: the parse of each session
// file, the latest scan of each source, and the latest folded answers and
// written events.
#pragma once

#include "core/links/usage/usage_file_cache.h"
#include "core/links/usage/usage_fold_memo.h"
#include "core/links/usage/usage_scan_memo.h"
#include "core/model/threads/thread.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::core {

struct UsageKept {
  UsageFileCache files;
  UsageScanMemo scans;
  UsageFoldMemo folds;
  UsageEventsTextMemo texts;

  // The one store of this process.
  static UsageKept& shared();
};

// Blocking; never fails. The answer of this process's places through
// `kept`: what a usage snapshot counts. `agents` as for list_usage_files.
UsageScanView usage_scan_view(UsageKept& kept, const std::vector<std::string>& agents,
                              const std::vector<Thread>& threads, int64_t since);

}  // namespace mirvane::core
