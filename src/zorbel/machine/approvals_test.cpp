#include "zorbel/machine/approvals.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zorbel {
namespace {

using namespace std::chrono_literals;

codec::Value json(const char* text) { return codec::parse_value(text).value(); }

// A store whose monotonic clock the test moves.
struct Fixture {
  Approvals::Clock::time_point now = Approvals::Clock::time_point{} + 100000s;
  Approvals approvals{[this] { return now; }};
};

const std::optional<std::string> kLinkA = std::string("wss://hub-a.example/ws");
const std::optional<std::string> kLinkB = std::string("wss://hub-b.example/ws");

std::string park(Fixture& f, const std::optional<std::string>& link, const char* session,
                 const char* tool = "exec", const char* args = "{\"command\":\"ls\"}") {
  auto r = request_approval(f.approvals, link, session, tool, tool, json(args), "title");
  return r.find("approval_id")->as_string();
}

std::string err(const mirvane::base::Result<ParkedCall>& r) {
  return r.ok() ? "<ok>" : r.error().full();
}

TEST(Approvals, ParkedResultShape) {
  Fixture f;
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto r = request_approval(f.approvals, kLinkA, "s1", "exec", "exec", json("{}"), "Run: ls");
  const auto& o = r.as_object();
  ASSERT_EQ(o.size(), 6u);
  const char* keys[] = {"status", "approval_id", "tool", "title", "options", "expires_at"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(o[i].key, keys[i]);
  EXPECT_EQ(r.find("status")->as_string(), "approval_required");
  EXPECT_EQ(r.find("approval_id")->as_string().size(), 36u);
  EXPECT_EQ(r.find("title")->as_string(), "Run: ls");
  EXPECT_EQ(*r.find("options"), json("[\"allow\",\"allow_session\",\"deny\"]"));
  EXPECT_GE(r.find("expires_at")->as_u64(), static_cast<uint64_t>(before) + 600000);
  auto no_session = request_approval(f.approvals, kLinkA, "", "exec", "exec", json("{}"), "t");
  EXPECT_EQ(*no_session.find("options"), json("[\"allow\",\"deny\"]"));
}

TEST(Approvals, DecisionsAndWhoMayGiveThem) {
  Fixture f;
  std::string id = park(f, kLinkA, "s1");
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, id, "Allow")),
            "decision must be allow, allow_session or deny");
  // Another link cannot decide it, and does not consume it.
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkB, id, "allow")),
            "no pending approval `" + id + "` (it may have expired)");
  EXPECT_EQ(err(approve_tool(f.approvals, std::nullopt, id, "allow")),
            "no pending approval `" + id + "` (it may have expired)");
  auto ok = approve_tool(f.approvals, kLinkA, id, "allow");
  ASSERT_TRUE(ok.ok()) << err(ok);
  EXPECT_EQ(ok->tool, "exec");
  EXPECT_EQ(ok->arguments, json("{\"command\":\"ls\"}"));
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, id, "allow")),
            "no pending approval `" + id + "` (it may have expired)");
  // A local caller parks under the empty link.
  std::string local = park(f, std::nullopt, "");
  EXPECT_TRUE(approve_tool(f.approvals, std::nullopt, local, "allow").ok());
}

TEST(Approvals, DenyCarriesTheTitle) {
  Fixture f;
  std::string a = park(f, kLinkA, "s", "exec",
                       "{\"argv\":[\"rm\",\"-rf\",\"x\"],\"_zorbel\":{\"title\":\"Delete x\"}}");
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, a, "deny")), "the person denied this: Delete x");
  std::string b = park(f, kLinkA, "s", "exec", "{\"argv\":[\"rm\",\"-rf\",\"x\"],\"_zorbel\":{\"title\":3}}");
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, b, "deny")), "the person denied this: Run: rm -rf x");
}

TEST(Approvals, ExpiryAndEviction) {
  Fixture f;
  std::string id = park(f, kLinkA, "s");
  f.now += 601s;
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, id, "allow")),
            "approval `" + id + "` expired; call the tool again");
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, id, "allow")),
            "no pending approval `" + id + "` (it may have expired)");
  // The 65th parked call pushes out the first.
  std::vector<std::string> ids;
  for (int i = 0; i < 65; ++i) {
    ids.push_back(park(f, kLinkA, "s"));
    f.now += 1s;
  }
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, ids[0], "allow")),
            "no pending approval `" + ids[0] + "` (it may have expired)");
  EXPECT_TRUE(approve_tool(f.approvals, kLinkA, ids[1], "allow").ok());
  EXPECT_TRUE(approve_tool(f.approvals, kLinkA, ids[64], "allow").ok());
  // A parked call older than 600 s is pruned by the next park.
  std::string old = park(f, kLinkA, "s");
  f.now += 600s;
  park(f, kLinkA, "s");
  f.now -= 600s;  // even with the clock turned back, it is gone
  EXPECT_EQ(err(approve_tool(f.approvals, kLinkA, old, "allow")),
            "no pending approval `" + old + "` (it may have expired)");
}

TEST(Approvals, SessionGrantsAreScopedAndLastAnHour) {
  Fixture f;
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "A", "exec"));
  ASSERT_TRUE(approve_tool(f.approvals, kLinkA, park(f, kLinkA, "A"), "allow_session").ok());
  EXPECT_TRUE(session_grant_active(f.approvals, kLinkA, "A", "exec"));
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "B", "exec"));
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkB, "A", "exec"));
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "A", "write"));
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "", "exec"));
  f.now += 3599s;
  EXPECT_TRUE(session_grant_active(f.approvals, kLinkA, "A", "exec"));
  f.now += 1s;
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "A", "exec"));
  // "allow_session" without a session acts as "allow": no grant.
  ASSERT_TRUE(approve_tool(f.approvals, kLinkA, park(f, kLinkA, ""), "allow_session").ok());
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "", "exec"));
  // The grant store keeps at most 1024 entries, dropping the oldest.
  for (int i = 0; i < 1025; ++i) {
    std::string s = "s" + std::to_string(i);
    ASSERT_TRUE(approve_tool(f.approvals, kLinkA, park(f, kLinkA, s.c_str()), "allow_session").ok());
    f.now += 1ms;
  }
  EXPECT_FALSE(session_grant_active(f.approvals, kLinkA, "s0", "exec"));
  EXPECT_TRUE(session_grant_active(f.approvals, kLinkA, "s1", "exec"));
  EXPECT_TRUE(session_grant_active(f.approvals, kLinkA, "s1024", "exec"));
}

TEST(Approvals, ConcurrentDecisionsHandTheCallOutOnce) {
  Approvals approvals;
  auto r = request_approval(approvals, kLinkA, "s", "exec", "exec", json("{}"), "t");
  std::string id = r.find("approval_id")->as_string();
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (approve_tool(approvals, kLinkA, id, "allow").ok()) ++granted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 1);
}

TEST(ApprovalSummary, TitlesPerTool) {
  EXPECT_EQ(approval_summary("edit", json("{\"path\":\" /a/b \"}")), "Edit /a/b");
  EXPECT_EQ(approval_summary("write", json("{\"path\":\"/f\",\"content\":\"h\\u00e9\"}")),
            "Write /f (3 bytes)");
  EXPECT_EQ(approval_summary("write", json("{\"path\":7,\"content\":5}")), "Write  (0 bytes)");
  EXPECT_EQ(approval_summary("exec", json("{\"argv\":[\"git\",5,\"status\"]}")), "Run: git status");
  EXPECT_EQ(approval_summary("exec", json("{\"command\":\"make\",\"cwd\":\"/src\"}")),
            "Run: make (in /src)");
  EXPECT_EQ(approval_summary("exec", json("{}")), "Run: ");
  EXPECT_EQ(approval_summary("browser_click", json("{}")), "browser_click");
  std::string long_cmd(400, 'c');
  EXPECT_EQ(approval_summary("exec", json(("{\"command\":\"" + long_cmd + "\"}").c_str())),
            "Run: " + std::string(300, 'c') + "\u2026");
}

TEST(ApprovalSummary, ClipTextCountsCharacters) {
  EXPECT_EQ(clip_text("  ab  ", 1), "a\u2026");
  EXPECT_EQ(clip_text("  ab  ", 2), "ab");
  EXPECT_EQ(clip_text("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9\u2026");
  EXPECT_EQ(clip_text("\u3000x\u3000", 5), "x");
  EXPECT_EQ(join_argv(json("[\"a\",null,\"b\",[\"c\"]]")), "a b");
  EXPECT_EQ(join_argv(json("{}")), "");
}

}  // namespace
}  // namespace zorbel
