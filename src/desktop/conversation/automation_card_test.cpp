/*
 * Checks the prompt-to-card mapping as plain data, with no widgets built. One test walks a table
 * holding a case for each branch of the mapping, the other pins how the permissions body is
 * assembled from its two flags. Expected titles and bodies are the English source strings, so the
 * tests rely on translation returning its input unchanged.
 */
#include "desktop/conversation/automation_card.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// The body is not compared here; the permissions body has its own test below.
TEST(AutomationCardLook, EachPromptHasItsTextsButtonsAndMessage) {
  struct Case {
    core::AutomationPrompt prompt;
    const char* icon;
    const char* title;
    const char* main;
    AutomationAction main_action;
    const char* second;
    AutomationAction second_action;
    const char* message;
  };
  using A = AutomationAction;
  // BrowserUnavailable appears twice because its flag picks between two different cards, with the
  // settings button second in one and main in the other.
  const Case cases[] = {
      {core::ComputerPermissions{true, false}, "monitor", "macOS Permissions Required", "chat-auto-settings",
       A::OpenSettings, "chat-auto-perm-continue", A::Continue,
       "I've granted the required permissions. Please continue."},
      {core::ComputerUseOff{}, "monitor", "Computer Use is Off", "chat-auto-cu-settings", A::OpenSettings,
       "chat-auto-cu-continue", A::Continue, "I've enabled Computer Use. Please continue."},
      {core::BrowserUnavailable{true}, "globe", "Browser Use is Off", "chat-auto-enable-browser",
       A::EnableBrowser, "chat-auto-browser-settings", A::OpenSettings,
       "I've enabled Browser Use. Please continue."},
      {core::BrowserUnavailable{false}, "globe", "Browser Extension Setup Required",
       "chat-auto-browser-settings", A::OpenSettings, "chat-auto-browser-continue", A::Continue,
       "I've configured Browser Use. Please continue."},
  };
  for (const Case& c : cases) {
    const AutomationCardLook look = automation_card_look(c.prompt);
    // Adds the case's title to any failure message, which would otherwise not say which row of the
    // table failed.
    SCOPED_TRACE(c.title);
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_EQ(look.title, c.title);
    EXPECT_EQ(look.main.name, c.main);
    EXPECT_EQ(look.main.action, c.main_action);
    // An ASSERT, since the next lines dereference the optional; on failure it leaves the whole
    // test, so later cases do not run.
    ASSERT_TRUE(look.second.has_value());
    EXPECT_EQ(look.second->name, c.second);
    EXPECT_EQ(look.second->action, c.second_action);
    EXPECT_EQ(look.message, c.message);
  }
}

TEST(AutomationCardLook, ThePermissionsBodyNamesWhatIsMissing) {
  // The arguments follow the field order of ComputerPermissions: accessibility, then screen
  // recording.
  const auto body = [](bool a, bool s) { return automation_card_look(core::ComputerPermissions{a, s}).body; };
  // A single missing permission must appear without the " / " separator.
  EXPECT_EQ(body(false, true),
            "Grant Screen Recording in Settings → Automation so Mirvane can inspect and control desktop apps.");
  EXPECT_EQ(body(true, true),
            "Grant Accessibility / Screen Recording in Settings → Automation so Mirvane can inspect and "
            "control desktop apps.");
}

}  // namespace
}  // namespace mirvane::desktop
