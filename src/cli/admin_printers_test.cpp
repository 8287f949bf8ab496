// The text printers of the administration commands.
#include "base/codec/codec.h"
#include "cli/agents_cmd.h"
#include "cli/status_cmd.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <ctime>

namespace mirvane::cli {
namespace {

namespace codec = base::codec;

codec::Value json(const char* text) { return codec::parse_value(text).value(); }

TEST(AgentPrinters, ListAndModelLines) {
  EXPECT_EQ(agent_list_text(json(R"([
      {"id":"codex","status":"ready","name":"Codex","version":"0.9","capabilities":["images","mcp"]},
      {"id":"a-very-long-agent-id","status":"not_installed","name":"Long","capabilities":[1,null]},
      {"id":7,"name":"No id"}])")),
            "codex          ready        Codex 0.9 [images,mcp]\n"
            "a-very-long-agent-id not_installed Long\n"
            "                            No id\n");
  EXPECT_EQ(agent_list_text(json(R"({"agents":[]})")), "");
  EXPECT_EQ(model_list_text(json(R"([{"id":"gpt-5","name":"GPT-5","default":true},
                                      {"id":"o3","name":"o3","default":"yes"}])")),
            "gpt-5                            GPT-5 (default)\n"
            "o3                               o3\n");
}

// `usage` without --json: a line per day and agent, then the totals, instead
// of the snapshot's records.
TEST(UsagePrinter, DaysAgentsTokensAndCost) {
  testing::TempHome home;
  testing::ScopedEnv env;
  env.set("TZ", "UTC");
  tzset();
  const std::int64_t now = 1796904000;  // 2026-12-10 12:00 UTC
  const auto snapshot = json(R"({"device_name":"here","limits":[],"collected_at":0,"events":[
      {"timestamp":1796724000,"agent":"claude","model":"claude-sonnet-4-5","session_id":"s1",
       "uncached_input":1000000,"cache_read":0,"cache_write":0,"output":100000},
      {"timestamp":1796806800,"agent":"codex","model":"gpt-5.4","session_id":"s2",
       "uncached_input":200000,"cache_read":0,"cache_write":0,"output":0},
      {"timestamp":1791720000,"agent":"codex","model":"gpt-5.4","session_id":"s3",
       "uncached_input":200000,"cache_read":0,"cache_write":0,"output":0}]})");
  // Two months back is still in.
  EXPECT_EQ(usage_summary_text(snapshot, now),
            "Agent usage, past 90 days, at list prices:\n"
            "  Oct 11, 2026   codex        200K    $0.50\n"
            "  Dec 8, 2026    claude       1.1M    $4.50\n"
            "  Dec 9, 2026    codex        200K    $0.50\n"
            "  Total                       1.5M    $5.50\n");
  EXPECT_EQ(usage_summary_text(json(R"({"device_name":"here","limits":[],"collected_at":0,"events":[]})"), now),
            "No agent usage in the past 90 days.\n");
  env.set("TZ", std::nullopt);
  tzset();
}

TEST(StatusPrinter, StoppedAndRunningReports) {
  const auto stopped = json(R"({"version":"0.1.44","home":"/h","service_running":false,"service":null,
      "cli":{"executable":"/x/mirvane","installed":["/u/.local/bin/mirvane"],"in_path":false,"auto_disabled":false},
      "skills":{"dir":"/h/skills/mirvane","synced":false,"linked":["/a"],"auto_disabled":false,"topics":[]},
      "devices_state":null})");
  const std::string head =
      "Mirvane 0.1.44\n"
      "  home:    /h\n"
      "  service: stopped (run `mirvane serve` or open Mirvane)\n"
      // Installed, and the folder on no PATH: where, and what is missing.
      "  cli:     installed at /u/.local/bin/mirvane, not on PATH yet: add `/u/.local/bin` to your shell's PATH, "
      "then open a new shell\n"
      "  skills:  not synced yet (run `mirvane skills sync`) (/h/skills/mirvane, 1 agent dir linked)\n";
  EXPECT_EQ(status_report_text(stopped, false), head);
  EXPECT_EQ(status_report_text(stopped, true),
            head + "  computer_use: unsupported (enabled: false, accessibility: false, screen_recording: false)\n");

  const auto running = json(R"({"version":"0.1.44","home":"/h","service_running":true,"service":{"pid":42},
      "cli":{"installed":[],"in_path":true},"skills":{"dir":"/d","synced":true,"linked":[]},
      "devices_state":null,"ready_agents":[],"computer_use_supported":false,
      "browser":{"default_mode":"auto","extension_connected":true},
      "computer":{"enabled":true,"accessibility":"granted","screen_recording":true}})");
  EXPECT_EQ(status_report_text(running, true),
            "Mirvane 0.1.44\n"
            "  home:    /h\n"
            "  service: running (pid 42)\n"
            "  cli:     on PATH (0 links)\n"
            "  skills:  synced (/d, 0 agent dirs linked)\n"
            "  agents:  none\n"
            "  computer_use: unsupported (enabled: true, accessibility: false, screen_recording: true)\n"
            "  browser_use:  mode=auto (extension_connected: true, headless_available: false)\n");
}

}  // namespace
}  // namespace mirvane::cli
