/*
 * Drives the two decisions of service_compat with hand-written JSON and compares the verdicts and
 * the full error texts. Each table row is one reply, judged against a fixed identity or a fixed
 * pair of threads. No service runs, and the rows share no state, so their order is free.
 */
#include "desktop/service/service_compat.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The identity that the hellos are judged against: protocol 1 and a build of 64 letters a, so the
// "bb" in the rows is another build.
const core::BuildIdentity kSelf{"0.1.44", 1, std::string(64, 'a')};

// Parses snapshots as well as hellos. The result is taken without a check, so the text must be
// valid JSON.
codec::Value hello(std::string_view json) { return codec::parse_value(json).value(); }

TEST(ServiceCompat, JudgesVersionProtocolAndBuild) {
  // Starts with a comma because it is joined on after the last member; rows that use it leave
  // their closing brace off and add it afterwards.
  const std::string same_build = R"(,"build":")" + std::string(64, 'a') + R"(")";
  const std::string newer =
      "A newer Mirvane background service is running (0.2.0, /opt/m). Open its matching desktop "
      "or update this app.";
  // The rows that expect this text give no executable, so the fallback phrase stands where the
  // path would be.
  const std::string other =
      "A different build of Mirvane 0.1.44 is running at the running Mirvane service. After its "
      "tasks finish, stop it with `mirvane service stop` and reopen this app.";
  // A row holds either a verdict or an error text; an empty compat means the check must fail. The
  // "(deleted)" rows use a raw string with the delimiter x, because their text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string.
  struct Case {
    std::string reply;
    std::optional<Compat> compat;
    std::string error;
  } cases[] = {
      {R"({"version":"0.1.44","protocol":1)" + same_build + "}", Compat::compatible, ""},
      {R"({"version":"0.2.0","protocol":1,"executable":"/opt/m"})", Compat::compatible, ""},
      {R"({"version":"0.2.0","protocol":2,"executable":"/opt/m"})", std::nullopt, newer},
      {R"({"version":"0.1.44","protocol":1,"build":"bb"})", std::nullopt, other},
      {R"({"version":"0.1.44","protocol":0)" + same_build + "}", std::nullopt, other},
      {R"({"version":"0.1.44","protocol":1})", std::nullopt, other},
      // Rebuilt or reinstalled in place while it ran: replaced as an older one.
      {R"x({"version":"0.1.44","protocol":1,"build":"bb","executable":"/opt/m (deleted)"})x",
       Compat::older_same_protocol, ""},
      {R"x({"version":"0.1.44","protocol":0,"build":"bb","executable":"/opt/m (deleted)"})x",
       Compat::older_protocol, ""},
      {R"({"version":"0.1.40","protocol":1})", Compat::older_same_protocol, ""},
      {R"({"version":"0.1.40","protocol":0})", Compat::older_protocol, ""},
      {R"({"protocol":1})", std::nullopt, "missing service version"},
      {R"({"version":"0.1.40","protocol":"1"})", std::nullopt, "missing service protocol"},
      {R"({"version":"0.1.40","protocol":-1})", std::nullopt, "missing service protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto r = service_compat_check(hello(c.reply), kSelf);
    if (c.compat) {
      // Stops before value() is called on a failed result; the trace above names the reply at
      // fault.
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_EQ(r.value(), *c.compat);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), c.error);
    }
  }
  // An older version whose protocol is newer is a newer service.
  auto r = service_compat_check(hello(R"({"version":"0.1.40","protocol":2})"), kSelf);
  ASSERT_FALSE(r.ok());
  // With position 0, rfind works as a test for the beginning of the text, so the rest of the
  // message is left open.
  EXPECT_EQ(r.error().full().rfind("A newer Mirvane background service is running (0.1.40, ", 0), 0u);
  // A version that does not parse must fail; its wording is not pinned here.
  EXPECT_FALSE(service_compat_check(hello(R"({"version":"x.y","protocol":1})"), kSelf).ok());
}

// Both threads are in each row, so a row differs only in the work it adds. The same "running" list
// is busy with id 1, idle with id 2, and idle with id 9, which no thread has.
TEST(ServiceCompat, LocalWorkOfThisDeviceOnly) {
  // Thread 1 is local, thread 2 runs on another machine.
  const std::string threads = R"("threads":[{"id":1,"machine":""},{"id":2,"machine":"ssh:x"}])";
  // The text begins with a comma and goes in after the threads, giving for example
  // {"threads":[...],"running":[1]}. An empty text leaves the threads alone.
  struct Case {
    std::string registers;
    LocalIdle expected;
  } cases[] = {
      {"", LocalIdle::idle},
      {R"(,"running":[1])", LocalIdle::busy},
      {R"(,"running":[2])", LocalIdle::idle},
      {R"(,"running":[9])", LocalIdle::idle},
      {R"(,"member_turns":{"1":["a",3]})", LocalIdle::busy},
      {R"(,"group_queued":[1])", LocalIdle::busy},
      {R"(,"cloud_running":[1])", LocalIdle::busy},
      {R"(,"pending":{"1":[]})", LocalIdle::idle},
      {R"(,"pending":{"1":[{"text":"x"}]})", LocalIdle::busy},
      {R"(,"active_peer_exchanges":{"2":[{}]})", LocalIdle::idle},
      {R"(,"background":{"1":[{"status":"done"}]})", LocalIdle::idle},
      {R"(,"background":{"1":[{"status":"running"}]})", LocalIdle::busy},
      {R"(,"tasks":[{"device":"","last_status":"running"}])", LocalIdle::busy},
      {R"(,"tasks":[{"device":"other","last_status":"running"}])", LocalIdle::idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registers);
    EXPECT_EQ(snapshot_local_idle(hello("{" + threads + c.registers + "}")), c.expected);
  }
  // Neither reply may pass for idle: the first is no object, and the second has a thread without
  // an id, so its work could not be matched.
  EXPECT_EQ(snapshot_local_idle(hello("null")), LocalIdle::undecided);
  EXPECT_EQ(snapshot_local_idle(hello(R"({"threads":[{"title":"no id"}]})")), LocalIdle::undecided);
}

}  // namespace
}  // namespace mirvane::desktop
