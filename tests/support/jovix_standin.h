// Test support: a loopback stand-in of one of the gateway's upstream peers
// (the Telegram Bot API, or the WeChat iLink API with its media CDN), the
// Python scripts of tests/fixtures/jovix_standins, started as a child
// process for one test. It ends when we close its standard input. The
// control calls script inbound messages and faults and read back what the
// client sent; README.md beside the scripts lists them. A test executable
// links the target jovix_standin (TEST_DEPS jovix_standin).
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.h"

extern char** environ;

namespace mirvane::testing {

// One HTTP exchange's outcome: `error` is libcurl's text when there was no
// answer at all.
struct StandInReply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string error;

  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// One form part of a multipart request; a file part has a file name.
struct StandInPart {
  std::string name;
  std::string data;
  std::string filename;
  std::string content_type;
};

namespace standin_detail {

inline void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

inline size_t on_body(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

inline size_t on_header(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    auto b = value.find_first_not_of(" \t");
    auto e = value.find_last_not_of(" \t\r\n");
    (*static_cast<std::map<std::string, std::string>*>(out))[name] =
        b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
  }
  return size * n;
}

}  // namespace standin_detail

// A plain HTTP request with libcurl (trusting `SSL_CERT_FILE` when set): `body` is sent when the method is not
// GET; `parts`, when given, replace it by a multipart form.
inline StandInReply standin_http(const std::string& method, const std::string& url, const std::string& body = {},
                                 const std::vector<std::string>& headers = {},
                                 const std::vector<StandInPart>& parts = {},
                                 std::chrono::seconds limit = std::chrono::seconds(120)) {
  standin_detail::global_init();
  StandInReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "curl_easy_init failed";
    return reply;
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_mime* mime = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A stand-in serving TLS with a test authority is trusted as the client
  // under test trusts it.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, standin_detail::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, standin_detail::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (!parts.empty()) {
    mime = curl_mime_init(curl);
    for (const auto& p : parts) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.data.data(), p.data.size());
      if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
      if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  if (method != "GET" && method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (mime) curl_mime_free(mime);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

class JovixStandIn {
 public:
  enum class Upstream { telegram, ilink };

  explicit JovixStandIn(Upstream which) {
    const std::string script = (dir() / (which == Upstream::telegram ? "telegram.py" : "ilink.py")).string();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make pipes for the stand-in");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {"python3", "-u", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      ::close(input_);
      throw std::runtime_error("cannot start python3 for the stand-in");
    }
    std::string line;
    char c;
    ssize_t n;
    while ((n = ::read(out[0], &c, 1)) == 1 && c != '\n') line += c;
    ::close(out[0]);
    nlohmann::json ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.is_object() || !ready.contains("base")) {
      stop();
      throw std::runtime_error("stand-in " + script + " said: " + line);
    }
    base_ = ready["base"].get<std::string>();
    if (ready.contains("cdn")) cdn_ = ready["cdn"].get<std::string>();
  }
  ~JovixStandIn() { stop(); }
  JovixStandIn(const JovixStandIn&) = delete;
  JovixStandIn& operator=(const JovixStandIn&) = delete;

  // The upstream's base address, e.g. http://127.0.0.1:PORT.
  const std::string& base() const { return base_; }
  // The media CDN's base address (iLink only).
  const std::string& cdn() const { return cdn_; }
  pid_t pid() const { return pid_; }

  // POST /_control/<name> with a JSON body; the JSON answer.
  nlohmann::json control(std::string_view name, const nlohmann::json& body = nlohmann::json::object()) const {
    return checked(standin_http("POST", base_ + "/_control/" + std::string(name), body.dump(),
                                {"Content-Type: application/json"}));
  }
  // GET /_control/<name>?<query>; the JSON answer.
  nlohmann::json control_get(std::string_view name, const std::map<std::string, std::string>& query = {}) const {
    std::string url = base_ + "/_control/" + std::string(name);
    char sep = '?';
    for (const auto& [k, v] : query) {
      url += sep + escape(k) + "=" + escape(v);
      sep = '&';
    }
    return checked(standin_http("GET", url));
  }

  // Scripts the next answer(s) of a route; see the README's Faults.
  void fail(const nlohmann::json& fault) const { control("fail", fault); }

  // The calls of `route` the client has made (with `token` when it is not
  // empty), waiting up to `limit` until there are at least `count`.
  nlohmann::json calls(const std::string& route, const std::string& token = {}, int count = 0,
                       std::chrono::seconds limit = std::chrono::seconds(60)) const {
    std::map<std::string, std::string> q = {{"route", route}, {"count", std::to_string(count)},
                                            {"timeout", std::to_string(count > 0 ? limit.count() : 0)}};
    if (!token.empty()) q["token"] = token;
    return control_get("calls", q)["calls"];
  }

  // Waits until `count` calls of `route` sit in a long poll.
  bool wait_polling(const std::string& route, int count = 1,
                    std::chrono::seconds limit = std::chrono::seconds(60)) const {
    auto got = control_get("waiting", {{"route", route},
                                       {"count", std::to_string(count)},
                                       {"timeout", std::to_string(limit.count())}});
    return got["waiting"].get<int>() >= count;
  }

  // Ends the stand-in the way a parent's end does: its standard input closes.
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Bytes as the control API carries them (`data_b64`), and back.
  static std::string b64(std::string_view bytes) { return base::base64_encode(bytes); }
  static std::string unb64(std::string_view text) {
    auto got = base::base64_decode(text);
    if (!got) throw std::runtime_error("stand-in sent bad base64");
    return *got;
  }

  // Beside the checkout's tests; MIRVANE_JOVIX_STANDINS_DIR names another.
  static std::filesystem::path dir() {
    if (const char* d = std::getenv("MIRVANE_JOVIX_STANDINS_DIR"); d && *d) return d;
    return std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/jovix_standins";
  }

 private:
  static std::string escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        static const char* hex = "0123456789ABCDEF";
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  }

  static nlohmann::json checked(const StandInReply& r) {
    if (!r.error.empty() || r.status != 200)
      throw std::runtime_error("stand-in control call failed: " + std::to_string(r.status) + " " + r.error + " " +
                               r.body);
    return nlohmann::json::parse(r.body);
  }

  void stop() {
    close_input();
    if (pid_ <= 0) return;
    // It leaves on its own once its input is closed; a stuck one is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::string base_;
  std::string cdn_;
};

}  // namespace mirvane::testing
