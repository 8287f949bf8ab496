/*
 * Runs the thread operations against a stub service and compares the calls they make with exact
 * JSON. Each test scripts the stub's replies by method name, calls an operation, then reads back
 * the recorded requests. Rejected input is checked two ways: by its error text and by the absence
 * of a recorded request. The last test also runs an operation before a stub exists, so the order
 * of its steps matters.
 */
#include "device_cli/thread_ops.h"

#include "core/model/threads/thread.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(ThreadOps, StartSendsTheNewThreadItsTurnAndTheMessage) {
  testing::TempHome home;
  testing::ControlStub stub;
  stub.reply("threads.prompt", "{\"ok\":true}");
  StartOptions options;
  options.project = "/w/p";
  options.workspace = "ws_1";
  options.model = "m";
  auto started = thread_ops_start(std::nullopt, "first line\r\nsecond", options);
  ASSERT_TRUE(started.ok()) << started.error().full();
  // Below 2^53 every whole number fits a double exactly, so a JSON reader that keeps numbers as
  // doubles still sees the same id.
  EXPECT_LT(started->id, std::uint64_t{1} << 53);
  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(started->turn_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")))
      << started->turn_id;
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].device);
  const codec::Value& p = reqs[0].params;
  // The size and the three keys by position fix both the order of the parameters and that nothing
  // else is sent.
  ASSERT_EQ(p.as_object().size(), 3u);
  EXPECT_EQ(p.as_object()[0].key, "thread");
  EXPECT_EQ(p.as_object()[1].key, "turn_id");
  EXPECT_EQ(p.as_object()[2].key, "message");
  EXPECT_EQ(p.find("turn_id")->as_string(), started->turn_id);
  // The message keeps its CR LF, while the title checked below is only the text before it.
  EXPECT_EQ(*codec::to_json(*p.find("message")), R"({"text":"first line\r\nsecond"})");
  // The record as the thread codec writes it: defaults, absent values null or
  // left out, then the options.
  auto thread = Thread::from_json_value(*p.find("thread"));
  ASSERT_TRUE(thread.ok()) << thread.error().full();
  EXPECT_EQ(thread->id, started->id);
  // Its creation key names it when the same start is sent again.
  ASSERT_TRUE(thread->creation_key);
  // 36 characters is the length of a UUID in text: 32 hex digits and 4 hyphens.
  EXPECT_EQ(thread->creation_key->size(), 36u);
  EXPECT_EQ(thread->title, "first line");
  EXPECT_EQ(thread->agent, "claude");
  EXPECT_EQ(thread->access, AccessLevel::full);
  EXPECT_EQ(thread->project, std::filesystem::path("/w/p"));
  EXPECT_EQ(thread->workspace, "ws_1");
  EXPECT_EQ(thread->model, "m");
  EXPECT_EQ(thread->effort, std::nullopt);
  EXPECT_TRUE(thread->items.empty());
  EXPECT_GT(thread->updated_at, 1700000000u);
  // The parsed record shows only that effort has no value; the raw record shows that the key is
  // present and null.
  EXPECT_EQ(p.find("thread")->find("effort")->type(), codec::Type::Null);
}

TEST(ThreadOps, AccessLevelsAreCheckedBeforeAnythingIsSent) {
  testing::TempHome home;
  testing::ControlStub stub;
  // Both methods get a reply, so a bad level that slipped through would be recorded instead of
  // failing for lack of an answer.
  stub.reply("threads.prompt", "null");
  stub.reply("threads.patch", "{}");
  // Near misses: wrong case, a hyphen for the underscore, a trailing space. The empty string
  // counts as given, so it is refused and does not fall back to the default.
  for (const char* bad : {"Full", "admin", "", "read-only", "full "}) {
    StartOptions options;
    options.access = bad;
    auto r = thread_ops_start(std::nullopt, "x", options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), std::string("unknown access level ") + bad);
    ThreadSettings settings;
    settings.access = bad;
    auto c = thread_ops_configure(std::nullopt, 1, settings);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().full(), std::string("unknown access level ") + bad);
  }
  EXPECT_TRUE(stub.requests().empty());
  for (const char* good : {"full", "edit", "ask", "read_only"}) {
    StartOptions options;
    options.access = good;
    options.agent = "codex";
    ASSERT_TRUE(thread_ops_start(std::nullopt, "x", options).ok());
    // The last recorded request belongs to the start just made, since each round adds one.
    auto sent = Thread::from_json_value(*stub.requests().back().params.find("thread"));
    EXPECT_EQ(access_level_text(sent->access), good);
    EXPECT_EQ(sent->agent, "codex");
  }
}

TEST(ThreadOps, SendConfigureApproveDeleteStopParams) {
  testing::TempHome home;
  testing::ControlStub stub;
  for (const char* m : {"threads.prompt", "threads.patch", "threads.answer", "threads.delete",
                        "threads.stop"})
    stub.reply(m, R"({"ok":true,"n":18446744073709551615})");
  // The first whole number a double cannot hold: passed through one, it would come out as
  // 9007199254740992. The replies carry 2^64 - 1 for the same reason.
  const std::uint64_t big = 9007199254740993ull;  // 2^53 + 1

  // A text that looks like a command line option is sent as plain text.
  auto turn = thread_ops_send(std::nullopt, big, "-x");
  ASSERT_TRUE(turn.ok());
  EXPECT_EQ(stub.params_of("threads.prompt").back(),
            R"({"id":9007199254740993,"turn_id":")" + *turn + R"(","message":{"text":"-x"}})");

  struct Configure {
    ThreadSettings settings;
    std::string params;
  };
  // The settings are listed in field order: model, effort, access, title. An empty model or effort
  // becomes null, an empty title stays an empty string, and an absent setting is left out. With no
  // setting at all the call still goes out with the id alone.
  const std::vector<Configure> configures = {
      {{}, R"({"id":5})"},
      {{"", "", "edit", ""}, R"({"id":5,"model":null,"effort":null,"access":"edit","title":""})"},
      {{"opus", std::nullopt, std::nullopt, "T"}, R"({"id":5,"model":"opus","title":"T"})"},
  };
  for (const auto& c : configures) {
    auto reply = thread_ops_configure(std::nullopt, 5, c.settings);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*codec::to_json(*reply), R"({"ok":true,"n":18446744073709551615})");
    EXPECT_EQ(stub.params_of("threads.patch").back(), c.params);
  }

  for (const char* bad : {"Allow", "deny ", "maybe", ""}) {
    auto r = thread_ops_approve(std::nullopt, 42, "r1", bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "decision must be allow, allow_session, or deny");
  }
  EXPECT_TRUE(stub.params_of("threads.answer").empty());
  for (const char* good : {"allow", "allow_session", "deny"}) {
    ASSERT_TRUE(thread_ops_approve(std::nullopt, 42, "r1", good).ok());
    EXPECT_EQ(stub.params_of("threads.answer").back(),
              std::string(R"({"id":42,"request_id":"r1","decision":")") + good + "\"}");
  }
  // A deletion is sent only for a thread the device lists.
  stub.reply("threads.fetch", "null");
  // A null answer to "threads.fetch" means the thread is not there, so the deletion stops before
  // "threads.delete".
  auto unknown = thread_ops_delete(std::nullopt, big);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().full(), "no thread 9007199254740993 there");
  EXPECT_TRUE(stub.params_of("threads.delete").empty());
  stub.reply("threads.fetch", R"({"id":9007199254740993})");
  ASSERT_TRUE(thread_ops_delete(std::nullopt, big).ok());
  EXPECT_EQ(stub.params_of("threads.delete").back(), R"({"id":9007199254740993})");
  ASSERT_TRUE(thread_ops_stop(std::nullopt, 0).ok());
  EXPECT_EQ(stub.params_of("threads.stop").back(), R"({"id":0})");
}

TEST(ThreadOps, DeviceAndServiceErrorsPassThroughUnchanged) {
  testing::TempHome home;
  {
    // No service at all.
    auto r = thread_ops_delete(std::nullopt, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "Mirvane is not running here; open the app, or run `mirvane serve`");
  }
  // Created only now, because the block above needs a home where no service answers.
  testing::ControlStub stub;
  stub.fail("threads.answer", "no pending request r9");
  auto r = thread_ops_approve(std::string("laptop"), 3, "r9", "deny");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "no pending request r9");
  auto reqs = stub.requests();
  // One request after a failure: the error is returned without a second try.
  ASSERT_EQ(reqs.size(), 1u);
  // The device name travels beside the parameters; the JSON checked below does not contain it.
  EXPECT_EQ(reqs[0].device, "laptop");
  EXPECT_EQ(stub.params_of("threads.answer").back(),
            R"({"id":3,"request_id":"r9","decision":"deny"})");
}

}  // namespace
}  // namespace mirvane::core
