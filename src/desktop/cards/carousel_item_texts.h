// The texts of one carousel item that are computed rather than shown as
// written: the avatar letters and what the item's copy button copies.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The first character of the first two words of the name (trimmed), else
// of the handle without its leading "@"s; ASCII letters capitalised. "•"
// when there is none.
std::string carousel_item_initials(std::string_view name, std::string_view handle);

// The first non-blank of `copy_text`, the reply's body and the item's body,
// as stored; nothing when all are blank.
std::optional<std::string> carousel_item_copy_text(const core::CarouselCardItem& item);

}  // namespace mirvane::desktop
