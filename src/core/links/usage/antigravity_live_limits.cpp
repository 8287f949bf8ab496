#include "core/links/usage/antigravity_live_limits.h"

#include "base/codec/parse.h"
#include "core/model/rt.h"
#include "core/model/threads/text.h"
#include "core/links/usage/agent_tool_lookup.h"
#include "core/links/usage/limit_window_parts.h"
#include "core/links/usage/usage_command.h"
#include "core/links/usage/usage_scan_io.h"
#include "core/model/white_space.h"

#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string group_title(const codec::Value& group) {
  const codec::Value* name = group.find("name");
  std::string title = name && name->is_string() ? std::string(trim_white_space(name->as_string())) : "";
  if (title.ends_with(" Models") || title.ends_with(" models")) title.resize(title.size() - 7);
  std::string out;
  for (size_t i = 0; i < title.size();) {
    if (title.compare(i, 5, " and ") == 0) {
      out += " & ";
      i += 5;
    } else {
      out += title[i++];
    }
  }
  return out;
}

}  // namespace

std::vector<LimitWindow> agy_usage_windows(const codec::Value& output) {
  std::vector<LimitWindow> out;
  const codec::Value* command = output.find("command");
  const codec::Value* data = command ? command->find("data") : nullptr;
  const codec::Value* groups = data ? data->find("groups") : nullptr;
  if (!groups || !groups->is_array()) return out;
  for (const auto& group : groups->as_array()) {
    std::string title = group_title(group);
    const codec::Value* buckets = group.find("buckets");
    if (!buckets || !buckets->is_array()) continue;
    for (const auto& b : buckets->as_array()) {
      auto fraction = usage_number(b.find("remaining_fraction"));
      if (!fraction) continue;
      LimitWindow w;
      const codec::Value* window = b.find("window");
      std::string label;
      if (window && window->is_string() && !window->as_string().empty()) {
        const std::string& t = window->as_string();
        if (t == "5h") {
          label = "5h";
          w.window_secs = 18000;
        } else if (t == "weekly") {
          label = "Weekly";
          w.window_secs = 604800;
        } else {
          label = t;
        }
      } else {
        const codec::Value* name = b.find("name");
        label = name && name->is_string() ? name->as_string() : "Quota";
      }
      w.label = title.empty() ? label : label + " \u00B7 " + title;
      if (auto at = read_usage_timestamp(b.find("reset_time")); at && *at > 0) w.resets_at = *at;
      set_remaining_share(w, *fraction * 100);
      out.push_back(std::move(w));
    }
  }
  return out;
}

LiveReading agy_reading(int exit_code, const std::string& out, const std::string& err) {
  if (exit_code != 0) {
    for (const auto& line : usage_output_lines(err)) {
      auto t = trim_white_space(line);
      if (!t.empty()) return LiveReading::fail(std::string(t));
    }
    return LiveReading::fail("agy usage failed");
  }
  std::string text = utf8_lossy(out);
  auto doc = codec::parse(trim_white_space(text));
  if (!doc.ok()) {
    std::string why = "Empty response from agy usage";
    for (const auto& line : usage_output_lines(out)) {
      std::string_view rest = line;
      while (!rest.empty() && white_space_len(rest) > 0) rest.remove_prefix(white_space_len(rest));
      if (!rest.starts_with("{")) continue;
      doc = codec::parse(line);
      if (!doc.ok()) why = doc.error().full();
      break;
    }
    if (!doc.ok()) return LiveReading::fail("Invalid JSON from agy usage: " + why);
  }
  auto windows = agy_usage_windows(*doc);
  if (windows.empty()) return LiveReading::fail("No active Antigravity quota buckets");
  return LiveReading{std::move(windows), std::nullopt, std::nullopt};
}

boost::asio::awaitable<LiveReading> fetch_antigravity_limits() {
  auto job = rt_spawn([]() -> LiveReading {
    auto program = find_agy_executable();
    if (!program) return LiveReading::fail("Antigravity CLI (agy) not found");
    auto run = run_usage_command(*program, {"usage", "--json"}, std::chrono::seconds(15));
    if (!run.ok()) return LiveReading::fail("Failed to run agy usage: " + run.error().full());
    if (run->timed_out) return LiveReading::fail("Timed out running agy usage");
    return agy_reading(run->exit_code, run->out, run->err);
  });
  auto done = co_await job.async_wait(boost::asio::use_awaitable);
  if (!done) co_return LiveReading::fail("Failed to run agy usage: the worker stopped");
  co_return std::move(*done);
}

}  // namespace mirvane::core
