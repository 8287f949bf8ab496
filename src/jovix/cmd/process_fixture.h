// Test support for the program's process tests: the built program as a
// child with a clean JOVIX_ environment, a running role (sidecar or serve)
// with its standard streams, its handshake, and one curl request.
#pragma once

#include "eventually.h"
#include "jovix/internal/store/store.h"
#include "jovix/internal/store/test_database.h"
#include "jovix_standin.h"
#include "temp_home.h"
#include "platform/process.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace jovix {

namespace fs = std::filesystem;
namespace platform = mirvane::platform;
using Env = std::map<std::string, std::optional<std::string>>;

// Every JOVIX_ variable and the locale are cleared unless the case sets
// them.
inline Env clean_env(Env extra) {
  Env env;
  for (const char* v : {"JOVIX_ADDR", "JOVIX_DATABASE_URL", "JOVIX_SECRET_KEY",
                        "JOVIX_PUBLIC_URL", "JOVIX_WEBHOOK_ALLOW_PRIVATE", "JOVIX_POD_ID",
                        "JOVIX_MAX_ACCOUNTS_PER_POD", "JOVIX_RUN_POLLERS", "JOVIX_RUN_DELIVERY",
                        "JOVIX_MEDIA_TTL", "JOVIX_ILINK_BASE_URL", "JOVIX_ILINK_CDN_URL",
                        "JOVIX_TELEGRAM_BASE_URL", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
    env[v] = std::nullopt;
  for (auto& [k, v] : extra) env[k] = v;
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  return env;
}

struct Run {
  int code = -1;
  std::string out, err;
};

inline Run run_jovix(std::vector<std::string> args, Env env, const fs::path& cwd) {
  platform::ProcessSetup setup;
  setup.argv = {JOVIX_EXE};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.env = clean_env(std::move(env));
  setup.cwd = cwd;
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {};
  EXPECT_FALSE(r->timed_out) << args.empty();
  return {r->status.code, r->out, r->err};
}


// `jovix admin create EMAIL --password-stdin` in `cwd`, to be run with the
// password as its input.
inline platform::ProcessSetup admin_create(const std::string& email, const Env& env,
                                           const fs::path& cwd) {
  platform::ProcessSetup setup;
  setup.argv = {JOVIX_EXE, "admin", "create", email, "--password-stdin"};
  setup.env = clean_env(env);
  setup.cwd = cwd;
  return setup;
}

// A running sidecar child with its handshake read.
class Sidecar {
 public:
  Sidecar(const fs::path& dir, std::vector<std::string> args, Env env = {},
          const std::string& role = "sidecar") {
    platform::ProcessSetup setup;
    setup.argv = {JOVIX_EXE, role};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = clean_env(std::move(env));
    setup.cwd = dir;
    auto c = platform::spawn_piped(setup);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().full());
    if (!c.ok()) return;
    child_ = *c;
    err_reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(child_.stderr_fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        err_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Sidecar() {
    if (child_.pid > 0 && !exited_) {
      platform::signal_process(child_.pid, SIGKILL);
      (void)platform::wait_child(child_.pid);
    }
    if (err_reader_.joinable()) err_reader_.join();
    for (int fd : {child_.stdin_fd, child_.stdout_fd, child_.stderr_fd})
      if (fd >= 0) ::close(fd);
  }

  // The first line of standard output; empty when the output ends first.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(child_.stdout_fd, &c, 1) == 1) {
      if (c == '\n') return line + "\n";
      line.push_back(c);
    }
    return line;
  }
  // Everything still written to standard output until it ends.
  std::string rest_of_output() {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(child_.stdout_fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  void close_stdin() {
    ::close(child_.stdin_fd);
    child_.stdin_fd = -1;
  }
  // The exit status once the child has ended; nullopt when it still runs
  // after the generous deadline (it is then killed by the destructor).
  std::optional<int> wait_exit() {
    std::optional<int> code;
    mirvane::testing::eventually([&] {
      auto st = platform::try_reap(child_.pid);
      if (!st.ok() || !st->has_value()) return false;
      code = (*st)->code;
      return true;
    });
    if (code) exited_ = true;
    return code;
  }
  bool running() {
    auto st = platform::try_reap(child_.pid);
    return st.ok() && !st->has_value();
  }
  // Waits until standard error holds a match of `re`: its groups, the whole
  // match first; empty when it never came.
  std::vector<std::string> wait_for_log(const std::regex& re) {
    std::vector<std::string> groups;
    mirvane::testing::eventually([&] {
      const std::string text = err();
      std::smatch m;
      if (!std::regex_search(text, m, re)) return false;
      for (const auto& g : m) groups.push_back(g.str());
      return true;
    });
    return groups;
  }
  std::string err() {
    std::lock_guard lock(mu_);
    return err_;
  }
  pid_t pid() const { return child_.pid; }

 private:
  platform::PipedChild child_;
  std::thread err_reader_;
  std::mutex mu_;
  std::string err_;
  bool exited_ = false;
};

// A webhook receiver's script: `handler`, Python that defines the request
// handler class H (whose do_POST reads the body, may check it with
// signed_ok(secret, headers, body) and answers with answer(self)), put
// between the shared imports and helpers and a server on 127.0.0.1 that
// prints its port and serves until it is killed.
inline std::string webhook_receiver(std::string_view handler) {
  std::string script =
      "import hashlib, hmac, http.server, json, sys, threading, time\n"
      "def signed_ok(secret, headers, body):\n"
      "    sig = dict(p.split('=', 1) for p in headers['X-Jovix-Signature'].split(','))\n"
      "    want = hmac.new(secret, (sig['t'] + '.').encode() + body, hashlib.sha256).hexdigest()\n"
      "    return hmac.compare_digest(want, sig['v1'])\n"
      "def answer(handler):\n"
      "    try:\n"
      "        handler.send_response(204)\n"
      "        handler.end_headers()\n"
      "    except OSError:\n"
      "        pass\n";
  script += handler;
  script +=
      "H.log_message = lambda self, *a: None\n"
      "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
      "print(s.server_address[1], flush=True)\n"
      "s.serve_forever()\n";
  return script;
}

// A helper script (`python3 -c script args...` in `cwd`, such as a webhook
// receiver) that prints the port it listens on as its first line; killed
// and reaped at the end of the scope.
class PythonChild {
 public:
  PythonChild(const std::string& script, std::vector<std::string> args, const fs::path& cwd) {
    platform::ProcessSetup setup;
    setup.argv = {"python3", "-c", script};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.cwd = cwd;
    auto c = platform::spawn_piped(setup);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().full());
    if (!c.ok()) return;
    child_ = *c;
    char ch;
    while (::read(child_.stdout_fd, &ch, 1) == 1 && ch != '\n') port_.push_back(ch);
  }
  ~PythonChild() {
    if (child_.pid > 0) {
      platform::signal_process(child_.pid, SIGKILL);
      (void)platform::wait_child(child_.pid);
    }
    for (int fd : {child_.stdin_fd, child_.stdout_fd, child_.stderr_fd})
      if (fd >= 0) ::close(fd);
  }
  PythonChild(const PythonChild&) = delete;
  PythonChild& operator=(const PythonChild&) = delete;

  // Its first line of output; empty when it failed to start.
  const std::string& port() const { return port_; }

 private:
  platform::PipedChild child_;
  std::string port_;
};

// Waits until the database at `db` holds `count` or more received-message
// events; their texts in queue order, into `texts` (left empty when they
// never came).
inline void wait_for_received_texts(const std::string& db, size_t count, std::vector<std::string>& texts) {
  auto st = store::Store::open({}, db);
  ASSERT_TRUE(st.ok()) << st.error().full();
  EXPECT_TRUE(mirvane::testing::eventually([&] {
    auto rows = (*st)->query({}, "SELECT payload FROM events WHERE type = ? ORDER BY seq", {"message.received"});
    if (!rows.ok() || rows->size() < count) return false;
    texts.clear();
    for (size_t i = 0; i < rows->size(); ++i)
      texts.push_back(nlohmann::json::parse(rows->text(i, 0))["message"]["text"]);
    return true;
  }));
  ASSERT_TRUE((*st)->close().ok());
}

struct Handshake {
  std::string addr, token, version;
  int port = 0;
};

inline Handshake parse_handshake(const std::string& line) {
  Handshake h;
  EXPECT_TRUE(line.ends_with("\n")) << line;
  auto j = nlohmann::ordered_json::parse(line, nullptr, false);
  EXPECT_TRUE(j.is_object()) << line;
  if (!j.is_object()) return h;
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"addr", "port", "token", "version"})) << line;
  EXPECT_TRUE(j["port"].is_number_integer()) << line;
  h.addr = j.value("addr", "");
  h.port = j.value("port", 0);
  h.token = j.value("token", "");
  h.version = j.value("version", "");
  return h;
}

struct Http {
  int status = 0;
  std::string body;
};

// One request with curl; the status code and the body.
inline Http curl(const std::string& url, std::vector<std::string> extra = {}) {
  platform::ProcessSetup setup;
  setup.argv = {"curl", "-sS", "--max-time", "60", "-o", "-", "-w", "\n%{http_code}"};
  setup.argv.insert(setup.argv.end(), extra.begin(), extra.end());
  setup.argv.push_back(url);
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(90));
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return {};
  auto nl = r->out.rfind('\n');
  if (nl == std::string::npos) return {};
  return {std::atoi(r->out.c_str() + nl + 1), r->out.substr(0, nl)};
}


// Python helpers for the scripts that drive a running role: argv[1] is
// the base URL, argv[2] the bearer token; JSON calls and one event block
// read off the stream.
inline constexpr const char* kPyApi =
    "import json, sys, urllib.request\n"
    "base, token = sys.argv[1], sys.argv[2]\n"
    "H = {'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json'}\n"
    "def post(path, body=None):\n"
    "    data = b'' if body is None else json.dumps(body).encode()\n"
    "    req = urllib.request.Request(base + path, data=data, headers=H, method='POST')\n"
    "    with urllib.request.urlopen(req, timeout=60) as r:\n"
    "        return json.loads(r.read())\n"
    "def connect(bot):\n"
    "    return post('/v1/accounts/telegram', {'owner': 'user:1', 'botToken': bot})['account']\n"
    "def open_stream():\n"
    "    s = urllib.request.urlopen(urllib.request.Request(base + '/v1/events/stream', headers=H),"
    " timeout=60)\n"
    "    assert s.headers['Content-Type'] == 'text/event-stream', s.headers\n"
    "    assert s.readline() == b': ready\\n' and s.readline() == b'\\n'\n"
    "    return s\n"
    "def next_event(s):\n"
    "    block = {}\n"
    "    while True:\n"
    "        line = s.readline().decode()\n"
    "        if line == '':\n"
    "            raise SystemExit('stream ended')\n"
    "        line = line.rstrip('\\n')\n"
    "        if line.startswith(':'):\n"
    "            continue\n"
    "        if line == '':\n"
    "            if block:\n"
    "                return block\n"
    "            continue\n"
    "        k, v = line.split(': ', 1)\n"
    "        block[k] = v\n";

// A token of the form Telegram hands out, for bot number `n`.
inline std::string bot_token(int n) { return std::to_string(n) + ":" + std::string(35, 'T'); }

// A sidecar (or serve) on each dialect: SQLite in the test's folder, or
// an empty schema of its own on the PostgreSQL server
// JOVIX_TEST_DATABASE_URL names; skipped without it.
class SidecarRoutes : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    store::testing::test_database(GetParam(), dir.path() / "gw.db", db);
  }

  std::unique_ptr<Sidecar> start_sidecar(Handshake& h) {
    auto s = std::make_unique<Sidecar>(
        dir.path(), std::vector<std::string>{"--db", db, "--secret-file", (dir.path() / "key").string()},
        Env{{"JOVIX_TELEGRAM_BASE_URL", tg.base()}});
    h = parse_handshake(s->read_line());
    return s;
  }

  ::jovix::Run python(const std::string& script, const Handshake& h, std::vector<std::string> args = {}) {
    platform::ProcessSetup p;
    p.argv = {"python3", "-c", std::string(kPyApi) + script, "http://" + h.addr, h.token};
    p.argv.insert(p.argv.end(), args.begin(), args.end());
    auto r = platform::run_capture(p, {}, std::chrono::seconds(120));
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return {};
    return {r->status.code, r->out, r->err};
  }

  mirvane::testing::TempDir dir;
  std::string db;
  mirvane::testing::JovixStandIn tg{mirvane::testing::JovixStandIn::Upstream::telegram};
};

// Drives a serve role's console with curl: requests with the answer's
// headers kept apart, actions with the page's origin, a cookie jar and the
// CSRF token.
class ConsoleServe : public SidecarRoutes {
 protected:
  struct Answer {
    int status = 0;
    std::string headers;
    nlohmann::json json;
    std::string body;
  };
  // A curl request with the response headers kept apart from the body.
  Answer call(const std::string& path, std::vector<std::string> extra = {}) {
    const std::string head_file = (dir.path() / "head").string();
    extra.insert(extra.begin(), {"-D", head_file});
    Http h = curl(base + path, extra);
    Answer a;
    a.status = h.status;
    a.body = h.body;
    std::ifstream in(head_file);
    a.headers.assign(std::istreambuf_iterator<char>(in), {});
    a.json = nlohmann::json::parse(h.body, nullptr, false);
    return a;
  }
  // A JSON action with the page's origin, the cookie jar and the token.
  Answer act(const std::string& path, const std::string& body, const std::string& jar,
             const std::string& csrf) {
    return call(path, {"-X", "POST", "-H", "Origin: " + base, "-H", "Content-Type: application/json",
                       "-H", "X-CSRF-Token: " + csrf, "-b", jar, "--data-binary", body});
  }
  // Signs in with a fresh cookie jar; the CSRF token of its overview page.
  std::string sign_in(const std::string& jar, const std::string& email, const std::string& pw) {
    Answer in = call("/admin/api/login",
                     {"-X", "POST", "-H", "Origin: " + base, "-H", "Content-Type: application/json",
                      "-c", jar, "--data-binary",
                      nlohmann::json{{"email", email}, {"password", pw}}.dump()});
    EXPECT_EQ(in.status, 200) << in.body;
    Answer page = call("/admin", {"-b", jar});
    std::smatch m;
    std::regex token("name=\"csrf-token\" content=\"([0-9a-f]{64})\"");
    EXPECT_TRUE(std::regex_search(page.body, m, token)) << page.body.substr(0, 400);
    return m.size() > 1 ? m[1].str() : "";
  }
  std::string base;
};

}  // namespace jovix
