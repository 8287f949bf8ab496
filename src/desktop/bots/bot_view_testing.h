// Test support: a bot conversation view with a kit of its own, shown at a
// given size, for tests that draw conversations into it.
#pragma once

#include "desktop/bots/bot_conversation_view.h"
#include "desktop/kit/kit_context.h"

#include <QSize>

namespace mirvane::desktop {

struct ShownBotConversation {
  explicit ShownBotConversation(QSize size) {
    view.resize(size);
    view.show();
  }
  KitContext kit;
  BotConversationView view{&kit};
};

}  // namespace mirvane::desktop
