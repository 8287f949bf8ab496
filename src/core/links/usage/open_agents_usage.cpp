/*
 * Extracts the token counts of assistant replies from two stores and turns them into UsageEvent
 * records. For opencode, rows of a SQLite table are filtered by id and their JSON is handed to
 * opencode_message; for pi, a log is read line by line as JSON. Both paths drop records without a
 * usable time or with four zero counts, and both name a missing or empty model "unknown". Only the
 * opencode path applies an age limit and removes duplicates; the pi path returns events of any
 * age.
 */
#include "core/links/usage/open_agents_usage.h"

#include "base/codec/codec.h"
#include "base/sqlite/sqlite.h"
#include "core/links/usage/usage_scan_io.h"

#include <limits>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Adds without wrapping: the subtraction cannot underflow, and a sum past the maximum stays at the
// maximum instead of becoming a small number.
uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::optional<UsageEvent> opencode_message(const std::string& data, const std::string& session, int64_t since) {
  auto v = codec::parse(data);
  if (!v.ok()) return std::nullopt;
  const std::string* role = usage_text(&*v, "role");
  if (!role || *role != "assistant") return std::nullopt;
  const codec::Value* tokens = usage_member(&*v, "tokens");
  if (!tokens || !tokens->is_object()) return std::nullopt;
  auto ts = read_usage_timestamp(usage_member(usage_member(&*v, "time"), "created"));
  if (!ts || *ts < since) return std::nullopt;
  const codec::Value* cache = tokens->find("cache");
  UsageEvent e;
  e.timestamp = *ts;
  e.agent = "opencode";
  e.session_id = session;
  e.uncached_input = usage_count(tokens->find("input"));
  // Reasoning tokens are counted as output, so output 3 with reasoning 7 gives 10.
  e.output = sat_add(usage_count(tokens->find("output")), usage_count(tokens->find("reasoning")));
  e.cache_read = usage_count(usage_member(cache, "read"));
  e.cache_write = usage_count(usage_member(cache, "write"));
  // Runs after the sum above, so a reply that has only reasoning tokens is still kept.
  if (e.uncached_input == 0 && e.output == 0 && e.cache_read == 0 && e.cache_write == 0) return std::nullopt;
  const std::string* model = usage_text(&*v, "modelID");
  e.model = model && !model->empty() ? *model : "unknown";
  return e;
}

// Gives nothing for NULL or any other non-text value. The text is copied because SQLite's own
// buffer lasts only until the next step.
std::optional<std::string> column_text(const base::sqlite::Statement& st, int i) {
  if (!st.is_text(i)) return std::nullopt;
  return std::string(st.column_text(i));
}

}  // namespace

void read_opencode_usage(const std::filesystem::path& db, int64_t since, std::set<std::string>& seen,
                         std::vector<UsageEvent>& out) {
  std::error_code ec;
  // Turns away a missing path or a directory before SQLite is involved; the error_code overload
  // reports failure without throwing.
  if (!std::filesystem::is_regular_file(db, ec)) return;
  auto conn = base::sqlite::Connection::open_existing(db, /*read_only=*/true);
  if (!conn.ok()) return;
  (void)conn->set_busy_timeout(5000);
  auto st = conn->prepare("SELECT id, session_id, data FROM message");
  // A database without a message table fails to prepare and simply adds no events.
  if (!st.ok() || st->empty()) return;
  for (;;) {
    auto row = st->step();
    // The end of the rows and a failed step both stop the loop, and events appended before a
    // failure stay in out.
    if (!row.ok() || !*row) break;
    auto id = column_text(*st, 0);
    auto session = column_text(*st, 1);
    auto data = column_text(*st, 2);
    // Such a row is skipped before its id reaches seen, so a complete row with the same id can
    // still count later.
    if (!id || !session || !data) continue;
    // The id is recorded before the data is parsed, so the first complete row wins even if it
    // yields no event.
    if (!seen.insert(*id).second) continue;
    if (auto e = opencode_message(*data, *session, since)) out.push_back(std::move(*e));
  }
}

CachedFileUsage read_pi_usage_file(std::FILE* file, const std::filesystem::path& path) {
  CachedFileUsage out;
  const std::string session = usage_file_stem(path);
  JsonlLineReader reader(file);
  std::string line;
  // Any step other than Line ends the reading. The file is read from its current position and left
  // open for the caller to close.
  while (reader.next(line) == JsonlLineReader::Step::Line) {
    // A cheap filter that spares most work on lines that cannot count; the word may also occur in
    // message text, so the real checks follow.
    if (line.find("\"usage\"") == std::string::npos) continue;
    auto v = codec::parse(line);
    if (!v.ok()) continue;
    const codec::Value* message = usage_member(&*v, "message");
    const std::string* role = usage_text(message, "role");
    if (!role || *role != "assistant") continue;
    const codec::Value* usage = usage_member(message, "usage");
    if (!usage || !usage->is_object()) continue;
    const codec::Value* top = v->find("timestamp");
    // The top-level time wins whenever its key is present. If that value is null or unreadable the
    // line is dropped, with no second try on the message's time.
    auto ts = read_usage_timestamp(top ? top : message->find("timestamp"));
    if (!ts) continue;
    UsageEvent e;
    e.timestamp = *ts;
    e.agent = "pi";
    e.session_id = session;
    e.uncached_input = usage_count(usage->find("input"));
    e.output = usage_count(usage->find("output"));
    e.cache_read = usage_count(usage->find("cacheRead"));
    e.cache_write = usage_count(usage->find("cacheWrite"));
    if (e.uncached_input == 0 && e.output == 0 && e.cache_read == 0 && e.cache_write == 0) continue;
    const std::string* model = usage_text(message, "model");
    e.model = model && !model->empty() ? *model : "unknown";
    out.events.push_back(std::move(e));
  }
  return out;
}

}  // namespace mirvane::core
