/*
 * Decodes a JSON value into an Action in two stages. The codec first splits the value into a
 * variant name and an optional payload and looks the name up in kNames; the index found becomes
 * the kind. A switch on that kind then reads the payload into the members the variant uses, or,
 * for record variants, passes it through read_record, which builds an object of checked fields. A
 * failing step returns false with its error left in the Ctx, and the caller's Action is assigned
 * only at the end, so a refused value leaves it as it was.
 */
#include "core/model/desktop_core/action.h"

#include "core/model/bots/bot_records.h"

#include <array>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;
using K = Action::Kind;

namespace {

// Used in both directions: codec_read casts the index found here to a Kind, and kind_name indexes
// by Kind. The order must match the enum exactly, as with RefreshHosts, which is 3 in both.
// Swapping two names would decode one action as another without any error.
constexpr std::array<std::string_view, 29> kNames = {
    "Save",          "Announce",     "Detect",          "RefreshHosts",  "Enqueue",
    "Dispatch",      "RemovePending", "RetryPending",   "Stop",          "Answer",
    "DeleteWorkspace", "RemoveThread", "SaveTask",      "DeleteTask",    "EnableTask",
    "RunTask",       "Read",         "LoadThread",      "CreateBot",     "ImportCloudBots",
    "SyncZariBot",   "DeleteZariBot", "EditBotProfile", "SaveBot",       "DeleteBot",
    "BotChat",       "SaveGroup",    "SendToGroup",     "StopGroup"};

// The elements of a pair or triple variant.
bool tuple_elems(const codec::External& e, size_t n, std::string_view name, codec::Ctx& ctx,
                 codec::Array*& out) {
  // A bare string such as "Dispatch" has no content, so the error takes its position from e
  // itself.
  if (!e.content) return ctx.fail("invalid type: unit variant, expected tuple variant", e.at);
  if (!e.content->is_array()) return ctx.invalid_type(*e.content, "tuple variant");
  auto& a = e.content->as_array();
  // Callers index elements 0 to n-1 without a check of their own and rely on this one.
  // {"Dispatch":[17]} stops here with length 1 where 2 are expected.
  if (a.size() != n)
    return ctx.invalid_length(a.size(),
                              fmt::format("tuple variant Action::{} with {} elements", name, n),
                              e.content->end());
  // Borrowed from the payload of e, so e must outlive the use of out.
  out = &a;
  return true;
}

// A field of a record variant: the JSON type it must have.
enum class FieldKind { OptText, Text, OptPair, Profile, Agents, Entry, BotRecord, GroupRecord };
struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  bool required;
};

// The value must read as a T; the record read is dropped (the operations
// read it again from the value).
template <class T>
bool reads_as(const codec::Value& v, codec::Ctx& ctx) {
  // codec::read takes a mutable value, so it gets a copy and read_record can still store v as it
  // came.
  codec::Value copy = v;
  T record;
  return codec::read(copy, record, ctx);
}

bool check_field(const codec::Value& v, FieldKind k, codec::Ctx& ctx) {
  switch (k) {
    case FieldKind::Profile:
      return reads_as<BotProfile>(v, ctx);
    case FieldKind::Agents:
      return reads_as<std::vector<RemoteAgent>>(v, ctx);
    case FieldKind::Entry:
      return reads_as<PublicBotEntry>(v, ctx);
    case FieldKind::BotRecord:
      return reads_as<Bot>(v, ctx);
    case FieldKind::GroupRecord:
      return reads_as<Group>(v, ctx);
    case FieldKind::Text:
      // The ctx error calls return false, so the right side both records the error and gives the
      // result. It runs only when the type is wrong.
      return v.is_string() || ctx.invalid_type(v, "a string");
    case FieldKind::OptText:
      return v.is_null() || v.is_string() || ctx.invalid_type(v, "a string");
    case FieldKind::OptPair:
      // Null means no pair. Anything else must be exactly two strings: ["a"] fails on its length,
      // ["a",1] on its second element.
      if (v.is_null()) return true;
      if (!v.is_array()) return ctx.invalid_type(v, "a tuple of size 2");
      if (v.as_array().size() != 2)
        return ctx.invalid_length(v.as_array().size(), "a tuple of size 2", v.end());
      for (const auto& x : v.as_array())
        if (!x.is_string()) return ctx.invalid_type(x, "a string");
      return true;
  }
  return true;
}

// Reads a record variant: fields by name, unknown ones ignored, a repeated
// one refused, a missing optional one null, a missing required one refused.
// The result keeps the declared fields in declared order.
bool read_record(const codec::External& e, std::initializer_list<FieldSpec> fields,
                 codec::Value& out, codec::Ctx& ctx) {
  if (!e.content) return ctx.fail("invalid type: unit variant, expected struct variant", e.at);
  if (!e.content->is_object()) return ctx.invalid_type(*e.content, "struct variant");
  codec::Value rec = codec::Value::object();
  // Walking the declared fields rather than the input gives the declared order and drops unknown
  // members. It also decides which error is reported: that of the first declared field that is
  // wrong, wherever it stands in the JSON.
  for (const auto& f : fields) {
    const codec::Value* found = nullptr;
    for (const auto& m : e.content->as_object()) {
      if (m.key != f.key) continue;
      // The scan continues after a match just to find a repeat, so the parser must have kept
      // repeated keys. A repeated unknown member is not noticed.
      if (found) return ctx.duplicate_field(f.key, m.value.end());
      found = &m.value;
    }
    if (!found) {
      if (f.required) return ctx.missing_field(f.key, e.content->end());
      rec.set(std::string(f.key), codec::Value());
      continue;
    }
    // A required Text field given as null counts as found and is refused here for its type, not as
    // missing.
    if (!check_field(*found, f.kind, ctx)) return false;
    rec.set(std::string(f.key), *found);
  }
  out = std::move(rec);
  return true;
}

}  // namespace

std::string_view Action::kind_name(Kind k) { return kNames[static_cast<size_t>(k)]; }

bool Action::codec_read(codec::Value& v, Action& out, codec::Ctx& ctx) {
  codec::External e;
  if (!codec::read_external(v, kNames, e, ctx)) return false;
  Action a;
  a.kind = static_cast<K>(e.index);
  const auto name = kNames[static_cast<size_t>(e.index)];
  codec::Array* t = nullptr;
  using F = FieldKind;
  switch (a.kind) {
    case K::RefreshHosts:
      // Accepts the bare name and also an object whose payload is null.
      if (!codec::external_unit(e, ctx)) return false;
      break;
    case K::Save: {
      Edits edits;
      if (!codec::external_newtype(e, edits, ctx)) return false;
      a.edits = std::move(edits);
      break;
    }
    case K::Announce: {
      HubEvent ev;
      if (!codec::external_newtype(e, ev, ctx)) return false;
      a.event = ev;
      break;
    }
    case K::Detect:
      // The device is optional, so {"Detect":null} decodes and leaves it unset.
      if (!codec::external_newtype(e, a.device, ctx)) return false;
      break;
    case K::Enqueue:
    case K::SendToGroup: {
      if (!tuple_elems(e, 2, name, ctx, t)) return false;
      UserMessage m;
      // Elements are read left to right and the first failure ends the read, so a bad thread id is
      // reported before a bad message.
      if (!codec::read((*t)[0], a.thread, ctx) || !codec::read((*t)[1], m, ctx)) return false;
      a.message = std::move(m);
      break;
    }
    case K::Dispatch:
    case K::RemoveThread:
      if (!tuple_elems(e, 2, name, ctx, t)) return false;
      if (!codec::read((*t)[0], a.thread, ctx) || !codec::read((*t)[1], a.flag, ctx)) return false;
      break;
    case K::RemovePending:
    case K::RetryPending:
      if (!tuple_elems(e, 2, name, ctx, t)) return false;
      if (!codec::read((*t)[0], a.thread, ctx) || !codec::read((*t)[1], a.text, ctx)) return false;
      break;
    case K::Answer:
      if (!tuple_elems(e, 3, name, ctx, t)) return false;
      // [3,"r1","allow"] gives thread 3, text "r1" and text2 "allow".
      if (!codec::read((*t)[0], a.thread, ctx) || !codec::read((*t)[1], a.text, ctx) ||
          !codec::read((*t)[2], a.text2, ctx))
        return false;
      break;
    case K::EnableTask:
      if (!tuple_elems(e, 2, name, ctx, t)) return false;
      // The first element is a text here, not a thread id: ["t",true] sets text to "t" and flag to
      // true, and thread stays 0.
      if (!codec::read((*t)[0], a.text, ctx) || !codec::read((*t)[1], a.flag, ctx)) return false;
      break;
    case K::Stop:
    case K::Read:
    case K::LoadThread:
    case K::StopGroup:
      if (!codec::external_newtype(e, a.thread, ctx)) return false;
      break;
    case K::DeleteWorkspace:
    case K::DeleteTask:
    case K::RunTask:
    case K::DeleteBot:
    case K::BotChat:
      if (!codec::external_newtype(e, a.text, ctx)) return false;
      break;
    case K::SaveTask: {
      ScheduledTask task;
      if (!codec::external_newtype(e, task, ctx)) return false;
      a.task = std::move(task);
      break;
    }
    case K::CreateBot:
      if (!read_record(e,
                       {{"profile", F::Profile, true},
                        {"preferred_agent", F::OptText, false},
                        {"access", F::Text, true},
                        {"workspace", F::OptText, false}},
                       a.record, ctx))
        return false;
      break;
    case K::ImportCloudBots:
      if (!read_record(e,
                       {{"base_url", F::Text, true},
                        {"agents", F::Agents, true},
                        {"workspace", F::OptText, false},
                        {"device", F::OptText, false}},
                       a.record, ctx))
        return false;
      break;
    case K::SyncZariBot:
      if (!read_record(e,
                       {{"entry", F::Entry, true},
                        {"workspace", F::OptText, false},
                        {"device", F::OptText, false}},
                       a.record, ctx))
        return false;
      break;
    case K::DeleteZariBot:
      if (!read_record(e, {{"entry_id", F::Text, true}, {"device", F::OptText, false}}, a.record,
                       ctx))
        return false;
      break;
    case K::EditBotProfile:
      if (!read_record(e, {{"id", F::Text, true}, {"profile", F::Profile, true}}, a.record, ctx))
        return false;
      break;
    case K::SaveBot:
      if (!read_record(e, {{"bot", F::BotRecord, true}, {"memory", F::OptPair, false}}, a.record,
                       ctx))
        return false;
      break;
    case K::SaveGroup:
      if (!read_record(e, {{"group", F::GroupRecord, true}, {"workspace", F::OptText, false}},
                       a.record, ctx))
        return false;
      break;
  }
  out = std::move(a);
  return true;
}

base::Result<Action> action_from_json_value(codec::Value v) {
  return codec::from_value<Action>(std::move(v));
}

}  // namespace mirvane::core
