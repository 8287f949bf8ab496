/*
 * Checks which events come out of a usage document and which data folders are listed. Each
 * document goes through a temporary file, because the reader takes an open FILE, and the result is
 * compared with the full list of expected events, order included. The folder test changes
 * ZARI_HOME and uses paths that need not exist.
 */
#include "core/links/usage/zari_usage.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// The default path ends in ses-4/usage.json, so a document without a sessionId is expected under
// the session "ses-4". The rewind is needed because writing leaves the position at the end of the
// file.
CachedFileUsage read_doc(const std::string& text, const char* path = "/h/.zari/sessions/g/ses-4/usage.json") {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  CachedFileUsage got = read_zari_usage_file(f, path);
  std::fclose(f);
  return got;
}

TEST(ZariUsage, TurnsModelsAndSessionTotals) {
  struct Case {
    const char* name;
    const char* doc;
    // The last four numbers of an event are uncached input, cached input, created and output. In
    // the first case 100 input with 250 cached reads gives 0, 100, 0, 10, and the endedAt of
    // 1796119202000 comes out in seconds.
    std::vector<UsageEvent> want;
  } cases[] = {
      {"per-model turn usage wins over the turn's own counters",
       R"({"sessionId":"s1","updatedAt":"2026-12-01T10:00:09Z","turns":[{"endedAt":1796119202000,"primaryModelId":"zari-1",
          "inputTokens":999,"outputTokens":999,
          "modelUsage":{"zari-1":{"inputTokens":100,"cachedReadTokens":250,"outputTokens":10},"zari-fast":{"inputTokens":5,"cacheCreationTokens":2}}}]})",
       {{1796119202, "zari", "zari-1", "s1", 0, 100, 0, 10}, {1796119202, "zari", "zari-fast", "s1", 5, 0, 2, 0}}},
      {"own counters, models and fallback times",
       R"({"sessionId":"s1","updatedAt":1796119209,"turns":[
          {"primaryModelId":"","inputTokens":10,"cachedReadTokens":4,"outputTokens":1},
          {"endedAt":"bad","primaryModelId":7,"outputTokens":2},
          {"endedAt":1796119202,"cachedReadTokens":50},
          {"endedAt":-4,"outputTokens":3},
          "not a turn"]})",
       {{1796119209, "zari", "", "s1", 6, 4, 0, 1}, {1796119209, "zari", "zari", "s1", 0, 0, 0, 2}}},
      {"session totals when there are no turns",
       R"({"updatedAt":1796119209,"turns":[],"session":{"modelUsage":{"zari-1":{"inputTokens":3,"outputTokens":1},"zari-2":7}}})",
       {{1796119209, "zari", "zari-1", "ses-4", 3, 0, 0, 1}}},
      {"no time at all", R"({"turns":[{"outputTokens":1}]})", {{0, "zari", "zari", "ses-4", 0, 0, 0, 1}}},
      {"not JSON", R"({"turns":[{"outputTokens":1})", {}},
      {"not UTF-8", "{\"sessionId\":\"\xff\",\"turns\":[{\"outputTokens\":1}]}", {}},
  };
  for (const auto& c : cases) {
    // Puts the case's name into a failure message, since the cases share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_doc(c.doc).events, c.want);
  }
}

TEST(ZariUsage, HomeFolders) {
  mirvane::testing::ScopedEnv env;
  using V = std::vector<std::filesystem::path>;
  env.set("ZARI_HOME", std::nullopt);
  EXPECT_EQ(zari_home_dirs("/h", "/a"), (V{"/h/.zari", "/a/zari"}));
  env.set("ZARI_HOME", " \t");
  EXPECT_EQ(zari_home_dirs("/h", "/a"), (V{"/h/.zari", "/a/zari"}));
  // A value that is not blank comes first in the list and keeps its outer spaces.
  env.set("ZARI_HOME", " /z ");
  EXPECT_EQ(zari_home_dirs("/h", "/a"), (V{" /z ", "/h/.zari", "/a/zari"}));
}

}  // namespace
}  // namespace mirvane::core
