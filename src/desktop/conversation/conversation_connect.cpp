// The view's side of the connector cards: their state for the row
// builder, and the connect flow (the browser, the service's wait calls,
// the automatic message once connected).

#include "desktop/conversation/conversation_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/conversation/transcript_widgets.h"

#include <QDesktopServices>
#include <QUrl>

namespace mirvane::desktop {

using namespace transcript_widgets;

// Builds a connector card's state and runs its connect flow. The state is a snapshot of connects_,
// unsent_ and refused_, all looked up by the card's session id, plus callbacks that change them
// and then call refresh(). Starting opens the browser, begins a wait and chains service calls
// until one brings an outcome or the calls run out. The outcome goes through connects_, which may
// hand back a message to send as a reply.
ConnectorCardState ConversationView::connector_state(const core::ConnectorCard& card, bool is_last) {
  ConnectorCardState s;
  s.status = effective_connect_status(card, connects_.find(card.session_id));
  s.unsent = unsent_.count(card.session_id) > 0;
  s.refused = refused_.count(card.session_id) > 0;
  s.kit = kit_;
  s.connector_avatar = lookups_.connector_avatar;
  s.start = [this, card, is_last] { start_connect(card, is_last); };
  // Read now, not on click, so a cancel names the thread this state was built for; 0 when there is
  // none.
  const uint64_t thread = thread_id_.value_or(0);
  s.cancel = [this, session = card.session_id, is_last, thread] {
    connects_.cancel(session);
    if (is_last && activity_.running) Q_EMIT stop_turn(thread);
    refresh();
  };
  s.reply = [this, session = card.session_id](const std::string& message) {
    // A failed send adds the refused mark but leaves an unsent mark standing; only a successful
    // one clears both.
    if (send_reply(message)) {
      unsent_.erase(session);
      refused_.erase(session);
    } else {
      refused_.insert(session);
    }
    refresh();
  };
  return s;
}

void ConversationView::start_connect(const core::ConnectorCard& card, bool is_last) {
  const QUrl url(q(card.connect_url));
  const QString scheme = url.scheme().toLower();
  // openUrl passes other schemes to whatever program handles them, so only web links are opened;
  // the wait begins either way.
  if (scheme == "http" || scheme == "https") QDesktopServices::openUrl(url);
  const uint64_t generation = connects_.begin_wait(card.session_id);
  unsent_.erase(card.session_id);
  refresh();
  wait_connect(card.session_id, card.connector, card.title, is_last, generation, 0);
}

void ConversationView::wait_connect(std::string session, std::string connector, std::string title,
                                    bool is_last, uint64_t generation, int call) {
  const Post post = ui_post();
  base::codec::Value params = connector_wait_params(session, connector, machine_);
  desktop_service_call<base::codec::Value>(
      transport_, runner_, post, "connectors.wait", std::move(params),
      [this, session, connector, title, is_last, generation, call](base::Result<base::codec::Value> r) {
        std::optional<ConnectStatus> outcome;
        if (!r.ok()) {
          outcome = ConnectStatus(core::ConnectorAuthorizationFailed{r.error().full()});
        } else {
          outcome = connector_wait_outcome(r.value());
        }
        if (!outcome) {
          // Still pending: ask again, at most eight times in all.
          if (call + 1 < kConnectWaitCalls) {
            wait_connect(session, connector, title, is_last, generation, call + 1);
          }
          return;
        }
        // The generation from begin_wait goes unchanged through each repeat, tying the outcome to
        // the wait that asked for it.
        std::optional<std::string> message =
            connects_.apply_outcome(session, generation, std::move(*outcome), title, is_last);
        if (message && !send_reply(*message)) unsent_.insert(session);
        refresh();
      });
}

}  // namespace mirvane::desktop
