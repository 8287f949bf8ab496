#include "zorbel/machine/file_read.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/machine/file_io.h"
#include "zorbel/machine/file_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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
  MIRVANE_TRY(file, open_regular_for_reading(path, guard));

  // The buffer's size does not change what is returned: a piece is cut at a
  // line feed or at the buffer's end, and the output limit is checked on the
  // gathered bytes. A larger buffer makes skipping to a far offset cheaper.
  static constexpr size_t kBuffer = 65'536;
  std::string buf(kBuffer, '\0');
  size_t pos = 0, end = 0;
  uint64_t n = 1, taken = 0;
  bool at_end = false;
  std::string out;
  for (;;) {
    if (pos == end) {
      MIRVANE_TRY(got, read_some(file.get(), buf.data(), buf.size()));
      if (got == 0) {
        at_end = true;
        break;
      }
      pos = 0;
      end = got;
    }
    const char* start = buf.data() + pos;
    const void* lf = std::memchr(start, '\n', end - pos);
    size_t piece = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : end - pos;
    bool ends_line = lf != nullptr;
    if (n >= offset) {
      if (taken == limit) break;
      if (out.size() + piece > kTextOutputLimit) {
        auto last = out.rfind('\n');
        if (last == std::string::npos)
          return mirvane::base::make_error("line {} exceeds the 64 KiB text output limit", n);
        out.resize(last + 1);
        break;
      }
      out.append(start, piece);
    }
    pos += piece;
    if (ends_line) {
      if (n >= offset) ++taken;
      ++n;
    }
  }
  if (at_end && !out.empty() && out.back() != '\n') ++taken;
  if (auto bad = utf8_error_description(out))
    return Error(*bad).context("file is not UTF-8; use encoding base64");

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
