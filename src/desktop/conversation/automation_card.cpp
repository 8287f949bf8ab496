/*
 * Maps an automation prompt to plain data describing its card, without touching a widget. Each
 * kind of prompt takes one branch that fills in title, body, two buttons and the follow-up
 * message. Titles and bodies leave here translated, while button labels and the message stay in
 * English for whoever uses them to translate. Because the result depends only on the prompt and
 * the translations, it can be tested without a window.
 */
#include "desktop/conversation/automation_card.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {
namespace {

constexpr const char* kOpenSettings = "Open Automation Settings";

AutomationButton button(const char* name, const char* label, AutomationAction action) {
  AutomationButton b;
  b.name = name;
  b.label = label;
  b.action = action;
  return b;
}

}  // namespace

// The last two branches read the prompt as BrowserUnavailable through std::get, which throws on
// any other alternative, so a new kind of prompt needs its own branch ahead of them.
AutomationCardLook automation_card_look(const core::AutomationPrompt& prompt) {
  AutomationCardLook look;
  // The default for the two computer prompts; both browser branches replace it.
  look.icon = "monitor";
  if (const auto* p = std::get_if<core::ComputerPermissions>(&prompt)) {
    std::string permissions;
    if (p->accessibility) permissions = core::i18n_translate("Accessibility");
    if (p->screen_recording) {
      // The separator goes in only after a first name: both flags set gives "Accessibility /
      // Screen Recording", screen recording alone gives just its own name.
      if (!permissions.empty()) permissions += " / ";
      permissions += core::i18n_translate("Screen Recording");
    }
    look.title = core::i18n_translate("macOS Permissions Required");
    look.body = core::i18n_translate_fmt(
        "Grant {permissions} in Settings → Automation so Mirvane can inspect and control desktop apps.",
        {{"permissions", permissions}});
    look.main = button("chat-auto-settings", kOpenSettings, AutomationAction::OpenSettings);
    // The button names differ from prompt to prompt even where label and action are the same, so
    // each button can be found by its own id.
    look.second = button("chat-auto-perm-continue", "Continue", AutomationAction::Continue);
    look.message = "I've granted the required permissions. Please continue.";
  } else if (std::holds_alternative<core::ComputerUseOff>(prompt)) {
    look.title = core::i18n_translate("Computer Use is Off");
    look.body = core::i18n_translate(
        "Turn on Computer Use and grant macOS permissions in Settings → Automation so agents can "
        "operate apps on this Mac.");
    look.main = button("chat-auto-cu-settings", kOpenSettings, AutomationAction::OpenSettings);
    look.second = button("chat-auto-cu-continue", "Continue", AutomationAction::Continue);
    look.message = "I've enabled Computer Use. Please continue.";
  } else if (std::get<core::BrowserUnavailable>(prompt).extension_connected) {
    look.icon = "globe";
    look.title = core::i18n_translate("Browser Use is Off");
    look.body = core::i18n_translate(
        "The Mirvane Browser Extension is connected. Turn on Browser Use in Settings → Automation to "
        "let agents operate Chrome.");
    look.main = button("chat-auto-enable-browser", "Enable Browser Use", AutomationAction::EnableBrowser);
    // This card has no Continue button: its main button turns the feature on, and the message goes
    // along with that action instead. Settings moves to second place.
    look.second = button("chat-auto-browser-settings", kOpenSettings, AutomationAction::OpenSettings);
    look.message = "I've enabled Browser Use. Please continue.";
  } else {
    look.icon = "globe";
    look.title = core::i18n_translate("Browser Extension Setup Required");
    look.body = core::i18n_translate(
        "Install and connect the Mirvane Browser Extension (or enable Headless Browser) in Settings → "
        "Automation.");
    look.main = button("chat-auto-browser-settings", kOpenSettings, AutomationAction::OpenSettings);
    look.second = button("chat-auto-browser-continue", "Continue", AutomationAction::Continue);
    look.message = "I've configured Browser Use. Please continue.";
  }
  return look;
}

}  // namespace mirvane::desktop
