// Filing the notes a bot's replies ask to be remembered into a MEMORY.md:
// "# Memory", a blank line, then one dated line per note. A file only grows
// here; a note that some line already ends with is not filed again.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The note with every run of white space turned into one space.
std::string normalize_note(std::string_view note);

// `memory` with the notes that are new in it appended as "- {date}: {note}";
// a blank text starts as "# Memory\n\n", one without a final line break
// gets one.
std::string memory_with_notes(std::string_view memory, const std::vector<std::string>& notes,
                              std::string_view date);

// The local calendar date of `unix_secs` as YYYY-MM-DD; empty when it
// cannot be shown.
std::string local_date_text(int64_t unix_secs);
// The local date and time as YYYY-MM-DD HH:MM; empty when it cannot be
// shown.
std::string local_date_time_text(int64_t unix_secs);

// Files `notes` into the memory file at `path` under today's local date.
// No notes: the file is not touched. A missing or unreadable file counts as
// empty. The file is replaced atomically; a failure is logged
// ("mirvane: cannot write {path}: {error}") and returned.
base::Status append_memory_notes(const std::filesystem::path& path, const std::vector<std::string>& notes);

}  // namespace mirvane::core
