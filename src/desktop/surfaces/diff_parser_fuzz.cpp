// libFuzzer target: the git panel's unified-diff parser on any bytes.
// Whatever comes in, it returns (no hang, no crash); a parse that succeeds
// keeps every hunk's lines to the counts of its header, gives an added line
// no old number and a deleted one no new number, and sums a file's added
// and deleted lines into its counts.
#include "desktop/surfaces/diff_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace mirvane::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto files = parse_unified_diff(text);
  (void)unquote_git_path(text);
  if (!files.ok()) return 0;
  for (const DiffFile& file : files.value()) {
    std::size_t added = 0, deleted = 0;
    for (const DiffHunk& hunk : file.hunks) {
      std::uint64_t old_side = 0, new_side = 0;
      for (const DiffLine& line : hunk.lines) {
        if (line.kind != DiffLineKind::Added) ++old_side;
        if (line.kind != DiffLineKind::Deleted) ++new_side;
        if (line.kind == DiffLineKind::Added) ++added;
        if (line.kind == DiffLineKind::Deleted) ++deleted;
        if (line.kind == DiffLineKind::Added && line.old_line != 0) std::abort();
        if (line.kind == DiffLineKind::Deleted && line.new_line != 0) std::abort();
      }
      if (old_side != hunk.old_count || new_side != hunk.new_count) std::abort();
    }
    if (added != file.added || deleted != file.deleted) std::abort();
  }
  return 0;
}
