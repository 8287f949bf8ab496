// The records the window's conversation panel hands the side area (an
// address to browse, a card to show, a named item to show), read from
// their JSON form. Anything missing or of the wrong type reads as none.
#pragma once

#include "base/codec/value.h"
#include "core/model/ui_cards/ui_card.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

// {"url": text, "device"?: text}
struct UrlItem {
  std::string url;
  std::optional<std::string> device;
};
std::optional<UrlItem> url_item(const base::codec::Value& item);

// {"path": text (not empty), "device"?: text}
struct PathItem {
  std::filesystem::path path;
  std::optional<std::string> device;
};
std::optional<PathItem> path_item(const base::codec::Value& item);

// {"card": card record, "thread"?: number, "title"?: text}, or the card
// record alone. The title defaults to the card's blank title.
struct CardItem {
  std::uint64_t thread = 0;
  std::optional<std::string> title;
  core::UiCard card;
};
std::optional<CardItem> card_item(const base::codec::Value& item);

}  // namespace mirvane::desktop
