// The standalone HTML page of a chart, map or widget card for the web view
// beside the chat, with the bridge (`window.mirvane`) through which the
// page sends replies, copies text and opens links, and the decoder of the
// messages that bridge posts.
#pragma once

#include "base/result.h"
#include "core/model/ui_cards/ui_card.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mirvane::core {

// What a page may ask of the app.
struct BridgeSubmit {
  std::string payload;  // the reply text
  static constexpr auto codec_layout() {
    return ui_codec::record("BridgeSubmit", ui_codec::required("payload", &BridgeSubmit::payload));
  }
};
struct BridgeCopy {
  std::string text;
  static constexpr auto codec_layout() {
    return ui_codec::record("BridgeCopy", ui_codec::required("text", &BridgeCopy::text));
  }
};
struct BridgeOpenUrl {
  std::string url;
  static constexpr auto codec_layout() {
    return ui_codec::record("BridgeOpenUrl", ui_codec::required("url", &BridgeOpenUrl::url));
  }
};

struct BridgeMessage {
  std::variant<BridgeSubmit, BridgeCopy, BridgeOpenUrl> value;
  static constexpr std::array<std::string_view, 3> kTags = {"submit", "copy", "open_url"};
  static bool codec_read(ui_codec::Value& v, BridgeMessage& out, ui_codec::Ctx& ctx);
};

// Where a map page loads its 256-pixel tiles from: "{z}/{x}/{y}.png" below
// this address. The app passes the user's setting.
inline constexpr std::string_view kDefaultTileServer = "https://tile.openstreetmap.org";

struct CardPageOptions {
  std::string tile_server = std::string(kDefaultTileServer);
};

// The page of a chart, map or widget card in the light or dark theme;
// nothing for the other card types.
std::optional<std::string> ui_card_html_page(const UiCard& card, bool dark,
                                             const CardPageOptions& options = {});

// One message a page posted: {"type":"submit","payload":...} (the tag
// anywhere among the keys) or ["submit", ...]. Other keys are ignored.
base::Result<BridgeMessage> decode_bridge_message(std::string_view json);

// A JSON text made safe to stand inside a script element: "</" and "<!--"
// cannot end or unbalance the element.
std::string script_safe_json(std::string json);

}  // namespace mirvane::core
