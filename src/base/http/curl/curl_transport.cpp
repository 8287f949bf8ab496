#include "base/http/curl/curl_engine.h"

#include "platform/env/env.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace mirvane::base::http {

namespace asio = boost::asio;
using mirvane::base::Result;

namespace {

void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

namespace {

// The most bytes a body source is asked for at once.
constexpr std::size_t kSourcePiece = 64u << 10;
// The most bytes of a body held in memory that are handed to the socket at
// once: curl's largest upload buffer. curl copies such a body through that
// buffer and sends one buffer each time the socket is ready, so with its
// default of 64 KiB a body of many megabytes would take hundreds of turns
// of the event loop.
constexpr std::size_t kMemoryPiece = 2u << 20;

using OutcomeDone = mirvane::base::UniqueFunction<void(Outcome)>;

Outcome failure(Fault fault, std::string detail) {
  Outcome o;
  o.fault = fault;
  o.detail = std::move(detail);
  return o;
}

Fault fault_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Fault::timed_out;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST: return Fault::no_connection;
    case CURLE_TOO_MANY_REDIRECTS: return Fault::too_many_redirects;
    default: return Fault::other;
  }
}

// One request in flight: its easy handle, what it reads and who waits.
struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Request request;
  Response response;
  OutcomeDone done;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string refused;  // the last refusal of `request.admit`
  std::string source_error;  // why `request.body_source` stopped
  std::uint64_t streamed = 0;  // body bytes handed to `request.on_body`
  bool too_large = false;  // stopped past `max_body` with `fail_past_max_body`

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

// One socket curl asked us to watch. The loop watches a duplicate of
// curl's descriptor, owned here: curl opens and closes its own sockets, and
// a number it closed goes at once to the next socket anyone in the process
// opens, while this watch may still be held by the handler that is running.
// A watch kept under curl's own number would, when it went, take that other
// socket out of the loop.
struct Watch {
  Watch(asio::strand<asio::any_io_executor> ex, curl_socket_t fd, int copy) : fd(fd), desc(ex, copy) {}
  curl_socket_t fd;
  asio::posix::stream_descriptor desc;  // owns the duplicate
  int want = 0;  // CURL_POLL_IN / OUT / INOUT
  bool reading = false;   // a wait for reading is queued
  bool writing = false;
  bool kick_in = false;   // an action for a socket found ready is posted
  bool kick_out = false;
};

class CurlTransport final : public Transport, public std::enable_shared_from_this<CurlTransport> {
 public:
  explicit CurlTransport(const asio::any_io_executor& ex) : strand_(ex), timer_(strand_) {
    curl_global();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlTransport::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlTransport::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  ~CurlTransport() override {
    for (auto& [id, t] : transfers_) curl_multi_remove_handle(multi_, t->easy);
    transfers_.clear();
    // Stop watching before curl closes its cached connections.
    watches_.clear();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(multi_);
  }

  void start(std::uint64_t id, Request request, OutcomeDone done) override {
    asio::dispatch(strand_, [self = shared_from_this(), id, request = std::move(request),
                             done = std::move(done)]() mutable {
      self->begin(id, std::move(request), std::move(done));
    });
  }

  void cancel(std::uint64_t id) override {
    asio::dispatch(strand_, [weak = weak_from_this(), id] {
      if (auto self = weak.lock()) self->end_cancelled(id);
    });
  }

 private:
  void begin(std::uint64_t id, Request request, OutcomeDone done) {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->request = std::move(request);
    t->done = std::move(done);
    t->easy = curl_easy_init();
    if (!t->easy) return finish(std::move(t), failure(Fault::setup, "http client: cannot make a transfer"));
    std::string failed = setup(*t, this);
    if (failed.empty()) {
      CURLMcode mc = curl_multi_add_handle(multi_, t->easy);
      if (mc != CURLM_OK) failed = curl_multi_strerror(mc);
    }
    if (!failed.empty()) return finish(std::move(t), failure(Fault::setup, std::move(failed)));
    transfers_.emplace(id, std::move(t));
  }

  // Sets the transfer's options; returns an error text or empty.
  static std::string setup(Transfer& t, CurlTransport* this_impl) {
    CURL* e = t.easy;
    const Request& r = t.request;
    auto check = [](CURLcode c) { return c == CURLE_OK ? std::string() : curl_easy_strerror(c); };
    if (auto err = check(curl_easy_setopt(e, CURLOPT_URL, r.url.c_str())); !err.empty())
      return err;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    const char* schemes = r.https_only ? "https" : "http,https";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    // The trusted authorities are the system's, or those OpenSSL's own
    // variables name, as for the program's other TLS clients, or the
    // request's own.
    if (auto file = platform::env("SSL_CERT_FILE"))
      curl_easy_setopt(e, CURLOPT_CAINFO, file->c_str());
    if (auto dir = platform::env("SSL_CERT_DIR"))
      curl_easy_setopt(e, CURLOPT_CAPATH, dir->c_str());
    if (!r.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, r.ca_file.c_str());
    if (r.follow_redirects) {
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(e, CURLOPT_MAXREDIRS, r.max_redirects);
    }
    if (!r.unlimited)
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.deadline.count() > 0
                                                                    ? r.deadline.count()
                                                                    : 1));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
    if (r.connect_timeout.count() > 0) {
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout.count()));
    }
    if (r.keep_alive.count() > 0) {
      curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(r.keep_alive.count()));
      curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(r.keep_alive.count()));
    }
    if (r.stall_limit.count() > 0) {
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stall_limit.count()));
    }
    if (r.direct) {
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    } else if (!r.proxy.empty()) {
      curl_easy_setopt(e, CURLOPT_PROXY, r.proxy.c_str());
    }
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this_impl);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    if (r.body_source) {
      // An upload keeps curl's "Expect: 100-continue" for large bodies: a
      // refusal then comes before the body is sent.
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.body_size));
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kSourcePiece));
      if (r.method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else {
      const bool has_body = !r.body.empty() || r.method == "POST" || r.method == "PUT";
      if (has_body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        if (r.body.size() > kSourcePiece)
          curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE,
                           static_cast<long>(std::min(r.body.size(), kMemoryPiece)));
      }
      if (r.method == "GET" && !has_body) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      } else if (r.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      } else if (r.method != "POST") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      }
      // No "Expect: 100-continue" round trip for large bodies.
      t.header_list = curl_slist_append(t.header_list, "Expect:");
    }
    for (const auto& [k, v] : r.headers) {
      if (k.find_first_of("\r\n:") != std::string::npos ||
          v.find_first_of("\r\n") != std::string::npos)
        return fmt::format("invalid header {:?}", k);
      t.header_list = curl_slist_append(t.header_list, (k + ": " + v).c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    return {};
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t len = size * count;
    if (t.request.on_body) {
      if (t.request.fail_past_max_body) {
        if (t.streamed + len > t.request.max_body) {
          t.too_large = true;
          return 0;  // short count: curl stops the transfer
        }
        t.streamed += len;
      }
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.status);
      if (t.request.on_body(t.response, std::string_view(data, len))) return len;
      t.response.truncated = true;
      return 0;  // short count: curl stops the transfer
    }
    const size_t room = t.request.max_body - std::min(t.request.max_body, t.response.body.size());
    if (len <= room) {
      t.response.body.append(data, len);
      return len;
    }
    if (t.request.fail_past_max_body) {
      t.too_large = true;
      return 0;
    }
    t.response.body.append(data, room);
    t.response.truncated = true;
    return room;  // short count: curl stops the transfer
  }

  static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    auto got = t.request.body_source(buffer, std::min(size * count, kSourcePiece));
    if (!got.ok()) {
      t.source_error = got.error().full();
      return CURL_READFUNC_ABORT;
    }
    return *got;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if ((line == "\r\n" || line == "\n") && t.request.on_body) {
      // The end of a head: the final reply's is handed to the reader.
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      const bool passing = status < 200 || (t.request.follow_redirects && status >= 300 && status < 400);
      if (!passing) {
        t.response.status = status;
        if (!t.request.on_body(t.response, {})) {
          t.response.truncated = true;
          return 0;
        }
      }
    } else if (line.starts_with("HTTP/")) {
      t.response.headers.clear();  // a new reply (redirect or interim)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t.response.headers.emplace_back(lower(std::string(line.substr(0, colon))),
                                      trim(line.substr(colon + 1)));
    }
    return size * count;
  }

  // curl's sockets are opened and closed here so that a socket stops being
  // watched before its number is closed and can be given to a new one.
  static curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* addr) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request.admit) {
      std::string refusal = t->request.admit(&addr->addr, addr->addrlen);
      if (!refusal.empty()) {
        t->refused = std::move(refusal);
        return CURL_SOCKET_BAD;
      }
    }
    return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  }

  static int on_close_socket(void* user, curl_socket_t fd) {
    static_cast<CurlTransport*>(user)->watches_.erase(fd);
    return ::close(fd);
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto* self = static_cast<CurlTransport*>(user);
    if (what == CURL_POLL_REMOVE) {
      self->watches_.erase(fd);
      return 0;
    }
    auto& w = self->watches_[fd];
    if (!w) {
      const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (copy < 0) {
        // Out of descriptors: curl fails the transfer.
        self->watches_.erase(fd);
        return -1;
      }
      w = std::make_shared<Watch>(self->strand_, fd, copy);
    }
    w->want = what;
    self->arm(w);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<CurlTransport*>(user);
    if (timeout_ms < 0) {
      self->timer_.cancel();
      return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([weak = self->weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto s = weak.lock()) s->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  // Waits for the directions curl wants. Asio's reactor reports edges, and
  // an edge that came while no wait was queued (between two waits, or
  // before the first) is not reported again; so after queuing a wait the
  // socket's level is checked too, and a ready socket is acted on at once.
  void arm(const std::shared_ptr<Watch>& w) {
    for (int direction : {CURL_CSELECT_IN, CURL_CSELECT_OUT}) {
      if (!(w->want & mask_of(direction))) continue;
      bool& waiting = direction == CURL_CSELECT_IN ? w->reading : w->writing;
      if (!waiting) {
        waiting = true;
        w->desc.async_wait(direction == CURL_CSELECT_IN ? asio::posix::descriptor_base::wait_read
                                                        : asio::posix::descriptor_base::wait_write,
                           [ww = std::weak_ptr<Watch>(w), wi = weak_from_this(),
                            direction](boost::system::error_code ec) {
                             on_ready(ww, wi, ec, direction, /*waited=*/true);
                           });
      }
      bool& kicking = direction == CURL_CSELECT_IN ? w->kick_in : w->kick_out;
      if (!kicking && ready_now(w->desc.native_handle(), direction)) {
        kicking = true;
        asio::post(strand_, [ww = std::weak_ptr<Watch>(w), wi = weak_from_this(), direction] {
          on_ready(ww, wi, {}, direction, /*waited=*/false);
        });
      }
    }
  }

  static int mask_of(int direction) {
    return direction == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
  }

  static bool ready_now(curl_socket_t fd, int direction) {
    pollfd p{};
    p.fd = fd;
    p.events = direction == CURL_CSELECT_IN ? POLLIN : POLLOUT;
    return ::poll(&p, 1, 0) > 0 && p.revents != 0;
  }

  static void on_ready(const std::weak_ptr<Watch>& ww, const std::weak_ptr<CurlTransport>& wi,
                       boost::system::error_code ec, int direction, bool waited) {
    auto self = wi.lock();
    auto w = ww.lock();
    if (!self || !w) return;
    if (waited)
      (direction == CURL_CSELECT_IN ? w->reading : w->writing) = false;
    else
      (direction == CURL_CSELECT_IN ? w->kick_in : w->kick_out) = false;
    if (ec == asio::error::operation_aborted) return;
    if (!(w->want & mask_of(direction))) return;
    self->act(w->fd, ec ? CURL_CSELECT_ERR : direction);
    // Still the same socket, still watched: wait again.
    auto it = self->watches_.find(w->fd);
    if (it != self->watches_.end() && it->second == w) self->arm(w);
  }

  void act(curl_socket_t fd, int mask) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, mask, &running);
    collect();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi_, msg->easy_handle);
      auto it = transfers_.find(raw->id);
      if (it == transfers_.end()) continue;
      auto t = std::move(it->second);
      transfers_.erase(it);
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
      if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t->response.truncated)) {
        char* redirect = nullptr;
        if (curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
          t->response.redirect_url = redirect;
        Outcome done;
        done.response = std::move(t->response);
        finish(std::move(t), std::move(done));
      } else if (t->too_large) {
        finish(std::move(t), failure(Fault::too_large, "response body too large"));
      } else if (!t->source_error.empty()) {
        std::string detail = std::move(t->source_error);
        finish(std::move(t), failure(Fault::other, std::move(detail)));
      } else {
        std::string detail = t->errbuf[0] ? t->errbuf : curl_easy_strerror(code);
        if (!t->refused.empty() && code == CURLE_COULDNT_CONNECT) detail = t->refused;
        finish(std::move(t), failure(fault_of(code), std::move(detail)));
      }
    }
  }

  void end_cancelled(std::uint64_t id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    auto t = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_, t->easy);
    finish(std::move(t), failure(Fault::cancelled, "request cancelled"));
  }

  // Hands the outcome to the waiting handler, outside curl's callbacks.
  void finish(std::unique_ptr<Transfer> t, Outcome result) {
    auto done = std::move(t->done);
    t.reset();
    asio::post(strand_, [done = std::move(done), result = std::move(result)]() mutable {
      if (done) done(std::move(result));
    });
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  CURLM* multi_ = nullptr;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

}  // namespace

const Engine& curl_engine() {
  static const Engine engine{
      [](const asio::any_io_executor& executor) -> std::shared_ptr<Transport> {
        return std::make_shared<CurlTransport>(executor);
      },
  };
  return engine;
}

}  // namespace mirvane::base::http
