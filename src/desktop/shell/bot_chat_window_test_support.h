// Test support: the first window of a desktop on a service and the widgets
// of its bot chat, found by their object names (null where one is missing).
// The bot conversation view is made as the first bot or group chat shows:
// until then `view` is null, and bot_view finds it after.
#pragma once

#include "desktop/bots/bot_conversation_view.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/workspace.h"

#include <QPlainTextEdit>

namespace mirvane::desktop::bots_testing {

struct BotChatWindow {
  MainWindow* window = nullptr;
  Workspace* workspace = nullptr;
  QPlainTextEdit* input = nullptr;  // the composer's text input
  BotConversationView* view = nullptr;
  ComposerWidget* composer = nullptr;
};

inline BotConversationView* bot_view(MainWindow* window) {
  return window->findChild<BotConversationView*>("bot-conversation");
}

inline BotChatWindow bot_chat_window(ServeDesktop& desktop) {
  BotChatWindow w;
  w.window = desktop.window();
  w.workspace = w.window->workspace();
  w.input = w.window->findChild<QPlainTextEdit*>("composer-input");
  w.view = bot_view(w.window);
  w.composer = w.window->findChild<ComposerWidget*>("composer");
  return w;
}

}  // namespace mirvane::desktop::bots_testing
