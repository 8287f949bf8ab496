/*
 * Checks the script page's rules on hand-made devices and login states: which devices are listed,
 * in which order, and which texts the platforms get. Descriptions are compared by their start or
 * end alone. The expected texts are English, so the tests rely on the translation giving back the
 * English key.
 */
#include "desktop/settings/script_rows.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using core::ScriptPlatform;

// A device reached through the account. The id is copied from name before the move takes it, so
// the two lines must keep this order.
Device device(std::string name, bool server, bool online) {
  Device d;
  d.id = name;
  d.name = std::move(name);
  d.server = server;
  d.account_online = online;
  d.via_account = true;
  return d;
}

TEST(ScriptRows, ListsReachableServersFirstByName) {
  std::vector<Device> all = {device("beta", true, true), device("Aaron", true, false), device("Alpha", true, true),
                             device("desk", false, true)};
  // self and ssh are online servers like Alpha, so only their is_self and ssh flags can keep them
  // out; desk is dropped for not being a server.
  Device self = device("self", true, true);
  self.is_self = true;
  Device ssh = device("ssh", true, true);
  ssh.ssh = true;
  all.push_back(self);
  all.push_back(ssh);
  std::vector<std::string> names;
  for (const Device& d : script_listed_devices(all)) names.push_back(d.name);
  // Aaron would be first by name but is offline, so it follows beta.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Aaron"}));
  EXPECT_TRUE(script_listed_devices({}).empty());
}

TEST(ScriptRows, Texts) {
  struct Case {
    ScriptPlatform platform;
    bool copied;
    std::string label;
    std::string description_start;
  } cases[] = {
      {ScriptPlatform::Unix, false, "Copy command", "Run this command in your server's terminal"},
      {ScriptPlatform::Windows, true, "Copied", "Command copied. Run it on your server"},
      {ScriptPlatform::Agent, false, "Copy prompt", "Send this prompt to an AI agent"},
      {ScriptPlatform::Agent, true, "Copied", "Prompt copied."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script_copy_label(c.platform, c.copied), c.label);
    EXPECT_TRUE(script_description(c.platform, c.copied).starts_with(c.description_start))
        << script_description(c.platform, c.copied);
  }
  // The end of the text shows that {site} was replaced by the account host.
  EXPECT_TRUE(script_description(ScriptPlatform::Unix, true).ends_with(" account.mirvane.app account."));
  EXPECT_EQ(script_prompt_sign(ScriptPlatform::Unix), "$");
  EXPECT_EQ(script_prompt_sign(ScriptPlatform::Windows), "PS>");
  EXPECT_FALSE(script_prompt_sign(ScriptPlatform::Agent));
  LoginStatus login;
  EXPECT_EQ(script_signed_out_caption(login), "Sign in in Cloud account to connect a server through your account.");
  login.kind = LoginStatus::Kind::Pending;
  EXPECT_EQ(script_signed_out_caption(login), "Waiting for you to approve in the browser…");
}

}  // namespace
}  // namespace mirvane::desktop
