#include "zorbel/daemon/http_fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zorbel {

using mirvane::base::Error;
using mirvane::base::Result;

namespace {

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  uint64_t max;
  bool too_large = false;
  bool keep;
  const std::function<bool(std::string_view)>* chunk = nullptr;
  uint64_t seen = 0;
  bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  if (!sink->keep) return len;
  if (sink->seen + len > sink->max) {
    sink->too_large = true;
    return 0;
  }
  sink->seen += len;
  if (sink->chunk && *sink->chunk) {
    if (!(*sink->chunk)(std::string_view(data, len))) {
      sink->stopped = true;
      return 0;
    }
    return len;
  }
  sink->body->append(data, len);
  return len;
}

struct Bytes {
  std::string_view left;
};

size_t on_read_bytes(char* buffer, size_t size, size_t n, void* user) {
  auto* src = static_cast<Bytes*>(user);
  size_t want = std::min(size * n, src->left.size());
  std::memcpy(buffer, src->left.data(), want);
  src->left.remove_prefix(want);
  return want;
}

struct Source {
  int fd;
  uint64_t left;
};

size_t on_read(char* buffer, size_t size, size_t n, void* user) {
  auto* src = static_cast<Source*>(user);
  size_t want = size * n;
  if (src->left < want) want = static_cast<size_t>(src->left);
  if (want == 0) return 0;
  ssize_t got = ::read(src->fd, buffer, want);
  if (got < 0) return CURL_READFUNC_ABORT;
  src->left -= static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

Result<HttpReply> perform(CURL* curl, const std::string& url, const HttpOptions& o,
                          HttpReply& reply, Sink& sink, CURLcode* code = nullptr) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count() * 1000));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count() * 1000));
  if (o.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, o.max_redirects);
  }
  if (o.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, o.user_agent->c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  struct curl_slist* headers = nullptr;
  for (const auto& h : o.headers) headers = curl_slist_append(headers, h.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (code) *code = rc;
  if (rc != CURLE_OK) {
    if (sink.too_large) return Error("response body too large");
    if (sink.stopped) return Error("the body was refused");
    std::string msg = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return Error(msg);
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<unsigned>(status);
  if (o.max_redirects == 0) {
    struct curl_header* h = nullptr;
    if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &h) == CURLHE_OK && h)
      reply.location = std::string(h->value);
    char* redirect = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
      reply.redirect_url = std::string(redirect);
  }
  return reply;
}

}  // namespace

Result<HttpReply> http_get(const std::string& url, const HttpOptions& options) {
  curl_init_once();
  CURL* curl = curl_easy_init();
  if (!curl) return Error("cannot create an HTTP client");
  HttpReply reply;
  Sink sink{&reply.body, options.max_body, false, options.read_body, &options.on_chunk};
  auto r = perform(curl, url, options, reply, sink);
  curl_easy_cleanup(curl);
  return r;
}

Result<HttpReply> http_put_file(const std::string& url, int fd, uint64_t size,
                                const HttpOptions& options) {
  curl_init_once();
  CURL* curl = curl_easy_init();
  if (!curl) return Error("cannot create an HTTP client");
  Source src{fd, size};
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(curl, CURLOPT_READDATA, &src);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  HttpReply reply;
  Sink sink{&reply.body, 0, false, false};
  auto r = perform(curl, url, options, reply, sink);
  curl_easy_cleanup(curl);
  return r;
}

Result<HttpReply> http_put_bytes(const std::string& url, std::string_view body,
                                 const HttpOptions& options) {
  curl_init_once();
  CURL* curl = curl_easy_init();
  if (!curl) return Error("no HTTP client");
  Bytes src{body};
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read_bytes);
  curl_easy_setopt(curl, CURLOPT_READDATA, &src);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
  HttpReply reply;
  Sink sink{&reply.body, 0, false, false};
  CURLcode code = CURLE_OK;
  auto r = perform(curl, url, options, reply, sink, &code);
  curl_easy_cleanup(curl);
  if (r.ok()) return r;
  if (code == CURLE_OPERATION_TIMEDOUT) return Error("timed out");
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
    return Error("could not connect");
  return Error("request failed");
}

}  // namespace zorbel
