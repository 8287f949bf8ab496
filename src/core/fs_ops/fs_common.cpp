/*
 * Provides the shared steps of the file operations: reading JSON params, turning request text into
 * a path, refusing hub-private paths to guarded callers, and loading a file. A path param goes
 * through text_param to resolve_request_path, which trims it and expands a leading home sign.
 * read_regular_file works on one open descriptor from the type check to the last byte. No state is
 * kept between calls.
 */
#include "core/fs_ops/fs_common.h"

#include "base/utf8.h"
#include "zorbel/machine/tool_path.h"
#include "zorbel/home.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mirvane::core {

namespace fs_detail {

namespace {

// The Unicode White_Space characters, as UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
    "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.front();
  // The range from tab to carriage return takes in line feed, vertical tab and form feed as well.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}

size_t space_at_end(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // Each entry begins with a UTF-8 lead byte, so in valid text a match at the end is a whole
  // character and not the tail of a longer one.
  for (auto w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (size_t n = space_at_start(s)) s.remove_prefix(n);
  while (size_t n = space_at_end(s)) s.remove_suffix(n);
  return s;
}

// A missing key, a value of another type and params that are not an object all give the same empty
// result, so callers cannot tell them apart.
std::optional<std::string> text_param(const codec::Value& params, std::string_view key) {
  const auto* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

bool flag_param(const codec::Value& params, std::string_view key) {
  const auto* v = params.is_object() ? params.find(key) : nullptr;
  return v && v->is_bool() && v->as_bool();
}

std::optional<uint64_t> count_param(const codec::Value& params, std::string_view key) {
  const auto* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_u64()) return std::nullopt;
  return v->as_u64();
}

base::Result<fs::path> required_path(const codec::Value& params) {
  auto text = text_param(params, "path");
  // Reached when the param is absent or not a string; a blank string gets the same message from
  // resolve_request_path.
  if (!text) return base::make_error("path is required");
  return resolve_request_path(*text);
}

fs::path home_folder() {
  if (const char* h = std::getenv("HOME")) return h;
  if (const char* h = std::getenv("USERPROFILE")) return h;
  return {};
}

base::Result<codec::Value> path_value(const fs::path& p) {
  if (!base::is_valid_utf8(p.native())) return base::make_error("path contains invalid UTF-8 characters");
  return codec::Value(p.native());
}

std::string shown(const fs::path& p) { return zorbel::display_path(p); }

base::Error os_error(std::string context, int err) {
  return base::Error(std::strerror(err)).context(std::move(context));
}

base::Error bare_error(int err) { return base::Error(std::strerror(err)); }

codec::Value modified_ms(const struct stat& st) {
  // The result is unsigned, so a time before 1970 becomes null. Otherwise 5 s and 250000000 ns
  // give 5250, with any part of a millisecond dropped.
  if (st.st_mtim.tv_sec < 0) return codec::Value();
  return codec::Value(static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000u +
                      static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000u);
}

// The limit is inclusive and is tested twice, against the size at opening and against the bytes
// really read. On success `st` still describes the file as it was opened, so its size can differ
// from the length returned.
base::Result<std::string> read_regular_file(const fs::path& p, struct stat& st,
                                            std::optional<uint64_t> limit) {
  const std::string what = "read " + shown(p);
  // Non-blocking open: a FIFO must not hold the worker until a writer comes.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_error(what, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Asks the descriptor, not the path, so the checks apply to the very file that is read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return os_error(what, errno);
  if (S_ISDIR(st.st_mode)) return os_error(what, EISDIR);
  if (!S_ISREG(st.st_mode)) return base::Error("not a regular file").context(what);
  if (limit && static_cast<uint64_t>(st.st_size) > *limit)
    return base::make_error("{} is {} bytes (limit {} bytes)", shown(p), st.st_size, *limit);
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // A read of zero bytes would return 0 and look like the end of the file, so a full buffer
    // grows first. A 10-byte file fills its buffer, grows it to 65546, reads 0 and is cut back to
    // 10.
    if (got == out.size()) out.resize(out.size() + 65536);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(what, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    // A file that grew past the limit while it was read.
    if (limit && got > *limit)
      return base::make_error("{} is {} bytes (limit {} bytes)", shown(p), got, *limit);
  }
  out.resize(got);
  return out;
}

base::Status guard_path(FsCaller caller, std::string_view method, const fs::path& p) {
  if (caller != FsCaller::guarded) return base::ok_status();
  fs::path absolute = p;
  // Joined to the working directory of this process, which is also where the system would look up
  // a relative path.
  if (p.is_relative()) {
    std::error_code ec;
    absolute = fs::current_path(ec) / p;
  }
  if (zorbel::is_hub_private_path(absolute, zorbel::zorbel_home_dir()))
    return zorbel::hub_guard_error(method);
  return base::ok_status();
}

}  // namespace fs_detail

base::Result<std::filesystem::path> resolve_request_path(std::string_view text) {
  std::string_view t = fs_detail::trim_white_space(text);
  if (t.empty()) return base::make_error("path is required");
  if (t == "~") return fs_detail::home_folder();
  // Only "~" followed by a slash is expanded: with HOME=/home/b, "~/a" becomes /home/b/a, while
  // "~x/a" stays a relative path.
  if (t.starts_with("~/")) return fs_detail::home_folder() / std::string(t.substr(2));
  return std::filesystem::path(std::string(t));
}

}  // namespace mirvane::core
