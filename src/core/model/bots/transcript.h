// Transcripts of bot conversations: the Markdown text of a private topic or
// a group chat, the file name it is kept under, and the writer that puts
// them on disk off the hub's thread.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mirvane::core {

using TranscriptEntry = std::pair<std::string, std::string>;  // speaker, text

// "# {title}\n\nStarted {YYYY-MM-DD HH:MM}\n", then "\n## {speaker}\n\n{text}\n"
// for each entry, its text trimmed. Times are local.
std::string transcript_markdown(std::string_view title, int64_t start, const std::vector<TranscriptEntry>& entries);

// "{YYYY-MM-DD}-{prefix}{thread}" with the local date of `start` (empty
// when it cannot be shown).
std::string transcript_file_stem(std::string_view prefix, uint64_t thread, int64_t start);

// A bot message that only records work: no text, no direct messages and a
// non-empty work range.
bool is_work_only_message(const GroupMessage& message);

// The entries of a private topic: no error or work-only messages; "User"
// for the user, "You" for the bot.
std::vector<TranscriptEntry> topic_transcript_entries(const std::vector<GroupMessage>& messages);

// The first non-blank line of `text`, trimmed, at most 60 characters.
std::string text_title_line(std::string_view text);

// Writes transcript files on a thread of its own, in order per file. Only
// the newest text waiting for a file is kept: a file rewritten whole many
// times in a row is written once. The destructor writes what is waiting,
// then stops. Safe to call from any thread.
class TranscriptWriter {
 public:
  TranscriptWriter();
  ~TranscriptWriter();
  TranscriptWriter(const TranscriptWriter&) = delete;
  TranscriptWriter& operator=(const TranscriptWriter&) = delete;

  // Queues `text` for `path` (its folder is made when missing). A failed
  // write is logged as "mirvane: cannot write a transcript of {owner}: ...".
  void write(std::filesystem::path path, std::string text, std::string owner);
  // The same with the text made by `render` on the writer's thread, just
  // before the file is written (a superseded job's is never called): the
  // caller hands over what the text is made of and does not wait for it.
  void write_rendered(std::filesystem::path path, std::function<std::string()> render, std::string owner);
  // Waits until everything queued before has been written or has failed.
  void flush();

 private:
  struct Job {
    std::filesystem::path path;
    std::function<std::string()> render;
    std::string owner;
  };
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  uint64_t queued_ = 0;
  uint64_t done_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace mirvane::core
