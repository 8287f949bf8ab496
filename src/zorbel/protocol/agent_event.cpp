/*
 * Reads an AgentEvent in two steps: split_tag turns the kind into an index, then the entry of
 * kReaders at that index reads the body into the matching variant alternative.
 */
#include "zorbel/protocol/agent_event.h"

#include <utility>

namespace zorbel {

namespace {

template <size_t I>
bool read_kind(codec::Value& body, AgentEvent& out, codec::Ctx& ctx) {
  return codec::read_alternative<I>(body, out.event, ctx, "struct variant ");
}

using Reader = bool (*)(codec::Value&, AgentEvent&, codec::Ctx&);

template <size_t... I>
constexpr std::array<Reader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_kind<I>...};
}

constexpr auto kReaders =
    make_readers(std::make_index_sequence<std::variant_size_v<AgentEvent::Variant>>{});
static_assert(kReaders.size() == AgentEvent::kKinds.size());

}  // namespace

int AgentEvent::deserialize_kind(const codec::Value& tag, codec::Ctx& ctx) {
  return codec::match_tag(tag, kKinds, ctx);
}

bool AgentEvent::codec_read(codec::Value& v, AgentEvent& out, codec::Ctx& ctx) {
  // Saved before split_tag and put back on success and failure alike, so the caller's context
  // keeps its buffered state.
  bool was_buffered = ctx.buffered();
  int index = codec::split_tag(v, "kind", kKinds, "internally tagged enum AgentEvent", ctx);
  // The index test comes first, so -1 is not used as a subscript.
  bool ok = index >= 0 && kReaders[static_cast<size_t>(index)](v, out, ctx);
  ctx.set_buffered(was_buffered);
  return ok;
}

}  // namespace zorbel
