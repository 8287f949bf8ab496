/*
 * Checks the access decisions as a table of levels, approvals and calls, then the exact texts, the
 * replaced exec arguments and the matching of link addresses. Each case builds a small
 * configuration with at most one hub entry and asks for a verdict; no tool is run. The commands in
 * the arguments are therefore only text to be classified.
 */
#include "zorbel/machine/link_access.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using K = AccessVerdict::Kind;

codec::Value json(const std::string& text) { return codec::parse_value(text).value(); }

const std::string kUrl = "wss://hub.example/link";

// A null `access` gives a configuration without an entry, which is a different case from an entry
// with an unknown level. The text goes through stored_access_level, so the tests cover how a
// spelling is read as well as the decision.
Config hubs_with(const char* access) {
  Config c;
  if (!access) return c;
  HubLink h;
  h.url = kUrl;
  h.access = stored_access_level(access);
  c.hubs.push_back(h);
  return c;
}

RequestOrigin hub(const std::string& url) { return RequestOrigin::from_hub(url, false); }

// The kinds for: read, write, edit, exec start (not read-only), exec
// read-only start, exec read/cancel, another tool name.
struct Row {
  const char* level;  // nullptr: no entry for the link
  bool approvals;
  // `write` holds the result for both write and edit, which are decided alike.
  K read, write, exec_start, exec_read_only, exec_other, other;
};

TEST(LinkAccess, TheDecisionTable) {
  const K A = K::Allowed, N = K::NeedsApproval, R = K::Refused;
  // Columns follow the fields of Row. For "edit" with approvals, A, A, N, A, A, R means that files
  // may be changed at once, "rm -rf build" asks first, "ls" runs, and an unknown tool is refused.
  // The rows without an entry repeat those of "ask".
  const Row rows[] = {
      {"full", true, A, A, A, A, A, A},      {"full", false, A, A, A, A, A, A},
      {"edit", true, A, A, N, A, A, R},      {"edit", false, A, A, R, R, R, R},
      {"ask", true, A, N, N, A, A, R},       {nullptr, true, A, N, N, A, A, R},
      {"ask", false, A, R, R, R, R, R},      {nullptr, false, A, R, R, R, R, R},
      {"read_only", true, A, R, R, R, R, R}, {"read_only", false, A, R, R, R, R, R},
      // Another spelling is no level: the link reads as read_only.
      {"Full", true, A, R, R, R, R, R},      {"Full", false, A, R, R, R, R, R},
  };
  // The added spaces and slashes must not hide the entry. If they did, every row would give the
  // "ask" results.
  const RequestOrigin origin = hub(" " + kUrl + "// ");
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.level ? r.level : "<none>") + (r.approvals ? " on" : " off"));
    auto hubs = hubs_with(r.level);
    auto kind = [&](const char* tool, const char* args) {
      return tool_needs_approval(hubs, origin, tool, json(args), r.approvals).kind;
    };
    EXPECT_EQ(kind("read", R"({"path":"/x"})"), r.read);
    EXPECT_EQ(kind("write", R"({"path":"/x","content":"y"})"), r.write);
    EXPECT_EQ(kind("edit", R"({"path":"/x"})"), r.write);
    EXPECT_EQ(kind("exec", R"({"command":"rm -rf build","cwd":"/tmp"})"), r.exec_start);
    // A pipe between reading programs and errors sent to /dev/null still count as read-only.
    EXPECT_EQ(kind("exec", R"({"command":"ls -la | grep src 2>/dev/null","cwd":"/tmp"})"),
              r.exec_read_only);
    // An action that is not a string counts as a start, so this is judged by its command, "ls",
    // and shares the read-only column.
    EXPECT_EQ(kind("exec", R"({"action":7,"command":"ls","cwd":"/tmp"})"), r.exec_read_only);
    // These name an existing execution and carry no command, so they pass without a prompt, but
    // only where approvals are on.
    EXPECT_EQ(kind("exec", R"({"action":"read","execution_id":"x"})"), r.exec_other);
    EXPECT_EQ(kind("exec", R"({"action":"cancel","execution_id":"x"})"), r.exec_other);
    EXPECT_EQ(kind("browser_click", R"({})"), r.other);
    // Local callers are never restricted.
    EXPECT_EQ(tool_needs_approval(hubs, RequestOrigin::local(), "exec", json(R"({"command":"rm -rf /"})"),
                                  r.approvals)
                  .kind,
              K::Allowed);
  }
}

TEST(LinkAccess, TitlesMessagesAndReadOnlyArguments) {
  auto hubs = hubs_with("ask");
  const RequestOrigin origin = hub(kUrl);
  auto v = tool_needs_approval(hubs, origin, "exec", json(R"({"command":"rm -rf build"})"), true);
  EXPECT_EQ(v.kind, K::NeedsApproval);
  EXPECT_EQ(v.text, "Run: rm -rf build");
  v = tool_needs_approval(hubs, origin, "exec", json(R"({"command":"rm -rf build"})"), false);
  EXPECT_EQ(v.kind, K::Refused);
  EXPECT_EQ(v.text, "`exec` needs a link with more access than `ask` (zorbel connect \u2026 --access)");
  // A read-only start runs with its git hardened.
  v = tool_needs_approval(hubs, origin, "exec", json(R"({"command":"git log -1","cwd":"/tmp"})"), true);
  ASSERT_EQ(v.kind, K::Allowed);
  // Asserted before use, because the next line reads through the optional.
  ASSERT_TRUE(v.arguments);
  EXPECT_NE(v.arguments->find("command")->as_string().find("core.fsmonitor=false"), std::string::npos);
  // Full links and local callers run the arguments they gave.
  EXPECT_FALSE(tool_needs_approval(hubs_with("full"), origin, "exec", json(R"({"command":"git log"})"), true)
                   .arguments);
  // A link whose entry differs only by white space and trailing "/" is found.
  v = tool_needs_approval(hubs_with("edit"), hub(" " + kUrl + "///"), "write", json("{}"), false);
  EXPECT_EQ(v.kind, K::Allowed);
  // A longer path is another link, so the "edit" entry does not apply. The call falls back to
  // "ask", which refuses a write without approvals.
  v = tool_needs_approval(hubs_with("edit"), hub(kUrl + "/x"), "write", json("{}"), false);
  EXPECT_EQ(v.kind, K::Refused);
}

TEST(HostToolAccess, ByLevelAndApprovals) {
  using HK = HostToolDecision::Kind;
  const RequestOrigin origin = hub(kUrl);
  EXPECT_EQ(host_tool_access(hubs_with("read_only"), RequestOrigin::local(), false, "`t`").kind, HK::Allowed);
  // No entry counts as "ask", so the outcome turns on whether the caller can ask: denied here,
  // allowed with approval in the next line.
  EXPECT_EQ(host_tool_access(Config{}, origin, false, "`t`").kind, HK::Denied);
  EXPECT_EQ(host_tool_access(Config{}, origin, true, "`t`").kind, HK::AllowedWithApproval);
  EXPECT_EQ(host_tool_access(hubs_with("full"), origin, false, "`t`").kind, HK::Allowed);
  EXPECT_EQ(host_tool_access(hubs_with("full"), origin, true, "`t`").kind, HK::Allowed);
  EXPECT_EQ(host_tool_access(hubs_with("edit"), origin, true, "`t`").kind, HK::AllowedWithApproval);
  // An "edit" link may change files unasked, but that does not extend to host tools, which still
  // need an approval.
  auto d = host_tool_access(hubs_with("edit"), origin, false, "`browser_click`");
  EXPECT_EQ(d.kind, HK::Denied);
  EXPECT_EQ(d.message,
            "`browser_click` needs a `full` link, or `ask` / `edit` with approvals: true (this link "
            "is `edit`; zorbel connect \u2026 --access)");
  EXPECT_EQ(host_tool_access(hubs_with("read_only"), origin, true, "`t`").kind, HK::Denied);
  // The misspelt level is denied even with approvals on, so it is treated more strictly than a
  // missing entry.
  EXPECT_EQ(host_tool_access(hubs_with("Full"), origin, true, "`t`").kind, HK::Denied);
}

}  // namespace
}  // namespace zorbel
