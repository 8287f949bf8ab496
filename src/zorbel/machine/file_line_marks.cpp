#include "zorbel/machine/file_line_marks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zorbel {

namespace {

constexpr size_t kFiles = 16;
// Past this many marks of one file every other one goes: a long file keeps
// evenly spread marks, each window still a short read from one of them.
constexpr size_t kMarksPerFile = 4096;

struct FileMarks {
  FileStamp file;
  std::vector<LineStart> starts;  // by line, each line once
};

struct Marks {
  std::mutex mu;
  std::vector<FileMarks> files;  // front: used most recently
};

Marks& marks() {
  static auto* m = new Marks;
  return *m;
}

// The entry of `file`, moved to the front; null when there is none.
FileMarks* find_front(Marks& m, const FileStamp& file) {
  auto it = std::find_if(m.files.begin(), m.files.end(), [&](const FileMarks& f) { return f.file == file; });
  if (it == m.files.end()) return nullptr;
  std::rotate(m.files.begin(), it, it + 1);
  return &m.files.front();
}

}  // namespace

FileStamp file_stamp(const struct stat& st) {
  auto ns = [](const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
          ns(st.st_mtim), ns(st.st_ctim)};
}

LineStart file_line_start_before(const FileStamp& file, uint64_t line) {
  Marks& m = marks();
  std::lock_guard lock(m.mu);
  const FileMarks* f = find_front(m, file);
  if (!f) return {};
  auto after = std::upper_bound(f->starts.begin(), f->starts.end(), line,
                                [](uint64_t l, const LineStart& s) { return l < s.line; });
  if (after == f->starts.begin()) return {};
  return *(after - 1);
}

void file_line_start_note(const FileStamp& file, LineStart start) {
  if (start.line <= 1) return;
  Marks& m = marks();
  std::lock_guard lock(m.mu);
  FileMarks* f = find_front(m, file);
  if (!f) {
    // Another state of the same file is stale now.
    std::erase_if(m.files, [&](const FileMarks& o) {
      return o.file.device == file.device && o.file.inode == file.inode;
    });
    if (m.files.size() >= kFiles) m.files.pop_back();
    m.files.insert(m.files.begin(), FileMarks{file, {}});
    f = &m.files.front();
  }
  auto& starts = f->starts;
  auto at = std::lower_bound(starts.begin(), starts.end(), start.line,
                             [](const LineStart& s, uint64_t l) { return s.line < l; });
  if (at != starts.end() && at->line == start.line) return;
  starts.insert(at, start);
  if (starts.size() > kMarksPerFile) {
    size_t kept = 0;
    for (size_t i = 0; i < starts.size(); i += 2) starts[kept++] = starts[i];
    starts.resize(kept);
  }
}

void file_line_starts_forget(const FileStamp& file) {
  Marks& m = marks();
  std::lock_guard lock(m.mu);
  std::erase_if(m.files, [&](const FileMarks& f) { return f.file == file; });
}

}  // namespace zorbel
