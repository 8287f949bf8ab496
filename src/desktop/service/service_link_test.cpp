// Attaching to real `mirvane serve` processes of this build and of older,
// newer and other builds (the test build's identity override).
#include "desktop/service/service_link.h"

#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/process_flags.h"
#include "core/links/service/login_task.h"
#include "core/links/service_ctl/service_command.h"
#include "core/links/skills/skill_links.h"
#include "core/model/paths.h"
#include "platform/process.h"
#include "desktop/service/serve_spawn.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

uint64_t hello_pid() {
  auto h = core::local_service_call("hello", codec::Value());
  EXPECT_TRUE(h.ok()) << (h.ok() ? "" : h.error().full());
  if (!h.ok()) return 0;
  return h.value().find("pid")->as_u64();
}

// Stops the service this test started itself.
struct StopService {
  ~StopService() { (void)core::service_stop_running(); }
};

TEST(ServiceLink, ColdHomeStartsServeWithItsLog) {
  testing::TempHome home;
  StopService stop;
  // Before any attach a desktop process calls nothing.
  core::mark_desktop_process();
  auto early = core::local_service_call("hello", codec::Value());
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().full(), core::kWaitingForService);
  auto s = start_or_attach_service(true, MIRVANE_EXE);
  ASSERT_TRUE(s.ok()) << s.error().full();
  EXPECT_EQ(desktop_link_get(), std::nullopt);
  EXPECT_NE(hello_pid(), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(serve_log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ServiceLink, RunningServicesJudgedByIdentity) {
  struct Case {
    const char* name;
    testing::ChildEnv env;
    // true: the running service is kept; false: replaced by this build.
    bool kept;
    std::string error;
    // The service runs a copy of the program that is removed once it has
    // started, as a rebuild or a reinstall in place leaves it.
    bool program_replaced = false;
  } cases[] = {
      {"same build", {}, true, ""},
      {"newer, same protocol", {{"MIRVANE_TEST_VERSION", "0.9.0"}}, true, ""},
      {"older and idle", {{"MIRVANE_TEST_VERSION", "0.1.40"}}, false, ""},
      {"older protocol", {{"MIRVANE_TEST_VERSION", "0.1.40"}, {"MIRVANE_TEST_PROTOCOL", "0"}},
       false, ""},
      {"other build", {{"MIRVANE_TEST_BUILD", std::string(64, 'f')}}, true,
       "A different build of Mirvane 0.1.44 is running at "},
      {"other build, rebuilt in place", {{"MIRVANE_TEST_BUILD", std::string(64, 'f')}}, false, "", true},
      {"newer protocol", {{"MIRVANE_TEST_VERSION", "0.9.0"}, {"MIRVANE_TEST_PROTOCOL", "2"}}, true,
       "A newer Mirvane background service is running (0.9.0, "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const std::filesystem::path program = home.root() / "mirvane";
    if (c.program_replaced) {
      // A link where the file system allows one: the program is large.
      std::error_code ec;
      std::filesystem::create_hard_link(MIRVANE_EXE, program, ec);
      if (ec) {
        ASSERT_TRUE(std::filesystem::copy_file(MIRVANE_EXE, program, ec)) << ec.message();
      }
    }
    testing::ServeChild serve(home, c.env, c.program_replaced ? program.string() : std::string(MIRVANE_EXE));
    ASSERT_TRUE(serve.wait_ready()) << serve.err();
    if (c.program_replaced) std::filesystem::remove(program);
    StopService stop;
    auto s = start_or_attach_service(true, MIRVANE_EXE);
    if (!c.error.empty()) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().full().rfind(c.error, 0), 0u) << s.error().full();
      EXPECT_FALSE(serve.exited());
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.error().full();
    EXPECT_EQ(desktop_link_get(), std::nullopt);
    const uint64_t pid = hello_pid();
    if (c.kept) {
      EXPECT_EQ(pid, static_cast<uint64_t>(serve.pid()));
    } else {
      EXPECT_NE(pid, static_cast<uint64_t>(serve.pid()));
      EXPECT_TRUE(testing::poll_until([&] { return serve.exited(); }));
    }
  }
}

// A desktop on the user's own home (no MIRVANE_HOME) installs the login
// service; one that never comes up still leaves the agents' skill and the
// command on PATH behind, and the run ends with the direct start's exit.
TEST(ServiceLink, LoginServiceInstallPutsSkillAndCommandInPlace) {
  testing::TempHome home;
  const auto old_home = platform::get_env("MIRVANE_HOME");
  const auto old_runtime = platform::get_env("XDG_RUNTIME_DIR");
  platform::unset_env("MIRVANE_HOME");
  platform::unset_env("XDG_RUNTIME_DIR");  // no user manager: an autostart entry
  platform::set_env("XDG_CONFIG_HOME", (home.root() / "config").string());
  struct Restore {
    std::optional<std::string> home, runtime;
    ~Restore() {
      if (home) platform::set_env("MIRVANE_HOME", *home);
      if (runtime) platform::set_env("XDG_RUNTIME_DIR", *runtime);
      platform::unset_env("XDG_CONFIG_HOME");
    }
  } restore{old_home, old_runtime};
  const std::filesystem::path failing = home.root() / "mirvane";
  ASSERT_TRUE(base::write_file_atomic(failing, "#!/bin/sh\nexit 3\n").ok());
  ::chmod(failing.c_str(), 0755);
  ASSERT_EQ(core::app_home_dir(), home.user() / ".mirvane");

  auto s = start_or_attach_service(true, failing);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full().rfind("Mirvane service exited with 3", 0), 0u) << s.error().full();
  EXPECT_EQ(core::login_task_status(core::app_home_dir()), core::LoginTaskState::Installed);
  std::error_code ec;
  const auto link = home.user() / ".local" / "bin" / "mirvane";
  ASSERT_TRUE(std::filesystem::is_symlink(link, ec)) << link;
  EXPECT_EQ(std::filesystem::read_symlink(link, ec), platform::current_executable().value());
  EXPECT_TRUE(std::filesystem::exists(core::builtin_skill_dir() / "SKILL.md", ec));
}

}  // namespace
}  // namespace mirvane::desktop
