/*
 * Builds the Markdown text of a bot conversation and saves such texts from a background thread.
 * The text side is made of pure functions: messages are filtered into speaker and text pairs,
 * which are then rendered under headings. The writer side is a queue guarded by one mutex, holding
 * at most one waiting job per path. Callers add or replace jobs, and run() takes them from the
 * front, renders and saves them with the mutex released.
 */
#include "core/model/bots/transcript.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/model/bots/memory_notes.h"

#include <fmt/format.h>

#include <system_error>

namespace mirvane::core {

std::string transcript_markdown(std::string_view title, int64_t start, const std::vector<TranscriptEntry>& entries) {
  std::string out = fmt::format("# {}\n\nStarted {}\n", title, local_date_time_text(start));
  for (const auto& [speaker, text] : entries)
    out += fmt::format("\n## {}\n\n{}\n", speaker, base::trim_unicode_space(text));
  return out;
}

std::string transcript_file_stem(std::string_view prefix, uint64_t thread, int64_t start) {
  return fmt::format("{}-{}{}", local_date_text(start), prefix, thread);
}

bool is_work_only_message(const GroupMessage& m) {
  // The range must be non-empty: {1, 3} counts as work, while {3, 3} leaves the message in the
  // transcript as an empty entry.
  return m.from && m.text.empty() && m.direct_messages.empty() && m.work && m.work->end > m.work->start;
}

std::vector<TranscriptEntry> topic_transcript_entries(const std::vector<GroupMessage>& messages) {
  std::vector<TranscriptEntry> out;
  for (const auto& m : messages) {
    if (m.error || is_work_only_message(m)) continue;
    out.emplace_back(m.from ? "You" : "User", m.text);
  }
  return out;
}

std::string text_title_line(std::string_view text) {
  size_t start = 0;
  // The bound is inclusive so that a text ending in a newline gets one last pass over an empty
  // line, which finds no newline and breaks.
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    const std::string_view line = base::trim_unicode_space(
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty()) {
      size_t i = 0, count = 0;
      while (i < line.size() && count < 60) {
        char32_t c;
        const size_t n = base::utf8_decode_at(line, i, c);
        // Bytes that do not decode count as one character of one byte, so the loop still moves
        // forward.
        i += n ? n : 1;
        ++count;
      }
      return std::string(line.substr(0, i));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return {};
}

// thread_ is the last member declared, so the mutex, queue and counters exist before run() touches
// them.
TranscriptWriter::TranscriptWriter() : thread_([this] { run(); }) {}

TranscriptWriter::~TranscriptWriter() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void TranscriptWriter::write(std::filesystem::path path, std::string text, std::string owner) {
  write_rendered(std::move(path), [text = std::move(text)] { return text; }, std::move(owner));
}

void TranscriptWriter::write_rendered(std::filesystem::path path, std::function<std::string()> render,
                                      std::string owner) {
  {
    std::lock_guard lock(mu_);
    ++queued_;
    for (auto& job : jobs_)
      if (job.path == path) {
        // The waiting text is superseded; it counts as written.
        job.render = std::move(render);
        job.owner = std::move(owner);
        // Every call raised queued_, so a replaced job must raise done_. Three calls for one
        // waiting path add 3: two are settled here, the last by run().
        ++done_;
        cv_.notify_all();
        return;
      }
    jobs_.push_back({std::move(path), std::move(render), std::move(owner)});
  }
  cv_.notify_all();
}

void TranscriptWriter::flush() {
  std::unique_lock lock(mu_);
  const uint64_t target = queued_;
  cv_.wait(lock, [&] { return done_ >= target; });
}

void TranscriptWriter::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
      // An empty queue here means closed_ is set; waiting jobs are still drained first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::error_code ec;
    std::filesystem::create_directories(job.path.parent_path(), ec);
    if (auto s = base::write_file_atomic(job.path, job.render()); !s.ok())
      base::diag(fmt::format("cannot write a transcript of {}: {}", job.owner, s.error().full()));
    {
      std::lock_guard lock(mu_);
      // Failed writes count too, or flush() would wait forever.
      ++done_;
    }
    cv_.notify_all();
  }
}

}  // namespace mirvane::core
