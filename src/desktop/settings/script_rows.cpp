/*
 * Picks the devices and texts of the script page without touching any widget. The caller passes
 * the platform and whether the text was just copied, and both the copy button's label and the
 * description depend on that pair.
 */
#include "desktop/settings/script_rows.h"

#include "core/links/webhook_bots/records.h"
#include "core/model/i18n/i18n.h"

#include <algorithm>

namespace mirvane::desktop {

using core::i18n_translate_owned;

namespace {

// "{english} {site} account." translated as a whole.
std::string with_site(std::string_view english) {
  // The lookup key is the full sentence with {site} still in it, so changing the English words at
  // the caller changes the key too.
  const std::string key = std::string(english) + " {site} account.";
  return core::i18n_translate_fmt(key, {{"site", std::string(core::kAccountSiteHost)}});
}

}  // namespace

std::vector<Device> script_listed_devices(const std::vector<Device>& devices) {
  std::vector<Device> out = listed_devices(devices);
  // listed_devices() has already put the devices in order, and erase_if keeps the order of those
  // left, so no second sort is needed.
  std::erase_if(out, [](const Device& d) { return !d.server; });
  return out;
}

std::string script_signed_out_caption(const LoginStatus& login) {
  if (login.kind == LoginStatus::Kind::Pending) return i18n_translate_owned("Waiting for you to approve in the browser…");
  return i18n_translate_owned("Sign in in Cloud account to connect a server through your account.");
}

std::string script_copy_label(core::ScriptPlatform platform, bool copied) {
  // Copied wins over the platform: the agent prompt's button reads the same as a command's.
  if (copied) return i18n_translate_owned("Copied");
  return i18n_translate_owned(platform == core::ScriptPlatform::Agent ? "Copy prompt" : "Copy command");
}

std::string script_description(core::ScriptPlatform platform, bool copied) {
  if (platform == core::ScriptPlatform::Agent)
    return i18n_translate_owned(
        copied ? "Prompt copied. Send it to an agent on the target machine to install and connect Mirvane."
               : "Send this prompt to an AI agent on the target machine. It will read the installation skill and "
                 "walk you through signing in.");
  if (copied)
    return with_site("Command copied. Run it on your server and follow the prompt to sign in with the same");
  return i18n_translate_owned(
      "Run this command in your server's terminal to install Mirvane, start the background service, and sign in.");
}

std::optional<std::string> script_prompt_sign(core::ScriptPlatform platform) {
  switch (platform) {
    case core::ScriptPlatform::Unix: return std::string("$");
    case core::ScriptPlatform::Windows: return std::string("PS>");
    case core::ScriptPlatform::Agent: break;
  }
  // Reached for Agent, whose text is a prompt and no shell command; the page hides the sign label
  // then.
  return std::nullopt;
}

}  // namespace mirvane::desktop
