#include "zorbel/session/upload.h"

#include "base/oneshot.h"
#include "base/runtime.h"
#include "zorbel/session/registry.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
namespace codec = mirvane::base::codec;
using mirvane::base::Error;
using mirvane::base::Result;

namespace {

Error outside_workspace() { return Error("file must be inside the session workspace"); }

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Checks the address: https, a host, no user name, password or fragment.
mirvane::base::Status check_url(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return Error(curl_url_strerror(rc)).context("invalid upload URL");
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || *scheme != "https" || !host || host->empty() || part(CURLUPART_USER) ||
      part(CURLUPART_PASSWORD) || part(CURLUPART_FRAGMENT))
    return Error("expected an HTTPS upload URL");
  return {};
}

struct Body {
  int fd = -1;
  uint64_t remaining = 0;
  std::optional<std::string> error;
};

// Hands curl the next chunk: at most 64 KiB and never past the size
// announced in Content-Length.
size_t read_body(char* buf, size_t size, size_t nitems, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t want = std::min<uint64_t>({size * nitems, kUploadChunkBytes, body->remaining});
  if (want == 0) return 0;
  ssize_t n;
  do {
    n = ::read(body->fd, buf, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    body->error = std::strerror(errno);
    return CURL_READFUNC_ABORT;
  }
  if (n == 0) {
    body->error = "unexpected end of file";  // the file shrank
    return CURL_READFUNC_ABORT;
  }
  body->remaining -= static_cast<uint64_t>(n);
  return static_cast<size_t>(n);
}

size_t discard(char*, size_t size, size_t nitems, void*) { return size * nitems; }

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
  if (auto st = check_url(upload_url); !st.ok()) return std::move(st).error();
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

  curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error("cannot create the HTTP client").context("file upload failed");
  Body body{fd, size, std::nullopt};
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, upload_url.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_body);
  curl_easy_setopt(c, CURLOPT_READDATA, &body);
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadChunkBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  // A redirect would send the file somewhere the caller did not name.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends instead of holding the request for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 120L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string why = body.error ? *body.error : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return Error(why).context("file upload failed");
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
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
