// Ending a service that did not stop cleanly, with real child processes of
// this test standing for the service that wrote the records.
#include "core/links/control_socket/stale_service.h"

#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/paths.h"
#include "core/links/service/core_json.h"
#include "core/links/service/engine_pid.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// A `sleep` child, reaped at the end. `ended_by` says which signal ended
// it: SIGKILL from the code under test, or the SIGTERM the test sends.
struct Child {
  pid_t pid = -1;
  Child() {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sleep", "300"};
    auto c = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(c.ok());
    if (c.ok()) pid = c->pid;
  }
  ~Child() {
    if (pid > 0) ended_by();
  }
  std::optional<int> ended_by() {
    ::kill(pid, SIGTERM);
    auto st = platform::wait_child(pid);
    pid = -1;
    return st.ok() ? st.value().signal : std::nullopt;
  }
  ServiceIdentity identity() const {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return {exe.string(), platform::process_start_identity(pid).value_or("")};
  }
};

// An endpoint where nothing listens: the service no longer answers.
ControlSocket silent_endpoint() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return {ntohs(addr.sin_port), "gone"};
}

TEST(StaleService, OnlyTheProcessThatWroteTheRecordsIsEnded) {
  enum class Record { service, other_program, reused_id, engine_pid_only };
  struct Case {
    const char* name;
    Record record;
    bool caller_gives_pid;
    bool ended;
  } cases[] = {
      // core.json names the child with its executable and start: it is the
      // service that did not stop, and it is ended.
      {"service that does not stop", Record::service, true, true},
      {"same, id from engine.pid", Record::service, false, true},
      // The id now names a program other than the one core.json recorded.
      {"foreign program", Record::other_program, true, false},
      // The same program, but another process than the one that wrote the
      // record: the id was reused.
      {"reused id", Record::reused_id, true, false},
      // Only a stale engine.pid names the id: it says nothing of who runs.
      {"engine.pid alone", Record::engine_pid_only, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    ASSERT_TRUE(ensure_app_home().ok());
    Child child;
    ASSERT_GT(child.pid, 0);
    const auto pid = static_cast<uint32_t>(child.pid);
    ServiceIdentity id = child.identity();
    ASSERT_FALSE(id.exe.empty());
    ASSERT_FALSE(id.start.empty());
    if (c.record == Record::other_program) id.exe = platform::current_executable().value().string();
    if (c.record == Record::reused_id) id.start += "0";
    if (c.record != Record::engine_pid_only) {
      ASSERT_TRUE(
          base::write_file_atomic(core_json_path(), core_json_text(pid, 1, "t", id, 2, "a")).ok());
    }
    ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "engine.pid", engine_pid_json(pid)).ok());
    const ControlSocket endpoint = silent_endpoint();
    ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "cli.json", encode_socket(endpoint)).ok());

    EXPECT_EQ(stale_service_is_ours(pid), c.ended);
    auto st = service_shutdown_and_wait(endpoint, c.caller_gives_pid ? std::optional(pid)
                                                                     : std::nullopt);
    if (c.ended) {
      EXPECT_TRUE(st.ok()) << st.error().full();
      EXPECT_EQ(child.ended_by(), SIGKILL);
      EXPECT_FALSE(fs::exists(core_json_path()));
      EXPECT_FALSE(fs::exists(app_home_dir() / "engine.pid"));
      EXPECT_FALSE(fs::exists(app_home_dir() / "cli.json"));
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().full(), kServiceNotRunning);
      EXPECT_EQ(child.ended_by(), SIGTERM);
      EXPECT_TRUE(fs::exists(app_home_dir() / "engine.pid"));
    }
  }
}

TEST(StaleService, ClearingAfterTheServiceEndedKeepsANewerServicesFiles) {
  testing::TempHome home;
  ASSERT_TRUE(ensure_app_home().ok());
  Child child;
  ASSERT_GT(child.pid, 0);
  const auto pid = static_cast<uint32_t>(child.pid);
  const ServiceIdentity id = child.identity();
  ASSERT_EQ(child.ended_by(), SIGTERM);
  // The records still name the ended process; cli.json already belongs to
  // a newer listener.
  ASSERT_TRUE(
      base::write_file_atomic(core_json_path(), core_json_text(pid, 1, "t", id, 2, "a")).ok());
  ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "engine.pid", engine_pid_json(pid)).ok());
  const ControlSocket newer{4242, "newer"};
  ASSERT_TRUE(base::write_file_atomic(app_home_dir() / "cli.json", encode_socket(newer)).ok());
  EXPECT_FALSE(stale_service_is_ours(pid));
  clear_service_files(pid, ControlSocket{4243, "old"});
  EXPECT_FALSE(fs::exists(core_json_path()));
  EXPECT_FALSE(fs::exists(app_home_dir() / "engine.pid"));
  EXPECT_TRUE(fs::exists(app_home_dir() / "cli.json"));
}

}  // namespace
}  // namespace mirvane::core
