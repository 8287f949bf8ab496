// The cards of private messages between bots, both sides in one frame: a
// message this conversation's bot sent ("Sent private message to {name}",
// one per exchange of a reply or of a working bot) and one another bot
// sent into this conversation ("Private message from {name}"), each with
// the other side's line ("To" / "From"), the query and the answer's state.
// The look is plain data; the widget draws it, collapsed while its key is
// among the toggled cards.
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/peer_exchange.h"
#include "desktop/bots/bot_conversation.h"
#include "desktop/kit/kit_context.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace mirvane::desktop {

struct PeerCardLook {
  enum class Answer : uint8_t { Waiting, Failed, Replied };
  // Element ids of the card, its header, the other side's line, the query
  // and the reply text.
  std::string card_id;
  std::string toggle_id;
  std::string jump_id;
  std::string query_id;
  std::string reply_id;
  // Collapsed while this key is toggled.
  std::string toggle_key;
  std::string header;
  // "To" or "From", translated.
  std::string line_label;
  std::string avatar;
  std::string avatar_seed;
  std::string name;
  // The other side's own chat, opened from its line.
  std::optional<uint64_t> jump_thread;
  std::string query;
  Answer answer = Answer::Waiting;
  std::string answer_line;
  // The replied text.
  std::string reply;
};

// An exchange the bot of `row_key` ("msg-3", "live-<bot id>") sent, the
// `index`th of its list.
PeerCardLook outgoing_peer_card(const core::PeerExchange& exchange, const std::string& row_key, size_t index);
// A private message into `thread`, shown by its Peer row.
PeerCardLook incoming_peer_card(const BotConversationRow& row, uint64_t thread);

struct PeerCardActions {
  std::function<void(const std::string& key)> toggle;
  std::function<void(uint64_t thread)> open_thread;
};

// The card, at most 84 % of `width` wide. `kit` draws the avatar (none: a
// disc).
QWidget* peer_card_widget(const PeerCardLook& look, bool collapsed, KitContext* kit, const PeerCardActions& actions,
                          int width, QWidget* parent);

}  // namespace mirvane::desktop
