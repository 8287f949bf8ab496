// An older `mirvane serve` (the test build's version override) busy with a
// real Claude Code turn against the scripted model server: attaching defers
// the upgrade instead of stopping it, the turn runs to its end, and then
// the service hands off to this build's executable by itself.
#include "agent_serve.h"
#include "core/links/service/build_identity.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/service/service_link.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

constexpr const char* kOlder = "0.1.40";

std::string json_text(const std::string& text) {
  std::string out;
  codec::append_json_string(out, text);
  return out;
}

// The pid and version that the service cli.json names gives in `hello`;
// none while no service answers.
struct Hello {
  uint64_t pid = 0;
  std::string version;
};
std::optional<Hello> hello() {
  auto h = core::service_hello_call();
  if (!h.ok()) return std::nullopt;
  const codec::Value* pid = h->reply.find("pid");
  const codec::Value* version = h->reply.find("version");
  if (!pid || !pid->is_u64() || !version || !version->is_string()) return std::nullopt;
  return Hello{pid->as_u64(), version->as_string()};
}

class ServiceDeferral : public testing::AgentServeTest {
 protected:
  fs::path gate() const { return root.path() / "gate"; }

  // The service of an older version, with Claude Code ready; its one
  // scripted turn waits for the test's gate.
  void SetUp() override {
    const std::string wait_gate = "until [ -e '" + gate().string() + "' ]; do sleep 0.2; done; echo gate-open";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "check the build", "steps": [
        {"text": "Starting the check."}, {"shell": )js" + json_text(wait_gate) +
                               R"js(}, {"text": "The check passed."}]}]})js";
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", script));
    app = std::make_unique<testing::TempHome>();
    testing::ChildEnv env = serve_env();
    env["MIRVANE_TEST_VERSION"] = kOlder;
    serve = std::make_unique<testing::ServeChild>(*app, env);
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
    ASSERT_TRUE(testing::poll_until([&] { return agent_status("claude") == "ready"; }))
        << mirvane({"agents", "list", "--json"}).out << serve->err();
  }
  void TearDown() override {
    // The service the hand-off started is no child of this test.
    (void)core::service_stop_running();
    AgentServeTest::TearDown();
  }
};

TEST_F(ServiceDeferral, ABusyOlderServiceIsDeferredToAndHandsOffAfterItsTurn) {
  ChildRun run = mirvane({"run", "--agent", "claude", "check", "the", "build"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(std::regex_match(run.out, std::regex("[0-9]+\n"))) << run.out;
  const std::string id = run.out.substr(0, run.out.size() - 1);
  ASSERT_TRUE(testing::poll_until([&] {
    return mirvane({"show", id}).out.find("Starting the check.") != std::string::npos;
  }, std::chrono::seconds(180))) << mirvane({"show", id}).out << serve->err();

  // Busy: kept, and asked to hand off to this build later.
  auto attached = start_or_attach_service(true, MIRVANE_EXE);
  ASSERT_TRUE(attached.ok()) << attached.error().full();
  const auto pid = static_cast<uint32_t>(serve->pid());
  const DeferredUpgrade expected{kOlder, core::build_identity().version, pid, true, false};
  EXPECT_EQ(desktop_link_get(), expected);
  auto running = hello();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->pid, pid);
  EXPECT_EQ(running->version, kOlder);
  // Retrying while it is busy changes nothing.
  EXPECT_TRUE(deferred_upgrade_retry().ok());
  EXPECT_EQ(desktop_link_get(), expected);
  EXPECT_FALSE(serve->exited());

  // The turn ends; once idle the service hands off by itself.
  ASSERT_TRUE(base::write_file_atomic(gate(), "").ok());
  ASSERT_TRUE(testing::poll_until([&] { return serve->exited(); }, std::chrono::seconds(180)))
      << mirvane({"show", id}).out << serve->err();
  // Its successor is the executable the desktop named (run with the same
  // environment, so it gives the same version override).
  std::optional<Hello> next;
  ASSERT_TRUE(testing::poll_until([&] {
    next = hello();
    return next && next->pid != pid;
  })) << serve->err();
  const ChildRun show = mirvane({"show", id});
  const std::string& shown = show.out;
  EXPECT_NE(shown.find("The check passed."), std::string::npos) << shown << show.err;
  EXPECT_TRUE(shown.ends_with("\nidle\n")) << shown;
  auto exe = base::read_file("/proc/" + std::to_string(next->pid) + "/cmdline");
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe->substr(0, exe->find('\0')), MIRVANE_EXE);
}

}  // namespace
}  // namespace mirvane::desktop
