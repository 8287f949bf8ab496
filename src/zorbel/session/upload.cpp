#include "zorbel/session/upload.h"

#include "base/http/client.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/tool_checks.h"
#include "zorbel/session/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;

namespace {

Error outside_workspace() { return Error("file must be inside the session workspace"); }


// Reads the next chunk of the file: at most 64 KiB and never past the size
// announced in Content-Length.
Result<size_t> read_body(int fd, uint64_t& remaining, char* buf, size_t room) {
  size_t want = std::min<uint64_t>({room, kUploadChunkBytes, remaining});
  if (want == 0) return size_t{0};
  ssize_t n;
  do {
    n = ::read(fd, buf, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Error(std::strerror(errno));
  if (n == 0) return Error("unexpected end of file");  // the file shrank
  remaining -= static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

}  // namespace

bool path_is_plain_relative(std::string_view text) {
  if (text.empty()) return false;
  fs::path p{std::string(text)};
  if (p.has_root_path()) return false;
  for (const auto& part : p) {
    const std::string s = part.string();
    if (s.empty() || s.front() == '.') return false;
  }
  return true;
}

Result<uint64_t> upload_workspace_file(const fs::path& workspace, const std::string& path,
                                       const std::string& upload_url,
                                       const UploadOptions& options) {
  // https, a host, no user name, password or fragment; the request goes to
  // the address as checked.
  auto checked_url = validate_https_upload_url(upload_url);
  if (!checked_url.ok()) return std::move(checked_url).error();
  if (!path_is_plain_relative(path)) return outside_workspace();
  std::error_code ec;
  fs::path ws = fs::canonical(workspace, ec);
  if (ec) return Error(ec.message()).context("workspace unavailable");
  fs::path file = fs::canonical(ws / path, ec);
  if (ec) return Error(ec.message()).context("file unavailable");
  // The resolved file must still be a plain, non-hidden name inside the
  // workspace: this catches links that lead out of it or to hidden names.
  auto wi = ws.begin();
  auto fi = file.begin();
  for (; wi != ws.end(); ++wi, ++fi)
    if (fi == file.end() || *fi != *wi) return outside_workspace();
  fs::path rest;
  for (; fi != file.end(); ++fi) rest /= *fi;
  if (!path_is_plain_relative(rest.string())) return outside_workspace();

  // No link is followed at the last step, so a swap after the check cannot
  // redirect the open.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Error(std::strerror(errno)).context("cannot open file");
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error(std::strerror(errno)).context("cannot read file metadata");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!S_ISREG(st.st_mode) || size < 1 || size > kUploadMaxBytes)
    return Error("expected a nonempty regular file up to 400 MiB");

  namespace http = mirvane::base::http;
  http::Request req;
  req.method = "PUT";
  req.url = std::move(*checked_url);

  req.body_size = size;
  req.body_source = [fd, remaining = size](char* buf, size_t room) mutable {
    return read_body(fd, remaining, buf, room);
  };
  req.on_body = [](const http::Response&, std::string_view) { return true; };  // not read
  // A redirect would send the file somewhere the caller did not name.
  req.follow_redirects = false;
  req.https_only = true;
  req.connect_timeout = kUploadConnectLimit;
  // The whole upload ends after its limit, so a server that takes the file a
  // byte at a time cannot hold the request without end; a stalled transfer
  // ends sooner.
  req.deadline = options.whole_limit;
  req.stall_limit = std::chrono::seconds(120);
  if (options.ca_file) req.ca_file = options.ca_file->string();
  http::Outcome out = http::fetch_blocking(std::move(req));
  if (!out.ok()) return Error(std::move(out.detail)).context("file upload failed");
  const long status = out.response.status;
  if (status < 200 || status > 299)
    return mirvane::base::make_error("file upload failed (HTTP {})", status);
  return size;
}

boost::asio::awaitable<Result<codec::Value>> session_upload_file(DaemonSessions& state,
                                                                 std::string_view session_id,
                                                                 std::string path,
                                                                 std::string upload_url,
                                                                 UploadOptions options) {
  auto meta = session_meta_by_id(state, session_id);
  if (!meta.ok()) co_return std::move(meta).error();
  auto [tx, rx] = mirvane::base::make_oneshot<Result<uint64_t>>();
  mirvane::base::agent_runtime().spawn_blocking(
      [tx = std::move(tx), ws = meta->cwd, path = std::move(path), url = std::move(upload_url),
       options = std::move(options)]() mutable {
        tx.send(upload_workspace_file(ws, path, url, options));
      });
  auto result = co_await rx.async_receive(boost::asio::use_awaitable);
  if (!result) co_return Error("file upload failed");
  if (!result->ok()) co_return std::move(*result).error();
  auto reply = codec::Value::object();
  reply.set("size", codec::Value(result->value()));
  co_return reply;
}

}  // namespace zorbel
