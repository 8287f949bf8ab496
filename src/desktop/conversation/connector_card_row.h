// The card of a connector the agent asks to connect: its logo, title and
// text, and by the connect flow's state "Connect" and "Cancel", "Waiting
// for browser…", the connected account with "Grant access" and
// "Continue", "Cancelled", an expired link, or the error with "Retry".
// UI thread only.
#pragma once

#include "core/model/turn_cards/turn_cards.h"
#include "desktop/conversation/connect_states.h"
#include "desktop/conversation/row_build.h"
#include "desktop/kit/kit_context.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The card's flow as the view keeps it, and where its buttons go.
struct ConnectorCardState {
  // The flow's state; none before a Connect.
  std::optional<ConnectStatus> status;
  // The automatic message of the connected card was refused by the busy
  // thread (Continue is offered), and a Continue was refused too.
  bool unsent = false;
  bool refused = false;
  // The logos (none: the connector's letter), and the fetch of a logo
  // the card names but the kit lacks.
  KitContext* kit = nullptr;
  std::function<void(const std::string& connector, const std::string& url)> connector_avatar;
  // Connect, Connect again and Retry; Cancel; Continue with `message`.
  std::function<void()> start;
  std::function<void()> cancel;
  std::function<void(const std::string& message)> reply;
};

// The card named "chat-connect-card-`n`"; `answerable`: the card is in
// the last turn and nothing runs.
QWidget* connector_card_row(const RowBuild& b, const ConnectorCardState& s, const core::ConnectorCard& card,
                            size_t n, bool answerable, QWidget* parent);

}  // namespace mirvane::desktop
