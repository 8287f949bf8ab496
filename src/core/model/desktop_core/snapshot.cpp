/*
 * Reads and writes the snapshot record, and holds the readers for member shapes that need their
 * own checks: sets, pairs, thread ids used as keys and the agent listing. from_json_text parses
 * and passes the value to deserialize, which runs the record reader with a context that collects
 * the error. The readers return false once ctx holds the failure, and each caller passes that on
 * at once.
 */
#include "core/model/desktop_core/snapshot.h"

#include "core/model/desktop_core/edits.h"

#include <fmt/format.h>

#include <array>

namespace mirvane::core {

namespace codec = base::codec;

namespace snapshot_kinds {

bool IdSet::read(Value& v, std::unordered_set<uint64_t>& out, Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "a sequence");
  // Filled apart from out, so a bad element leaves the caller's set as it was. Repeated ids
  // collapse: [3,3,5] gives two entries.
  std::unordered_set<uint64_t> set;
  set.reserve(v.as_array().size());
  for (auto& e : v.as_array()) {
    uint64_t id = 0;
    if (!codec::U64Kind::read(e, id, ctx)) return false;
    set.insert(id);
  }
  out = std::move(set);
  return true;
}

bool TextSet::read(Value& v, std::set<std::string>& out, Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "a sequence");
  std::set<std::string> set;
  for (auto& e : v.as_array()) {
    std::string t;
    if (!codec::Codec<std::string>::read(e, t, ctx)) return false;
    set.insert(std::move(t));
  }
  out = std::move(set);
  return true;
}

bool two_elements(Value& v, Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "a tuple of size 2");
  const size_t n = v.as_array().size();
  // The two wrong lengths have different messages: one element reports the expected tuple, three
  // report that fewer were expected.
  if (n < 2) return ctx.invalid_length(n, "a tuple of size 2", v.end());
  if (n > 2) return ctx.invalid_length(n, "fewer elements in array", v.end());
  return true;
}

bool TurnPair::read(Value& v, std::pair<std::string, uint64_t>& out, Ctx& ctx) {
  if (!two_elements(v, ctx)) return false;
  auto& a = v.as_array();
  // Reads in order and stops at the first failure, so out.first may be set when the number turns
  // out to be bad.
  return codec::Codec<std::string>::read(a[0], out.first, ctx) &&
         codec::U64Kind::read(a[1], out.second, ctx);
}

// Uses the same key rule as the desktop's edits, so "017" is refused in both. id is written only
// on success.
bool thread_id_key(const codec::Member& m, uint64_t& id, Ctx& ctx) {
  auto parsed = parse_thread_id_key(m.key);
  if (!parsed)
    return ctx.fail(fmt::format("invalid value: string \"{}\", expected a thread id", m.key),
                    m.key_end);
  id = *parsed;
  return true;
}

}  // namespace snapshot_kinds

bool AgentListing::codec_read(codec::Value& v, AgentListing& out, codec::Ctx& ctx) {
  if (!snapshot_kinds::two_elements(v, ctx)) return false;
  auto& a = v.as_array();
  if (!codec::Codec<std::optional<std::string>>::read(a[0], out.device, ctx)) return false;
  // The index tested below follows this order: 0 is the list, 1 the error text.
  static constexpr std::array<std::string_view, 2> kNames = {"Ok", "Err"};
  codec::External ext;
  if (!codec::read_external(a[1], kNames, ext, ctx)) return false;
  if (ext.index == 0) {
    std::vector<zorbel::AgentInfo> list;
    if (!codec::external_newtype(ext, list, ctx)) return false;
    out.agents = std::move(list);
    return true;
  }
  std::string error;
  if (!codec::external_newtype(ext, error, ctx)) return false;
  // agents holds either the list or the error text, so a failed listing is still a successful
  // read.
  out.agents = std::move(error);
  return true;
}

base::Result<codec::Value> Snapshot::serialize() const { return codec::to_value(*this); }

base::Result<Snapshot> Snapshot::deserialize(codec::Value value) {
  codec::Ctx ctx(codec::Source::parsed);
  Snapshot out;
  // The partly filled snapshot is dropped on failure; the caller gets only the error text.
  if (!codec::read(value, out, ctx)) return base::Error(ctx.error_text());
  return out;
}

base::Result<Snapshot> Snapshot::from_json_text(std::string_view text) {
  // Repeated keys are kept while parsing, so that the record's reader gets to see them instead of
  // only the last one.
  auto parsed = codec::parse(text, codec::Keys::keep_repeated);
  if (!parsed) return std::move(parsed).error();
  return deserialize(std::move(*parsed));
}

}  // namespace mirvane::core
