/*
 * Reads loosely typed JSON values into the three item records, stopping with nullopt once a
 * required part is absent or mistyped. The string fields go through text_at, which also covers
 * items that are not objects, while a card is written back to text and handed to the core decoder.
 * A mistyped optional field does not reject the item.
 */
#include "desktop/surfaces/surface_items.h"

#include "base/codec/writer.h"

namespace mirvane::desktop {

namespace {

std::optional<std::string> text_at(const base::codec::Value& item, std::string_view key) {
  const base::codec::Value* v = item.is_object() ? item.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

std::optional<UrlItem> url_item(const base::codec::Value& item) {
  auto url = text_at(item, "url");
  if (!url) return std::nullopt;
  return UrlItem{std::move(*url), text_at(item, "device")};
}

std::optional<PathItem> path_item(const base::codec::Value& item) {
  auto path = text_at(item, "path");
  if (!path || path->empty()) return std::nullopt;
  return PathItem{std::filesystem::path(*path), text_at(item, "device")};
}

std::optional<CardItem> card_item(const base::codec::Value& item) {
  if (!item.is_object()) return std::nullopt;
  const base::codec::Value* card = item.find("card");
  base::codec::TextWriter w;
  // Without a "card" key the whole item is taken as the card record.
  w.value(card ? *card : item);
  if (w.error()) return std::nullopt;
  auto decoded = core::decode_ui_card(w.take());
  if (!decoded.ok()) return std::nullopt;
  CardItem out{0, text_at(item, "title"), std::move(decoded).value()};
  // A thread that is not an unsigned number leaves 0.
  if (const base::codec::Value* t = item.find("thread"); t && t->is_u64()) out.thread = t->as_u64();
  return out;
}

}  // namespace mirvane::desktop
