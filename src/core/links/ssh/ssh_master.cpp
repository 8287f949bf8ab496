#include "core/links/ssh/ssh_master.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/model/ssh_records/servers.h"
#include "platform/private_temp_dir.h"
#include "zorbel/agents/probe_run.h"
#include "zorbel/backend_event.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace mirvane::core {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// From the start until the socket answers: the connect limit (10 s) and the
// sign-in.
constexpr auto kReadyLimit = std::chrono::seconds(40);
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kCheckLimit = std::chrono::seconds(10);
// After a failed set-up, runs sign in on their own for a minute, doubled
// after each further failure up to half an hour.
constexpr auto kRetryAfterFailure = std::chrono::minutes(1);
constexpr auto kRetryLimit = std::chrono::minutes(30);
// sun_path holds 108 bytes with the final NUL; ssh binds "<path>.<16
// random characters>" first and then links it to the path.
constexpr size_t kSocketPathRoom = 108 - 1 - 17;
constexpr size_t kShortId = 12;

using Slot = asio::experimental::channel<void(boost::system::error_code)>;

struct Master {
  // The command the master was started with: a run for other settings
  // needs another master.
  std::string key;
  std::shared_ptr<zorbel::AgentChild> child;
  fs::path socket;
  zorbel::StderrLinesPtr lines;
};

struct Entry {
  explicit Entry(const asio::any_io_executor& ex)
      : strand(asio::make_strand(ex)), slot(std::make_shared<Slot>(strand, 1)) {}
  // A channel is not thread-safe: every operation on the slot runs here.
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<Slot> slot;
  // Below guarded by Tables::mu.
  std::optional<Master> master;
  // The settings whose master could not be set up, and when.
  std::string failed_key;
  Clock::time_point retry_at;
  int failures = 0;
  bool failure_logged = false;
  // Stopped while a set-up ran: what it starts is ended at once.
  bool stopped = false;
};

struct Tables {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries;
  std::optional<fs::path> dir;
};

Tables& tables() {
  static Tables* t = new Tables;
  return *t;
}

// Releases the set-up lock on every way out.
struct Held {
  asio::strand<asio::any_io_executor> strand;
  std::shared_ptr<Slot> slot;
  bool acquired = false;
  ~Held() {
    if (acquired) asio::post(strand, [slot = slot] { slot->try_receive([](boost::system::error_code) {}); });
  }
};

// Takes the set-up lock of `slot`, waiting for the holder to release it.
asio::awaitable<void> acquire(std::shared_ptr<Slot> slot) {
  co_await slot->async_send(boost::system::error_code{}, asio::use_awaitable);
}

std::shared_ptr<Entry> entry_for(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto& e = t.entries[id];
  if (!e) e = std::make_shared<Entry>(base::agent_runtime().executor());
  return e;
}

// The background command of the server's runs, as the process runner
// takes it.
zorbel::AgentCommand background_command(const SshServer& server) {
  platform::ProcessSetup setup = ssh_base_command(server);
  zorbel::AgentCommand cmd;
  cmd.program = setup.argv.front();
  cmd.args.assign(setup.argv.begin() + 1, setup.argv.end());
  cmd.env = std::move(setup.env);
  return cmd;
}

// The command line of the server's runs, which a master must match.
std::string master_key(const SshServer& server) {
  const zorbel::AgentCommand cmd = background_command(server);
  std::string key = cmd.program.string() + '\0';
  for (const auto& a : cmd.args) key += a + '\0';
  key += '\1' + ssh_destination(server) + '\1';
  for (const auto& [name, value] : cmd.env) key += name + '=' + value.value_or("") + '\0';
  return key;
}

// ssh expands %-tokens in a control path (and ${NAME}, which a folder
// holding '$' is not used for).
std::string control_path_text(const fs::path& socket) {
  std::string out;
  for (char c : socket.string()) {
    if (c == '%') out += "%%";
    else out.push_back(c);
  }
  return out;
}

std::string socket_name(std::string_view id) {
  std::string name;
  for (char c : id.substr(0, kShortId)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name.push_back(ok ? c : '_');
  }
  return name.empty() ? std::string("server") : name;
}

// A socket path of server `id`, unused by the other masters; made under
// the lock.
base::Result<fs::path> socket_path_locked(Tables& t, const std::string& id) {
  if (!t.dir) {
    fs::path parent = platform::runtime_base_dir();
    // The folder name adds 19 characters, the socket name at most 18.
    if (parent.string().size() + 19 + 18 > kSocketPathRoom || parent.string().find('$') != std::string::npos)
      parent = "/tmp";
    MIRVANE_TRY(dir, platform::make_private_temp_dir(parent, "mirvane-ssh-"));
    t.dir = std::move(dir);
  }
  const std::string base = socket_name(id);
  for (int n = 0;; ++n) {
    fs::path candidate = *t.dir / (n ? fmt::format("{}-{}.sock", base, n) : base + ".sock");
    bool taken = false;
    for (const auto& [other, e] : t.entries)
      taken = taken || (other != id && e->master && e->master->socket == candidate);
    if (taken) continue;
    if (candidate.string().size() > kSocketPathRoom)
      return base::make_error("the control socket path {} is too long", candidate.string());
    return candidate;
  }
}

void end_master(Master& m) {
  if (m.child) m.child->kill_tree();
  std::error_code ec;
  fs::remove(m.socket, ec);
}

asio::awaitable<bool> socket_answers(const SshServer& server, const fs::path& socket) {
  zorbel::AgentCommand cmd = background_command(server);
  cmd.args.emplace_back("-S");
  cmd.args.push_back(control_path_text(socket));
  cmd.args.emplace_back("-O");
  cmd.args.emplace_back("check");
  cmd.args.push_back(ssh_destination(server));
  auto out = co_await zorbel::agent_run_capture(kCheckLimit, cmd.program, cmd.args, cmd.env);
  co_return out.has_value();
}

// A master that answers, or why there is none.
struct Setup {
  std::optional<Master> master;
  std::string error;
};

asio::awaitable<Setup> start_master(const SshServer& server, std::string key, fs::path socket) {
  auto ex = co_await asio::this_coro::executor;
  // What a killed master left: ssh will not take over an existing path.
  std::error_code ec;
  fs::remove(socket, ec);
  zorbel::AgentCommand cmd = background_command(server);
  // -S, not "-o ControlPath=": ssh splits an -o value at white space.
  for (std::string a : {std::string("-M"), std::string("-N"), std::string("-S"), control_path_text(socket),
                        std::string("-o"), std::string("ControlPersist=no")})
    cmd.args.push_back(std::move(a));
  cmd.args.push_back(ssh_destination(server));
  auto spawned = zorbel::AgentChild::spawn(
      cmd, base::agent_runtime().executor(),
      platform::StdioSetup{platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::pipe});
  if (!spawned.ok()) co_return Setup{std::nullopt, spawned.error().full()};
  Master m{std::move(key), *spawned, std::move(socket), std::make_shared<zorbel::StderrLines>()};
  auto done = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(base::agent_runtime().executor(),
                 zorbel::stderr_collect_task(std::move(*m.child->take_stderr()), m.lines),
                 [done](std::exception_ptr) { *done = true; });
  const auto deadline = Clock::now() + kReadyLimit;
  asio::steady_timer timer(ex);
  for (;;) {
    if (m.child->has_exited()) {
      // Its last words, once its standard error has ended.
      const auto until = Clock::now() + std::chrono::seconds(2);
      while (!*done && Clock::now() < until) {
        timer.expires_after(kPoll);
        co_await timer.async_wait(asio::use_awaitable);
      }
      std::string said = m.lines->joined();
      end_master(m);
      co_return Setup{std::nullopt, said.empty() ? std::string("the master connection ended") : said};
    }
    std::error_code exists_ec;
    if (fs::exists(m.socket, exists_ec) && co_await socket_answers(server, m.socket))
      co_return Setup{std::move(m), {}};
    if (Clock::now() >= deadline) {
      std::string said = m.lines->joined();
      end_master(m);
      co_return Setup{std::nullopt, "the control socket did not answer in time" + (said.empty() ? "" : ": " + said)};
    }
    timer.expires_after(kPoll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// The live master's socket for `key`; a master that ended or runs for
// other settings is taken out into `ended`.
std::optional<fs::path> live_socket_locked(Entry& e, const std::string& key, std::optional<Master>& ended) {
  if (!e.master) return std::nullopt;
  if (e.master->key == key && !e.master->child->has_exited()) return e.master->socket;
  ended = std::move(e.master);
  e.master.reset();
  return std::nullopt;
}

// The socket of a master that answers for `server`, set up when needed;
// none when no master can be had now.
asio::awaitable<std::optional<fs::path>> master_socket(const SshServer& server) {
  // Only a configured server, with its stored settings, gets a master: a
  // connection test of settings not saved yet, or a run for a server just
  // removed, signs in on its own and leaves nothing running.
  auto stored = ssh_server_for_device(ssh_device_id(server.id));
  if (server.id.empty() || !stored || !ssh_server_same_target(*stored, server)) co_return std::nullopt;
  const std::string key = master_key(server);
  std::shared_ptr<Entry> entry = entry_for(server.id);
  Held held{entry->strand, entry->slot};
  co_await asio::co_spawn(entry->strand, acquire(entry->slot), asio::use_awaitable);
  held.acquired = true;

  Tables& t = tables();
  std::optional<Master> ended;
  base::Result<fs::path> socket = base::Error("stopped");
  bool start = false;
  {
    std::lock_guard lock(t.mu);
    if (entry->stopped) co_return std::nullopt;
    if (auto live = live_socket_locked(*entry, key, ended)) co_return live;
    start = entry->failed_key != key || Clock::now() >= entry->retry_at;
    if (start) socket = socket_path_locked(t, server.id);
  }
  if (ended) end_master(*ended);
  if (!start) co_return std::nullopt;
  // Started from the runtime's threads, which live as long as this
  // process: the master is tied to the thread that starts it.
  Setup started;
  if (socket.ok())
    started = co_await asio::co_spawn(base::agent_runtime().executor(), start_master(server, key, *socket),
                                      asio::use_awaitable);
  else
    started.error = socket.error().full();
  std::optional<Master> late;
  std::optional<fs::path> out;
  bool log = false;
  {
    std::lock_guard lock(t.mu);
    if (!started.master) {
      if (entry->failed_key != key) entry->failures = 0;
      entry->failed_key = key;
      const auto wait = kRetryAfterFailure * (1 << std::min(entry->failures, 5));
      entry->retry_at = Clock::now() + std::min<Clock::duration>(wait, kRetryLimit);
      ++entry->failures;
      log = !std::exchange(entry->failure_logged, true);
    } else if (entry->stopped) {
      late = std::move(started.master);
    } else {
      entry->failed_key.clear();
      entry->failures = 0;
      entry->failure_logged = false;
      out = started.master->socket;
      entry->master = std::move(started.master);
    }
  }
  if (late) end_master(*late);
  if (log)
    base::diag(fmt::format("cannot share one SSH connection to {}, each run signs in on its own: {}",
                           server.name, started.error));
  co_return out;
}

std::optional<Master> take_master(const std::string& id, bool forget) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(id);
  if (it == t.entries.end()) return std::nullopt;
  std::shared_ptr<Entry> e = it->second;
  std::optional<Master> m = std::move(e->master);
  e->master.reset();
  if (forget) {
    e->stopped = true;
    t.entries.erase(it);
  }
  return m;
}

// How many lines the master of `id` has written so far.
size_t master_lines_mark(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(id);
  if (it == t.entries.end() || !it->second->master) return 0;
  return it->second->master->lines->pushed();
}

}  // namespace

asio::awaitable<SshClientCommand> ssh_client_command(const SshServer& server) {
  SshClientCommand c{background_command(server), false, 0};
  if (auto socket = co_await master_socket(server)) {
    // A client of the master only: never a master of its own.
    for (std::string a : {std::string("-S"), control_path_text(*socket), std::string("-o"),
                          std::string("ControlMaster=no")})
      c.command.args.push_back(std::move(a));
    c.shared = true;
    c.master_mark = master_lines_mark(server.id);
  }
  co_return c;
}

std::string ssh_master_messages(const std::string& id, size_t since) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(id);
  if (it == t.entries.end() || !it->second->master) return {};
  return it->second->master->lines->joined_since(since);
}

std::optional<pid_t> ssh_master_pid(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(id);
  if (it == t.entries.end() || !it->second->master) return std::nullopt;
  return it->second->master->child->pid();
}

std::optional<fs::path> ssh_master_socket(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.mu);
  auto it = t.entries.find(id);
  if (it == t.entries.end() || !it->second->master) return std::nullopt;
  return it->second->master->socket;
}

void ssh_master_stop(const std::string& id) {
  if (auto m = take_master(id, true)) end_master(*m);
}

void ssh_masters_stop_all() {
  Tables& t = tables();
  std::vector<Master> masters;
  std::optional<fs::path> dir;
  {
    std::lock_guard lock(t.mu);
    for (auto& [id, e] : t.entries) {
      e->stopped = true;
      if (e->master) masters.push_back(std::move(*e->master));
      e->master.reset();
    }
    t.entries.clear();
    dir = std::exchange(t.dir, std::nullopt);
  }
  for (auto& m : masters) end_master(m);
  if (dir) {
    std::error_code ec;
    fs::remove_all(*dir, ec);
  }
}

}  // namespace mirvane::core
