// Transcript texts and file names, title lines, and the writer that keeps
// only the newest waiting text of a file.
#include "core/model/bots/transcript.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <cstdlib>
#include <ctime>

namespace mirvane::core {
namespace {

// Runs `f` with the local zone set to `zone`.
template <class F>
void in_zone(const char* zone, F f) {
  const char* old = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer getenv returned; afterwards
  // `old` only tells whether TZ was set.
  const std::string saved = old ? old : "";
  ::setenv("TZ", zone, 1);
  ::tzset();
  f();
  // An unset TZ is restored as unset, since an empty one selects UTC instead of the system's zone.
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(Transcript, MarkdownAndStemUseTheLocalZone) {
  // 2026-01-01 02:30 UTC.
  const int64_t at = 1767234600;
  // New York is five hours behind UTC in January, so 02:30 becomes 21:30 of the day before, and
  // both the heading and the file stem must show the old year.
  in_zone("America/New_York", [&] {
    EXPECT_EQ(transcript_markdown("Plans", at, {{"User", "  hi\n"}, {"You", "hello"}}),
              "# Plans\n\nStarted 2025-12-31 21:30\n\n## User\n\nhi\n\n## You\n\nhello\n");
    EXPECT_EQ(transcript_file_stem("group-", 42, at), "2025-12-31-group-42");
    EXPECT_EQ(transcript_file_stem("", 7, at), "2025-12-31-7");
  });
  // Nine hours ahead it is 11:30 on the same day, so the same instant gives another date.
  in_zone("Asia/Tokyo", [&] { EXPECT_EQ(transcript_file_stem("", 7, at), "2026-01-01-7"); });
}

TEST(Transcript, TopicEntriesSkipErrorsAndWorkOnly) {
  GroupMessage user;
  user.text = "question";
  GroupMessage error;
  error.from = "bot_a";
  error.text = "failed";
  error.error = true;
  GroupMessage work;
  work.from = "bot_a";
  // The same range as in `reply` below; only the missing text makes this message work-only.
  work.work = Range{1, 3};
  GroupMessage reply;
  reply.from = "bot_a";
  reply.text = "answer";
  reply.work = Range{1, 3};
  const std::vector<TranscriptEntry> want = {{"User", "question"}, {"You", "answer"}};
  EXPECT_EQ(topic_transcript_entries({user, error, work, reply}), want);
}

TEST(Transcript, TitleLine) {
  // The accented case inserts a two-byte character before 70 letters. Its title is 60 characters
  // but 61 bytes, so a cut counted in bytes would come out one letter short.
  const std::string long_line(100, 'x');
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"\n   \n  Hello world  \nmore", "Hello world"},
           {long_line, std::string(60, 'x')},
           {std::string(70, 'e').replace(0, 0, "\u00e9"), "\u00e9" + std::string(59, 'e')},
           {" \n\t ", ""},
       })
    EXPECT_EQ(text_title_line(in), want) << in;
}

TEST(Transcript, WriterWritesTheNewestTextOfEachFile) {
  mirvane::testing::TempDir dir;
  const auto a = dir.path() / "bot" / "transcripts" / "a.md";
  const auto b = dir.path() / "b.md";
  {
    TranscriptWriter w;
    // How many of these texts reach the disk depends on timing, so only the final content is
    // checked.
    for (int i = 0; i < 50; ++i) w.write(a, "text " + std::to_string(i), "bot");
    w.write(b, "other", "bot");
    w.flush();
    EXPECT_EQ(base::read_file(a).value(), "text 49");
    EXPECT_EQ(base::read_file(b).value(), "other");
    w.write(a, "last", "bot");
  }
  // What was waiting is written before the writer stops.
  EXPECT_EQ(base::read_file(a).value(), "last");
}

TEST(Transcript, WriterRendersOnlyTheNewestWaitingTextOfAFile) {
  mirvane::testing::TempDir dir;
  const auto a = dir.path() / "a.md";
  TranscriptWriter w;
  // The first render holds the writer, so the later ones wait behind it.
  std::promise<void> started;
  std::promise<void> release;
  // std::function needs a copyable callable, which a lambda holding a plain std::future would not
  // be.
  std::shared_future<void> go = release.get_future().share();
  w.write_rendered(a, [&started, go] {
    started.set_value();
    go.wait();
    return std::string("first");
  }, "bot");
  // Without this wait the first job could still be in the queue, where the next call would replace
  // it and its render would never run.
  started.get_future().wait();
  std::vector<int> calls(10, 0);
  for (int i = 0; i < 10; ++i)
    w.write_rendered(a, [&calls, i] {
      ++calls[i];
      return "render " + std::to_string(i);
    }, "bot");
  // All ten calls are made by now, so nine renders have been replaced unseen and only index 9 is
  // left to run.
  release.set_value();
  w.flush();
  EXPECT_EQ(base::read_file(a).value(), "render 9");
  EXPECT_EQ(calls, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace mirvane::core
