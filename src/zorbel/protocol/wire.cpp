#include "zorbel/protocol/wire.h"

#include <fmt/format.h>

namespace zorbel {

namespace {

template <size_t I>
bool read_body(codec::Value& body, WireMsg& out, codec::Ctx& ctx) {
  // The event body is a plain record; the others are the union's own
  // variants and are named so in length errors.
  constexpr std::string_view prefix =
      std::is_same_v<std::variant_alternative_t<I, WireMsg::Variant>, EventEnvelope>
          ? "struct "
          : "struct variant ";
  return codec::read_alternative<I>(body, out.msg, ctx, prefix);
}

using Reader = bool (*)(codec::Value&, WireMsg&, codec::Ctx&);

template <size_t... I>
constexpr std::array<Reader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_body<I>...};
}

constexpr auto kReaders =
    make_readers(std::make_index_sequence<std::variant_size_v<WireMsg::Variant>>{});

}  // namespace

bool WireMsg::codec_read(codec::Value& v, WireMsg& out, codec::Ctx& ctx) {
  bool was_buffered = ctx.buffered();
  int index = codec::split_tag(v, "type", kTypes, "internally tagged enum WireMsg", ctx);
  bool ok = index >= 0 && kReaders[static_cast<size_t>(index)](v, out, ctx);
  ctx.set_buffered(was_buffered);
  return ok;
}

mirvane::base::Result<size_t> wire_msg_variant_index(std::string_view tag) {
  for (size_t i = 0; i < WireMsg::kTypes.size(); ++i)
    if (WireMsg::kTypes[i] == tag) return i;
  return mirvane::base::Error(fmt::format("unknown variant `{}`, expected {}", tag,
                                          codec::names_text(WireMsg::kTypes)));
}

mirvane::base::Result<WireMsg> wire_msg_from_json(std::string_view text) {
  return codec::from_json<WireMsg>(text);
}

mirvane::base::Result<WireMsg> wire_msg_from_value(codec::Value value) {
  return codec::from_value<WireMsg>(std::move(value));
}

mirvane::base::Result<std::string> wire_msg_to_json(const WireMsg& msg) {
  codec::TextWriter w;
  WireMsg::codec_write(w, msg);
  if (w.error()) return mirvane::base::Error(*w.error());
  return w.take();
}

}  // namespace zorbel
