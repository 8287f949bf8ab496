// Filing memory notes: the heading of a new file, dated lines, notes that
// are already there, and the local date under several zones.
#include "core/model/bots/memory_notes.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mirvane::core {
namespace {

using Notes = std::vector<std::string>;

TEST(MemoryNotes, NewNotesAreAppendedOnce) {
  struct Case {
    const char* name;
    std::string memory;
    Notes notes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing file", "", {"likes tea"}, "# Memory\n\n- 2026-03-01: likes tea\n"},
      {"blank file", " \n\n", {"a"}, "# Memory\n\n- 2026-03-01: a\n"},
      {"no final line break", "# Memory\n\n- 2025-01-01: x", {"z"},
       "# Memory\n\n- 2025-01-01: x\n- 2026-03-01: z\n"},
      // Any line that ends with the note counts, the heading too.
      {"a line ends with it", "# Memory\n", {"ory"}, "# Memory\n"},
      {"white space runs become one space", "", {"two\n  words\there"},
       "# Memory\n\n- 2026-03-01: two words here\n"},
      {"already there under another date", "# Memory\n\n- 2020-05-05: likes tea\r\n", {"likes  tea"},
       "# Memory\n\n- 2020-05-05: likes tea\r\n"},
      {"twice in one reply", "", {"same", "same", "other"},
       "# Memory\n\n- 2026-03-01: same\n- 2026-03-01: other\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_with_notes(c.memory, c.notes, "2026-03-01"), c.want) << c.name;
}

TEST(MemoryNotes, AppendingWritesTheFileOnlyWithNotes) {
  mirvane::testing::TempDir dir;
  const auto path = dir.path() / "bot" / "profile" / "MEMORY.md";
  ASSERT_TRUE(append_memory_notes(path, {}).ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(append_memory_notes(path, {"prefers short answers"}).ok());
  const std::string first = base::read_file(path).value();
  EXPECT_EQ(first.rfind("# Memory\n\n- ", 0), 0u) << first;
  EXPECT_NE(first.find(": prefers short answers\n"), std::string::npos) << first;
  // Only notes that are there already: the text stays as it was.
  ASSERT_TRUE(append_memory_notes(path, {"prefers short answers"}).ok());
  EXPECT_EQ(base::read_file(path).value(), first);
  // A folder in the file's place cannot be written: the error comes back.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directories(blocked);
  EXPECT_FALSE(append_memory_notes(blocked, {"n"}).ok());
}

TEST(MemoryNotes, DatesAreLocal) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  struct Case {
    const char* zone;
    const char* date;
    const char* date_time;
  };
  // 2026-01-01 02:30 UTC.
  const int64_t at = 1767234600;
  for (const Case& c : {Case{"UTC", "2026-01-01", "2026-01-01 02:30"},
                        Case{"America/New_York", "2025-12-31", "2025-12-31 21:30"},
                        Case{"Asia/Tokyo", "2026-01-01", "2026-01-01 11:30"}}) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(local_date_text(at), c.date) << c.zone;
    EXPECT_EQ(local_date_time_text(at), c.date_time) << c.zone;
  }
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace mirvane::core
