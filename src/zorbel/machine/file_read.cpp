#include "zorbel/machine/file_read.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/machine/file_io.h"
#include "zorbel/machine/file_line_marks.h"
#include "zorbel/machine/file_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::Status;

std::optional<std::string> utf8_error_description(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    size_t n = mirvane::base::utf8_decode_at(s, i, c);
    if (n) {
      i += n;
      continue;
    }
    auto b0 = static_cast<unsigned char>(s[i]);
    size_t want = b0 > 0xF4 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 1;
    // How many bytes from i still form the beginning of a valid sequence.
    size_t good = 0;
    if (want > 1) {
      good = 1;
      while (good < want && i + good < s.size()) {
        auto b = static_cast<unsigned char>(s[i + good]);
        unsigned char lo = 0x80, hi = 0xBF;
        if (good == 1) {
          if (b0 == 0xE0) lo = 0xA0;
          if (b0 == 0xED) hi = 0x9F;
          if (b0 == 0xF0) lo = 0x90;
          if (b0 == 0xF4) hi = 0x8F;
        }
        if (b < lo || b > hi) break;
        ++good;
      }
      if (i + good == s.size() && good < want)
        return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    }
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good ? good : 1, i);
  }
  return std::nullopt;
}

namespace {

// The whole file, or with `max_bytes` its first bytes up to that many (and
// `truncated` saying whether more followed), so a caller that will refuse a
// large file need not receive it.
Result<codec::Value> read_base64(const fs::path& path, const HubFileGuard* guard,
                                 std::optional<uint64_t> max_bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Error(errno_text());
  if (!S_ISREG(st.st_mode)) return mirvane::base::make_error("not a file: {}", display_path(path));
  if (!max_bytes && static_cast<uint64_t>(st.st_size) > kFileSizeLimit)
    return mirvane::base::make_error("file is larger than 100 MB: {}", display_path(path));
  const uint64_t most = max_bytes ? std::min(*max_bytes, kFileSizeLimit) : kFileSizeLimit;
  MIRVANE_TRY(file, open_regular_for_reading(path, guard));
  MIRVANE_TRY(bytes, read_at_most(file.get(), most + 1));
  const bool more = bytes.size() > most;
  if (more && !max_bytes) return Error("file is larger than 100 MB");
  if (more) bytes.resize(most);
  codec::Value out = codec::Value::object();
  out.set("content_base64", mirvane::base::base64_encode(bytes));
  out.set("size", static_cast<uint64_t>(bytes.size()));
  if (max_bytes) out.set("truncated", more);
  return out;
}

Result<codec::Value> read_text(const fs::path& path, uint64_t offset, uint64_t limit,
                               const HubFileGuard* guard) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error(errno_text());
  if (!S_ISREG(st.st_mode)) return mirvane::base::make_error("not a file: {}", display_path(path));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  struct stat opened {};
  MIRVANE_TRY(file, open_regular_for_reading(path, guard, &opened));

  // A window far into the file starts at the nearest line start known
  // before it, when the byte before that is still a line feed.
  const FileStamp stamp = file_stamp(opened);
  LineStart from = file_line_start_before(stamp, offset);
  if (from.line > 1) {
    MIRVANE_TRY(before, byte_at(file.get(), from.byte - 1));
    if (before == '\n') {
      MIRVANE_TRY_STATUS(seek_to(file.get(), from.byte));
    } else {
      file_line_starts_forget(stamp);
      from = {};
    }
  }

  // Lines before `offset` are skipped through a buffer; its size does not
  // change what is returned, a larger one makes skipping cheaper.
  static constexpr size_t kBuffer = 65'536;
  uint64_t n = from.line;
  uint64_t first = from.byte;  // where line `offset` begins, once reached
  bool eof = false;
  std::string out;
  if (n < offset) {
    std::unique_ptr<char[]> buf(new char[kBuffer]);
    size_t pos = 0, end = 0;
    while (n < offset) {
      if (pos == end) {
        MIRVANE_TRY(got, read_some(file.get(), buf.get(), kBuffer));
        if (got == 0) {
          eof = true;
          break;
        }
        pos = 0;
        end = got;
      }
      const void* lf = std::memchr(buf.get() + pos, '\n', end - pos);
      const size_t piece = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (buf.get() + pos)) + 1 : end - pos;
      pos += piece;
      first += piece;
      if (lf) ++n;
    }
    out.assign(buf.get() + pos, end - pos);
  }
  // From line `offset` on, one byte past the output limit is read into the
  // output itself (or the file's end): enough to tell where it is cut.
  out.reserve(std::max(out.size(), kTextOutputLimit + 1));
  while (!eof && out.size() <= kTextOutputLimit) {
    const size_t old = out.size();
    out.resize(kTextOutputLimit + 1);
    MIRVANE_TRY(got, read_some(file.get(), out.data() + old, out.size() - old));
    out.resize(old + got);
    if (got == 0) eof = true;
  }
  // Whole lines that fit, at most `limit`; at the file's end a last line
  // without a line feed counts as one.
  size_t cut = 0;
  uint64_t taken = 0;
  bool over = false;
  while (taken < limit) {
    const void* lf = std::memchr(out.data() + cut, '\n', out.size() - cut);
    if (!lf) break;
    const size_t stop = static_cast<size_t>(static_cast<const char*>(lf) - out.data()) + 1;
    if (stop > kTextOutputLimit) {
      over = true;
      break;
    }
    cut = stop;
    ++taken;
  }
  if (!over && taken < limit && eof && cut < out.size() && out.size() <= kTextOutputLimit) {
    cut = out.size();
    ++taken;
  }
  if (taken == 0 && out.size() > kTextOutputLimit)
    return mirvane::base::make_error("line {} exceeds the 64 KiB text output limit", offset);
  const bool at_end = eof && cut == out.size();
  out.resize(cut);
  if (!mirvane::base::is_valid_utf8(out)) {
    if (auto bad = utf8_error_description(out))
      return Error(*bad).context("file is not UTF-8; use encoding base64");
  }
  // The output holds whole lines from `first`: the next window's line
  // starts right after them.
  if (n == offset) file_line_start_note(stamp, {offset, first});
  if (!at_end) file_line_start_note(stamp, {offset + taken, first + out.size()});

  codec::Value reply = codec::Value::object();
  reply.set("content", std::move(out));
  reply.set("size", size);
  reply.set("offset", offset);
  reply.set("lines", taken);
  reply.set("next_offset", at_end ? codec::Value(nullptr) : codec::Value(offset + taken));
  reply.set("truncated", !at_end);
  return reply;
}

}  // namespace

Result<codec::Value> fs_read_blocking(const codec::Value& params, const HubFileGuard* guard) {
  MIRVANE_TRY(p, decode_file_params<ReadParams>(params, "fs.read params"));
  // The byte bound of a Base64 read: a key of the object form only, so the
  // record's array form stays as it is.
  std::optional<uint64_t> max_bytes;
  if (const codec::Value* m = params.is_object() ? params.find("max_bytes") : nullptr) {
    if (!m->is_u64()) return Error("max_bytes must be a non-negative integer");
    max_bytes = m->as_u64();
  }
  MIRVANE_TRY(path, resolve_tool_path(p.path));
  bool text;
  if (!p.encoding || *p.encoding == "base64") {
    text = false;
  } else if (*p.encoding == "utf8") {
    text = true;
  } else {
    return Error("encoding must be `base64` or `utf8`");
  }
  if (!text) {
    if (p.offset || p.limit) return Error("offset and limit require encoding `utf8`");
    return read_base64(path, guard, max_bytes);
  }
  if (max_bytes) return Error("max_bytes requires encoding `base64`");
  uint64_t offset = p.offset.value_or(1);
  uint64_t limit = p.limit.value_or(kDefaultLineLimit);
  if (offset == 0 || limit < 1 || limit > kLargestLineLimit)
    return Error("offset is 1-based; limit must be 1..10000");
  return read_text(path, offset, limit, guard);
}

boost::asio::awaitable<Result<codec::Value>> fs_read(codec::Value params,
                                                std::optional<HubFileGuard> guard) {
  // Not a coroutine: the work is queued at once and the returned awaitable
  // only waits for it.
  return run_blocking_result([params = std::move(params), guard = std::move(guard)]() {
    return fs_read_blocking(params, guard ? &*guard : nullptr);
  });
}

}  // namespace zorbel
