/*
 * Finds the current credit quota by running a command and, when that gives no window, by searching
 * the tail of log files. The command's JSON and the `ctx.config` object of a log line both go
 * through zari_billing_windows, so the two sources follow the same rules. fetch_zari_limits puts
 * this blocking work in a spawned job and awaits its result. On the log path one `best` is carried
 * from folder to folder, so the time of a line counts for more than the folder it is in.
 */
#include "core/links/usage/zari_live_limits.h"

#include "base/codec/parse.h"
#include "base/utf8.h"
#include "core/model/rt.h"
#include "core/model/threads/text.h"
#include "core/links/usage/agent_tool_lookup.h"
#include "core/links/usage/limit_window_parts.h"
#include "core/links/usage/usage_command.h"
#include "core/links/usage/usage_format.h"
#include "core/links/usage/usage_scan_io.h"
#include "core/links/usage/zari_usage.h"
#include "core/model/white_space.h"
#include "zorbel/home.h"

#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <memory>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

constexpr long kTail = 4194304;
constexpr std::string_view kMarker = "billing: fetched credits config";

// The text after `file`'s last 4 MiB cut: a first line cut in two is
// dropped, so that the rest is judged whole.
std::optional<std::string> read_tail(const fs::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  bool cut = false;
  // A file of up to 4194304 bytes is read from its start and keeps its first line. One of 5000000
  // bytes is read from offset 805696, and `cut` records that the first line may be a fragment.
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(f.get());
    if (size > kTail && std::fseek(f.get(), size - kTail, SEEK_SET) == 0) cut = true;
    else std::fseek(f.get(), 0, SEEK_SET);
  }
  auto text = read_whole_capped(f.get(), static_cast<size_t>(kTail) + 1);
  if (!text) return std::nullopt;
  if (cut) {
    size_t nl = text->find('\n');
    // With no line break the whole tail is a piece of one long line, so nothing is kept.
    text->erase(0, nl == std::string::npos ? text->size() : nl + 1);
  }
  return text;
}

struct Logged {
  int64_t ts = 0;
  std::vector<LimitWindow> windows;
};

// Each line of `text` holding the marker that parses and gives a window
// competes with `best`: the latest `ts` wins (a missing one counts as 0),
// the later line on a tie, wherever it stands in the file.
void take_billing_lines(std::string_view text, std::optional<Logged>& best) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t nl = text.find('\n', begin);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(begin, end - begin);
    // For a last line without a line break this is text.size() + 1, which also ends the loop.
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The marker is sought in the raw line first, so that other log lines cost neither a UTF-8
    // check nor a parse.
    if (line.find(kMarker) == std::string_view::npos || !base::is_valid_utf8(line)) continue;
    auto doc = codec::parse(line);
    if (!doc.ok()) continue;
    Logged got;
    got.ts = read_usage_timestamp(doc->find("ts")).value_or(0);
    const codec::Value* ctx = doc->find("ctx");
    const codec::Value* config = ctx ? ctx->find("config") : nullptr;
    got.windows = zari_billing_windows(config ? *config : codec::Value());
    if (got.windows.empty()) continue;
    // Lines with ts 50, 70 and 70 leave the third in `best`. A line without a ts replaces only a
    // best whose ts is 0 or less.
    if (!best || got.ts >= best->ts) best = std::move(got);
  }
}

}  // namespace

std::vector<LimitWindow> zari_billing_windows(const codec::Value& billing) {
  // The three keys are tried in this order, and one whose value gives no number falls through to
  // the next. Without a number there is no window at all, rather than one that shows 0.
  std::optional<double> used = usage_number(billing.find("creditUsagePercent"));
  if (!used) used = usage_number(billing.find("usedPercent"));
  if (!used) used = usage_number(billing.find("used_percent"));
  if (!used) return {};
  const codec::Value* period = billing.find("currentPeriod");
  const codec::Value* type = period ? period->find("type") : nullptr;
  LimitWindow w;
  // Seven days: a period with no type, or with a type other than the two below, counts as weekly.
  uint64_t length = 604800;
  w.label = "Weekly";
  if (type && type->is_string() && type->as_string() == "USAGE_PERIOD_TYPE_DAILY") {
    w.label = "Daily";
    length = 86400;
  } else if (type && type->is_string() && type->as_string() == "USAGE_PERIOD_TYPE_MONTHLY") {
    w.label = "Monthly";
    // Thirty days, used only when the real start and end do not give a length.
    length = 2592000;
  }
  // A key present in `currentPeriod` shuts out its top-level twin even when its value cannot be
  // read: a `start` of "bad" gives no start, whatever billingPeriodStart holds. The member scan is
  // there to tell a present key from a missing one.
  auto stamp = [&](std::string_view key, std::string_view top) {
    const codec::Value* v = period && period->is_object() ? period->find(key) : nullptr;
    bool has_key = false;
    if (period && period->is_object())
      for (const auto& m : period->as_object()) has_key = has_key || m.key == key;
    return read_usage_timestamp(has_key ? v : billing.find(top));
  };
  auto start = stamp("start", "billingPeriodStart");
  auto end = stamp("end", "billingPeriodEnd");
  if (end && *end > 0) w.resets_at = *end;
  // The measured span wins over the nominal one: start 1000 and end 87400 give 86400 seconds, even
  // under the label "Weekly". The check for a positive difference keeps a negative span out of the
  // unsigned cast.
  if (start && end && *end > 0 && *end - *start > 0) w.window_secs = static_cast<uint64_t>(*end - *start);
  else w.window_secs = length;
  const codec::Value* prepaid = billing.find("prepaidBalance");
  if (auto val = usage_number(prepaid ? prepaid->find("val") : nullptr); val && *val > 0)
    w.extra = usage_format_cost(*val);
  set_used_share(w, *used);
  return {std::move(w)};
}

std::optional<std::vector<LimitWindow>> zari_log_limits(const fs::path& home, const fs::path& agent_homes) {
  std::optional<Logged> best;
  for (const auto& dir : zari_home_dirs(home, agent_homes)) {
    auto text = read_tail(dir / "logs" / "unified.jsonl");
    // The folder list may name places that do not exist, so a log that cannot be read just moves
    // the search on.
    if (!text) continue;
    take_billing_lines(*text, best);
  }
  if (!best) return std::nullopt;
  return std::move(best->windows);
}

boost::asio::awaitable<LiveReading> fetch_zari_limits() {
  auto job = rt_spawn([]() -> std::optional<std::vector<LimitWindow>> {
    if (auto program = find_zari_executable()) {
      // A run that timed out or left with a non-zero code is not used, even if it printed
      // something; the logs are tried instead.
      auto run = run_usage_command(*program, {"usage", "--json"}, std::chrono::seconds(6));
      if (run.ok() && !run->timed_out && run->exit_code == 0) {
        std::string text = utf8_lossy(run->out);
        if (auto doc = codec::parse(trim_white_space(text)); doc.ok()) {
          auto windows = zari_billing_windows(*doc);
          if (!windows.empty()) return windows;
        }
      }
    }
    return zari_log_limits(usage_user_home(), zorbel::zorbel_home_dir() / "agents");
  });
  auto done = co_await job.async_wait(boost::asio::use_awaitable);
  // No job result, no window from either source and an empty list all end in the same message, so
  // that the move below has a list to take.
  if (!done || !*done || (*done)->empty())
    co_return LiveReading::fail("Run Zari once or open /usage in Zari to sync quota");
  co_return LiveReading{std::move(**done), std::nullopt, std::nullopt};
}

}  // namespace mirvane::core
