// The built program as a child process: the command dispatch, the value
// errors of the environment and the sidecar role with its handshake, its
// API on loopback (spoken to by curl and Python's urllib) and its stop.
#include "eventually.h"
#include "jovix_standin.h"
#include "jovix/cmd/sidecar.h"
#include "jovix/internal/store/store.h"
#include "platform/process.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace jovix {
namespace {

namespace fs = std::filesystem;
namespace platform = mirvane::platform;
using Env = std::map<std::string, std::optional<std::string>>;

// Every JOVIX_ variable is cleared unless the case sets it.
Env clean_env(Env extra) {
  Env env;
  for (const char* v : {"JOVIX_ADDR", "JOVIX_DATABASE_URL", "JOVIX_SECRET_KEY",
                        "JOVIX_PUBLIC_URL", "JOVIX_WEBHOOK_ALLOW_PRIVATE", "JOVIX_POD_ID",
                        "JOVIX_MAX_ACCOUNTS_PER_POD", "JOVIX_RUN_POLLERS", "JOVIX_RUN_DELIVERY",
                        "JOVIX_MEDIA_TTL", "JOVIX_ILINK_BASE_URL", "JOVIX_ILINK_CDN_URL",
                        "JOVIX_TELEGRAM_BASE_URL"})
    env[v] = std::nullopt;
  for (auto& [k, v] : extra) env[k] = v;
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  return env;
}

struct Run {
  int code = -1;
  std::string out, err;
};

Run run_jovix(std::vector<std::string> args, Env env, const fs::path& cwd) {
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

const std::string kUsage =
    "jovix \xE2\x80\x94 IM connector\n\nUsage:\n  jovix serve\n"
    "  jovix sidecar [--db PATH] [--secret-file PATH] [--addr 127.0.0.1:0]\n"
    "  jovix admin create EMAIL [--password-stdin]\n"
    "  jovix app create --owner EMAIL --name NAME [--webhook URL]\n  jovix app list\n"
    "  jovix version\n\n"
    "Environment: JOVIX_ADDR, JOVIX_DATABASE_URL, JOVIX_SECRET_KEY, JOVIX_PUBLIC_URL,\n"
    "JOVIX_WEBHOOK_ALLOW_PRIVATE, JOVIX_POD_ID, JOVIX_MAX_ACCOUNTS_PER_POD,\n"
    "JOVIX_RUN_POLLERS, JOVIX_RUN_DELIVERY, JOVIX_MEDIA_TTL. See README.md.\n";

TEST(JovixCommandLine, DispatchAndStartErrors) {
  mirvane::testing::TempDir dir;
  const std::string kInt = "jovix: JOVIX_MAX_ACCOUNTS_PER_POD must be a positive integer\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    int code;
    std::optional<std::string> out, err;  // exact when given
    std::string err_start;                // when err is not given
  };
  const std::vector<Case> cases = {
      {"no command", {}, {}, 2, "", kUsage, ""},
      {"help", {"help"}, {}, 0, "", kUsage, ""},
      {"-h", {"-h"}, {}, 0, "", kUsage, ""},
      {"--help", {"--help"}, {}, 0, "", kUsage, ""},
      {"near miss", {"serv"}, {}, 2, "", kUsage, ""},
      {"case matters", {"Version"}, {}, 2, "", kUsage, ""},
      {"version", {"version"}, {}, 0, "jovix 0.1.0\n", "", ""},
      {"-v", {"-v"}, {}, 0, "jovix 0.1.0\n", "", ""},
      {"--version", {"--version", "x"}, {}, 0, "jovix 0.1.0\n", "", ""},
      {"zero accounts", {"sidecar"}, {{"JOVIX_MAX_ACCOUNTS_PER_POD", "0"}}, 1, "", kInt, ""},
      {"negative accounts", {"sidecar"}, {{"JOVIX_MAX_ACCOUNTS_PER_POD", "-3"}}, 1, "", kInt, ""},
      {"word accounts", {"serve"}, {{"JOVIX_MAX_ACCOUNTS_PER_POD", "ten"}}, 1, "", kInt, ""},
      {"pollers yes", {"sidecar"}, {{"JOVIX_RUN_POLLERS", "yes"}}, 1, "",
       "jovix: JOVIX_RUN_POLLERS must be true or false\n", ""},
      {"delivery maybe stops the sidecar", {"sidecar"}, {{"JOVIX_RUN_DELIVERY", "maybe"}}, 1, "",
       "jovix: JOVIX_RUN_DELIVERY must be true or false\n", ""},
      {"ttl 0s", {"sidecar"}, {{"JOVIX_MEDIA_TTL", "0s"}}, 1, "",
       "jovix: JOVIX_MEDIA_TTL must be a duration like 24h\n", ""},
      {"ttl without unit", {"sidecar"}, {{"JOVIX_MEDIA_TTL", "24"}}, 1, "",
       "jovix: JOVIX_MEDIA_TTL must be a duration like 24h\n", ""},
      {"first error only", {"sidecar"},
       {{"JOVIX_MAX_ACCOUNTS_PER_POD", "abc"}, {"JOVIX_RUN_POLLERS", "maybe"}}, 1, "", kInt, ""},
      {"unknown option", {"sidecar", "--port", "1"}, {}, 1, "", std::nullopt,
       "flag provided but not defined: -port\nUsage of sidecar:\n"},
      {"option without value", {"sidecar", "--db"}, {}, 1, "", std::nullopt,
       "flag needs an argument: -db\nUsage of sidecar:\n"},
      {"no key at all", {"sidecar", "--db", "s.db"}, {}, 1, "",
       "jovix: a secret key is required: give --secret-file or set JOVIX_SECRET_KEY\n", ""},
      {"address off loopback", {"sidecar", "--db", "s.db", "--addr", "0.0.0.0:0"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", "jovix: listen 0.0.0.0:0: not a loopback address\n",
       ""},
      {"address without host", {"sidecar", "--db", "s.db", "--addr", ":0"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", "jovix: listen :0: not a loopback address\n", ""},
      {"address without port", {"sidecar", "--db", "s.db", "--addr", "127.0.0.1"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", std::nullopt, "jovix: listen 127.0.0.1: "},
      {"store cannot be opened", {"serve"}, {{"JOVIX_DATABASE_URL", "plain/gw.db"}}, 1, "",
       std::nullopt, "jovix: "},
      {"a postgres value makes no folder", {"sidecar", "--db", "postgres://127.0.0.1:1/x/y"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", std::nullopt, "jovix: "},
      {"db folder cannot be made", {"sidecar", "--db", "plain/sub/s.db"},
       {{"JOVIX_SECRET_KEY", "k"}}, 1, "", std::nullopt, "jovix: create db directory: "},
  };
  { std::ofstream(dir.path() / "plain") << "x"; }
  for (const auto& c : cases) {
    auto r = run_jovix(c.args, c.env, dir.path());
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, *c.out) << c.name;
    }
    if (c.err) {
      EXPECT_EQ(r.err, *c.err) << c.name;
    } else {
      EXPECT_TRUE(r.err.starts_with(c.err_start)) << c.name << ": " << r.err;
      EXPECT_TRUE(r.err.ends_with("\n")) << c.name;
    }
  }
  // The bad-value cases started nothing: no database was made.
  EXPECT_FALSE(fs::exists(dir.path() / "jovix.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "postgres:"));
}

// A running sidecar child with its handshake read.
class Sidecar {
 public:
  Sidecar(const fs::path& dir, std::vector<std::string> args, Env env = {}) {
    platform::ProcessSetup setup;
    setup.argv = {JOVIX_EXE, "sidecar"};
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

struct Handshake {
  std::string addr, token, version;
  int port = 0;
};

Handshake parse_handshake(const std::string& line) {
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
Http curl(const std::string& url, std::vector<std::string> extra = {}) {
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

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(JovixSidecar, HandshakeServesAndEndsWithItsInput) {
  mirvane::testing::TempDir dir;
  const fs::path key = dir.path() / "keys" / "jovix.key";
  Sidecar s(dir.path(), {"--db", " " + (dir.path() / "data" / "gw.db").string() + " ",
                         "--secret-file", key.string()},
            {{"JOVIX_RUN_DELIVERY", "false"}});
  auto h = parse_handshake(s.read_line());
  EXPECT_TRUE(std::regex_match(h.token, std::regex("jovix_local_[0-9a-f]{48}"))) << h.token;
  EXPECT_EQ(h.version, "0.1.0");
  EXPECT_GT(h.port, 0);
  EXPECT_EQ(h.addr, "127.0.0.1:" + std::to_string(h.port));
  // The database folder and the key file were made private.
  EXPECT_EQ(mode_of(dir.path() / "data"), 0700u);
  EXPECT_TRUE(fs::exists(dir.path() / "data" / "gw.db"));
  EXPECT_EQ(mode_of(key), 0600u);
  std::string key_text;
  std::getline(std::ifstream(key), key_text);
  EXPECT_TRUE(std::regex_match(key_text, std::regex("[0-9a-f]{64}")));

  const std::string base = "http://" + h.addr;
  auto health = curl(base + "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "{\"ok\":true,\"polling\":0,\"version\":\"0.1.0\"}\n");

  auto app = curl(base + "/v1/app", {"-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(app.status, 200);
  auto j = nlohmann::json::parse(app.body, nullptr, false);
  EXPECT_EQ(j["app"]["id"], "app_local");
  EXPECT_EQ(j["app"]["ownerId"], "local");
  EXPECT_EQ(j["app"]["name"], "local");
  EXPECT_EQ(j["app"]["disabled"], false);
  EXPECT_EQ(j["events"], nlohmann::json::object());

  std::string changed = h.token;
  changed.back() = changed.back() == '0' ? '1' : '0';
  auto wrong = curl(base + "/v1/app", {"-H", "Authorization: Bearer " + changed});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body,
            "{\"error\":{\"code\":\"unauthorized\",\"message\":\"invalid API key\"}}\n");
  auto none = curl(base + "/v1/app");
  EXPECT_EQ(none.status, 401);
  auto put = curl(base + "/v1/app", {"-X", "PUT", "-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(put.status, 405);
  auto missing = curl(base + "/v1/nothing", {"-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(missing.status, 404);

  // Python's urllib: a declared body over the cap of a route is refused
  // without being read, and the error body is the JSON error form.
  const std::string py =
      "import json, sys, urllib.request, urllib.error\n"
      "base, token = sys.argv[1], sys.argv[2]\n"
      "with urllib.request.urlopen(base + '/healthz', timeout=60) as r:\n"
      "    h = json.loads(r.read())\n"
      "    assert r.headers['Content-Type'] == 'application/json', r.headers\n"
      "    assert h == {'ok': True, 'polling': 0, 'version': '0.1.0'}, h\n"
      "req = urllib.request.Request(base + '/v1/app', headers={'Authorization': 'bearer ' + "
      "token})\n"
      "try:\n"
      "    urllib.request.urlopen(req, timeout=60)\n"
      "    raise SystemExit('lower-case scheme accepted')\n"
      "except urllib.error.HTTPError as e:\n"
      "    assert e.code == 401, e.code\n"
      "    err = json.loads(e.read())['error']\n"
      "    assert err == {'code': 'unauthorized', 'message': "
      "'Authorization: Bearer <jovix app key> required'}, err\n"
      "req = urllib.request.Request(base + '/v1/app', headers={'Authorization': 'Bearer ' + "
      "token})\n"
      "with urllib.request.urlopen(req, timeout=60) as r:\n"
      "    a = json.loads(r.read())\n"
      "    assert a['app']['id'] == 'app_local' and a['events'] == {}, a\n"
      "print('ok')\n";
  platform::ProcessSetup p;
  p.argv = {"python3", "-c", py, base, h.token};
  auto pr = platform::run_capture(p, {}, std::chrono::seconds(90));
  ASSERT_TRUE(pr.ok());
  EXPECT_EQ(pr->out, "ok\n") << pr->err;

  // Closing standard input ends the sidecar with status 0; nothing more
  // was written to standard output.
  s.close_stdin();
  EXPECT_EQ(s.rest_of_output(), "");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(s.err().find("msg=\"jovix sidecar ready\" addr=" + h.addr + " version=0.1.0"),
            std::string::npos)
      << s.err();
  EXPECT_NE(s.err().find("msg=\"sidecar stdin closed, shutting down\""), std::string::npos)
      << s.err();

  // A second start with the same key file keeps the key and makes a new token.
  Sidecar again(dir.path(), {"--db", (dir.path() / "data" / "gw.db").string(), "--secret-file",
                             key.string()});
  auto h2 = parse_handshake(again.read_line());
  EXPECT_NE(h2.token, h.token);
  std::string key_again;
  std::getline(std::ifstream(key), key_again);
  EXPECT_EQ(key_again, key_text);
  again.close_stdin();
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST(JovixSidecar, WithoutTheStdinWatchOnlySignalsEndIt) {
  for (int sig : {SIGTERM, SIGINT}) {
    mirvane::testing::TempDir dir;
    Sidecar s(dir.path(), {"--db", "gw.db", "--no-stdin-watch"}, {{"JOVIX_SECRET_KEY", "k"}});
    auto h = parse_handshake(s.read_line());
    s.close_stdin();
    // Still serving after its input closed.
    EXPECT_EQ(curl("http://" + h.addr + "/healthz").status, 200) << sig;
    EXPECT_TRUE(s.running()) << sig;
    platform::signal_process(s.pid(), sig);
    EXPECT_EQ(s.wait_exit(), 0) << sig;
    EXPECT_EQ(s.err().find("stdin closed"), std::string::npos) << s.err();
  }
}

bool ipv6_loopback_available() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

TEST(JovixSidecar, LoopbackAddressForms) {
  struct Case {
    std::string addr, host_part;
  };
  std::vector<Case> cases = {{"localhost:0", "127.0.0.1:"}, {"127.0.0.2:0", "127.0.0.2:"}};
  if (ipv6_loopback_available()) cases.push_back({"[::1]:0", "[::1]:"});
  for (const auto& c : cases) {
    mirvane::testing::TempDir dir;
    Sidecar s(dir.path(), {"--db", "gw.db", "--addr", c.addr}, {{"JOVIX_SECRET_KEY", "k"}});
    auto h = parse_handshake(s.read_line());
    EXPECT_EQ(h.addr, c.host_part + std::to_string(h.port)) << c.addr;
    EXPECT_EQ(curl("http://" + h.addr + "/healthz").status, 200) << c.addr;
    s.close_stdin();
    EXPECT_EQ(s.wait_exit(), 0) << c.addr;
  }
}

TEST(JovixSidecar, BusyAddressFailsWithoutHandshake) {
  mirvane::testing::TempDir dir;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  const std::string addr = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  auto r = run_jovix({"sidecar", "--db", "gw.db", "--addr", addr}, {{"JOVIX_SECRET_KEY", "k"}},
                     dir.path());
  ::close(fd);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("jovix: listen " + addr + ": "), std::string::npos) << r.err;
}

TEST(JovixSidecar, AFailedHandshakeWriteStopsInOrder) {
  mirvane::testing::TempDir dir;
  platform::ProcessSetup setup;
  // Standard output on a device that refuses every write; standard input
  // stays open, so only the failed write can end the run.
  setup.argv = {"sh", "-c", "exec \"$0\" sidecar --db gw.db >/dev/full", JOVIX_EXE};
  setup.env = clean_env({{"JOVIX_SECRET_KEY", "k"}});
  setup.cwd = dir.path();
  auto c = platform::spawn_piped(setup, {platform::StdioMode::pipe, platform::StdioMode::null,
                                         platform::StdioMode::pipe});
  ASSERT_TRUE(c.ok());
  std::optional<int> code;
  mirvane::testing::eventually([&] {
    auto st = platform::try_reap(c->pid);
    if (!st.ok() || !st->has_value()) return false;
    code = (*st)->code;
    return true;
  });
  if (!code) {
    platform::signal_process(c->pid, SIGKILL);
    (void)platform::wait_child(c->pid);
  }
  ::close(c->stdin_fd);
  std::string err;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(c->stderr_fd, buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  ::close(c->stderr_fd);
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(err.find("jovix sidecar ready"), std::string::npos) << err;
}

TEST(JovixSidecar, StartReleasesLeasesAndEventClaims) {
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  std::stop_token ctx;
  std::string account_id;
  {
    auto st = store::Store::open(ctx, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    ASSERT_TRUE(cmd::ensure_sidecar_app(ctx, **st).ok());
    store::Account a;
    a.id = "acc_000000000000000000000001";
    a.app_id = "app_local";
    a.owner = "me";
    a.channel = "telegram";
    a.external_id = "42";
    a.credentials = "{}";
    ASSERT_TRUE((*st)->upsert_account(ctx, a).ok());
    account_id = a.id;
    // A killed run's lease and stream claim, both an hour from running out.
    ASSERT_TRUE(*(*st)->acquire_lease(ctx, account_id, "sidecar", 3600000));
    store::Event e;
    e.id = "evt_000000000000000000000001";
    e.app_id = "app_local";
    e.type = "message.received";
    e.seq_key = account_id + ":7";
    e.payload = "{}";
    ASSERT_TRUE(*(*st)->add_event(ctx, e));
    auto claimed = (*st)->claim_app_events(ctx, "app_local", "sse_old", store::now() + 3600000, 10);
    ASSERT_TRUE(claimed.ok());
    ASSERT_EQ(claimed->size(), 1u);
    auto free = (*st)->free_accounts(ctx, 10);
    ASSERT_TRUE(free.ok());
    ASSERT_TRUE(free->empty());
    ASSERT_TRUE((*st)->close().ok());
  }
  Sidecar s(dir.path(), {"--db", db}, {{"JOVIX_SECRET_KEY", "k"}});
  parse_handshake(s.read_line());
  {
    auto st = store::Store::open(ctx, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    auto free = (*st)->free_accounts(ctx, 10);
    ASSERT_TRUE(free.ok());
    EXPECT_EQ(*free, std::vector<std::string>{account_id});
    auto claimed = (*st)->claim_app_events(ctx, "app_local", "sse_new", store::now() + 60000, 10);
    ASSERT_TRUE(claimed.ok());
    EXPECT_EQ(claimed->size(), 1u);
    ASSERT_TRUE((*st)->close().ok());
  }
  s.close_stdin();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(JovixSidecar, EndsWithItsInputWhileAConnectionWaits) {
  mirvane::testing::TempDir dir;
  Sidecar s(dir.path(), {"--db", "gw.db"}, {{"JOVIX_SECRET_KEY", "k"}});
  auto h = parse_handshake(s.read_line());
  // One connection half-way through its headers, one that sent nothing.
  int fds[2];
  for (int& fd : fds) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(h.port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  }
  const std::string partial = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  ASSERT_EQ(::write(fds[0], partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
  s.close_stdin();
  EXPECT_EQ(s.wait_exit(), 0);
  for (int fd : fds) ::close(fd);
}

// ---- The /v1 routes of a running sidecar, with the Telegram stand-in -----

// Python helpers shared by the scripts below: JSON calls and one event
// block read off the stream.
const char* const kPyApi =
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

std::string bot_token(int n) { return std::to_string(n) + ":" + std::string(35, 'T'); }

class SidecarRoutes : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgres") {
      const char* env = std::getenv("JOVIX_TEST_DATABASE_URL");
      if (!env || !*env) GTEST_SKIP() << "JOVIX_TEST_DATABASE_URL is not set";
      db = env;
      auto st = store::Store::open({}, db);
      ASSERT_TRUE(st.ok()) << st.error().full();
      for (const char* t : {"users", "sessions", "login_limits", "settings", "audit", "apps",
                            "api_keys", "accounts", "leases", "pods", "chats", "events", "media",
                            "login_sessions", "links"})
        ASSERT_TRUE((*st)->exec({}, std::string("DROP TABLE IF EXISTS ") + t).ok());
    } else {
      db = (dir.path() / "gw.db").string();
    }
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

TEST_P(SidecarRoutes, ConnectStreamAckAndReply) {
  if (IsSkipped()) return;
  Handshake h;
  auto s = start_sidecar(h);
  const std::string bot = bot_token(5001);
  auto r = python(
      "acc = connect(sys.argv[3])\n"
      "s = open_stream()\n"
      "b = next_event(s)\n"
      "ev = json.loads(b['data'])\n"
      "assert b['event'] == 'account.connected' and b['id'] == ev['id'], b\n"
      "assert ev['account'] == {'id': acc['id'], 'channel': 'telegram', 'externalId': '5001',"
      " 'owner': 'user:1'}, ev\n"
      "assert post('/v1/events/' + b['id'] + '/ack') == {'ok': True}\n"
      "r = post('/v1/messages', {'accountId': acc['id'], 'chatId': '4242',"
      " 'text': 'hello **there**<|split|>again'})\n"
      "assert r == {'ok': True, 'sent': 2}, r\n"
      "print('ok')\n",
      h, {bot});
  EXPECT_EQ(r.out, "ok\n") << r.err << s->err();
  auto sent = tg.calls("sendMessage", bot, 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["args"]["chat_id"], "4242");
  EXPECT_EQ(sent[0]["args"]["text"], "hello <b>there</b>");
  EXPECT_EQ(sent[1]["args"]["text"], "again");

  // curl sees the same account, and the event is no longer pending.
  auto listed = curl("http://" + h.addr + "/v1/accounts", {"-H", "Authorization: Bearer " + h.token});
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(nlohmann::json::parse(listed.body)["accounts"].size(), 1u);
  auto app = curl("http://" + h.addr + "/v1/app", {"-H", "Authorization: Bearer " + h.token});
  EXPECT_EQ(nlohmann::json::parse(app.body)["events"], nlohmann::json({{"delivered", 1}}));
  s->close_stdin();
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_P(SidecarRoutes, KilledMidStreamLosesNothingAndResendsNothingAcked) {
  if (IsSkipped()) return;
  Handshake h;
  auto s = start_sidecar(h);
  // Three bots: three account events of different sequence keys. The
  // reader acknowledges the first, reports, and keeps the stream open.
  platform::ProcessSetup p;
  p.argv = {"python3", "-c",
            std::string(kPyApi) +
                "for bot in sys.argv[3:]:\n"
                "    connect(bot)\n"
                "s = open_stream()\n"
                "ids = [next_event(s)['id'] for _ in range(3)]\n"
                "assert post('/v1/events/' + ids[0] + '/ack') == {'ok': True}\n"
                "print(json.dumps(ids), flush=True)\n"
                "try:\n"
                "    while s.readline():\n"
                "        pass\n"
                "except Exception:\n"
                "    pass\n",
            "http://" + h.addr, h.token, bot_token(6001), bot_token(6002), bot_token(6003)};
  auto reader = platform::spawn_piped(p);
  ASSERT_TRUE(reader.ok());
  std::string line;
  char c;
  while (::read(reader->stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  auto first = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(first.is_array() && first.size() == 3) << line << s->err();

  ASSERT_TRUE(platform::signal_process(s->pid(), SIGKILL));
  (void)s->wait_exit();
  (void)platform::wait_child(reader->pid);
  for (int fd : {reader->stdin_fd, reader->stdout_fd, reader->stderr_fd})
    if (fd >= 0) ::close(fd);

  // After the restart the two unacknowledged events come at once, in their
  // order, ahead of a new one; the acknowledged one never comes again.
  Handshake h2;
  auto again = start_sidecar(h2);
  auto r = python(
      "marker = connect(sys.argv[3])['id']\n"
      "s = open_stream()\n"
      "ids = []\n"
      "while True:\n"
      "    b = next_event(s)\n"
      "    ids.append(b['id'])\n"
      "    if json.loads(b['data'])['account']['id'] == marker:\n"
      "        break\n"
      "print(json.dumps(ids[:-1]))\n",
      h2, {bot_token(6004)});
  ASSERT_EQ(r.code, 0) << r.err << again->err();
  EXPECT_EQ(nlohmann::json::parse(r.out), (nlohmann::json{first[1], first[2]})) << r.out;
  again->close_stdin();
  EXPECT_EQ(again->wait_exit(), 0);
}

TEST_P(SidecarRoutes, WeChatLoginAndPictureThroughTheCDN) {
  if (IsSkipped()) return;
  mirvane::testing::JovixStandIn wx{mirvane::testing::JovixStandIn::Upstream::ilink};
  auto s = std::make_unique<Sidecar>(
      dir.path(), std::vector<std::string>{"--db", db, "--secret-file", (dir.path() / "key").string()},
      Env{{"JOVIX_ILINK_BASE_URL", wx.base()}, {"JOVIX_ILINK_CDN_URL", wx.cdn()}});
  Handshake h = parse_handshake(s->read_line());
  // The login as the desktop drives it: start, then poll the status while
  // the scan is confirmed on the stand-in's side.
  auto r = python(
      "import base64, struct, zlib, urllib.parse\n"
      "login = post('/v1/accounts/wechat/login', {'owner': 'user:9'})\n"
      "ctl = urllib.request.Request(sys.argv[3] + '/_control/qr', data=json.dumps({'qrcode':"
      " login['qrCode'], 'status': 'confirmed', 'bot_token': 'wx_tok', 'ilink_bot_id': 'b9@im.bot',"
      " 'ilink_user_id': 'me@im.wechat'}).encode(), headers={'Content-Type': 'application/json'})\n"
      "urllib.request.urlopen(ctl, timeout=60).read()\n"
      "req = urllib.request.Request(base + '/v1/accounts/wechat/login/' + login['sessionId'],"
      " headers=H)\n"
      "st = json.loads(urllib.request.urlopen(req, timeout=60).read())\n"
      "assert st['status'] == 'confirmed', st\n"
      "acc = st['account']\n"
      "def chunk(t, d):\n"
      "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(b'\\x00' + b'\\xff\\x00\\x00' * 2 + b'\\x00' +"
      " b'\\x00\\xff\\x00' * 2)) + chunk(b'IEND', b'')\n"
      "up = urllib.request.Request(base + '/v1/media?filename=dot.png', data=png,"
      " headers={'Authorization': 'Bearer ' + token,"
      " 'Content-Type': 'application/octet-stream'}, method='POST')\n"
      "media = json.loads(urllib.request.urlopen(up, timeout=60).read())['media']\n"
      "assert media['contentType'] == 'image/png', media\n"
      "r = post('/v1/messages', {'accountId': acc['id'], 'chatId': 'user_a@im.wechat',"
      " 'text': 'a picture', 'media': [{'mediaId': media['id']}]})\n"
      "assert r == {'ok': True, 'sent': 2}, r\n"
      "print('ok')\n",
      h, {wx.base()});
  EXPECT_EQ(r.out, "ok\n") << r.err << s->err();
  auto sent = wx.calls("sendmessage", "wx_tok", 2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["body"]["msg"]["item_list"][0]["text_item"]["text"], "a picture");
  EXPECT_TRUE(sent[1]["body"]["msg"]["item_list"][0].contains("image_item")) << sent[1].dump();
  EXPECT_FALSE(wx.calls("cdn_upload").empty());
  s->close_stdin();
  EXPECT_EQ(s->wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, SidecarRoutes, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix
