/*
 * Drives SettingsAutomation through a fake call layer that holds each request until the test
 * answers it, so the time between sending and replying can be checked as well as the result.
 * Fixture joins the fake, a notification counter and the state; a test calls a method, reads what
 * was sent, then answers by hand and checks the fields. Loads wait in one queue, changes and
 * permission checks together in another, and each queue is answered oldest first. The functions
 * that turn replies into views and texts are checked from tables without the fake.
 */
#include "desktop/settings/automation_state.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The result is unwrapped without a check, so the text passed in must be well-formed JSON.
codec::Value json(const char* text) { return codec::parse(text).value(); }
std::string text_of(const codec::Value& v) { return codec::to_json(v).value(); }

// Holds every call until the test answers it, and records what was sent.
struct HeldCalls : AutomationCalls {
  // `params` depends on `kind`: empty for a load, the JSON text of the changes for an update,
  // "true" or "false" for the request flag of a permission check.
  struct Sent {
    std::string kind;
    Device device;
    std::string params;
  };
  std::vector<Sent> sent;
  std::deque<std::function<void(base::Result<AutomationLoad>)>> loads;
  // Updates and permission checks share this queue because their callbacks have the same type; a
  // test that has both waiting must answer them in the order they were sent.
  std::deque<std::function<void(base::Result<codec::Value>)>> replies;
  void automation_load(const Device& device, std::function<void(base::Result<AutomationLoad>)> done) override {
    sent.push_back({"load", device, ""});
    loads.push_back(std::move(done));
  }
  void automation_update(const Device& device, codec::Value changes,
                         std::function<void(base::Result<codec::Value>)> done) override {
    sent.push_back({"update", device, text_of(changes)});
    replies.push_back(std::move(done));
  }
  void computer_permissions(const Device& device, bool request,
                            std::function<void(base::Result<codec::Value>)> done) override {
    sent.push_back({"permissions", device, request ? "true" : "false"});
    replies.push_back(std::move(done));
  }
  // The callback leaves the queue before it runs, so a call started from inside it is queued
  // behind the remaining ones and the answered one is already gone. At least one load must be
  // waiting, since front() of an empty deque is undefined.
  void answer_load(base::Result<AutomationLoad> r) {
    auto done = std::move(loads.front());
    loads.pop_front();
    done(std::move(r));
  }
  // Answers the oldest waiting change or permission check, with the same need for a non-empty
  // queue as answer_load().
  void answer(base::Result<codec::Value> r) {
    auto done = std::move(replies.front());
    replies.pop_front();
    done(std::move(r));
  }
};

// Member order matters: `a` is built from `calls` and its callback increments `notified`, so both
// are declared before it and outlive it.
struct Fixture {
  std::shared_ptr<HeldCalls> calls = std::make_shared<HeldCalls>();
  int notified = 0;
  SettingsAutomation a{calls, [this] { ++notified; }};
};

// Builds a two-step error chain: failure("config", "unreachable") is expected to read "config:
// unreachable", outer part first.
base::Error failure(const char* outer, const char* inner) { return base::Error(inner).context(outer); }

AutomationLoad load_of(base::Result<core::Policy> policy, base::Result<codec::Value> browser,
                       base::Result<codec::Value> permissions, std::optional<core::Policy> local = std::nullopt) {
  return AutomationLoad(AutomationState{std::move(policy), std::move(browser), std::move(permissions)},
                        std::move(local));
}

// Serves both as the reply and as the expected value, so a test can compare whole policies with
// ==.
core::Policy policy_with_site(const char* site) {
  core::Policy p;
  p.browser_use_enabled = true;
  p.allowed_sites = {site};
  return p;
}

TEST(AutomationState, StatusRepliesReadAsTheirFieldsWithWrongTypesCountingAsAbsent) {
  struct Case {
    const char* reply;
    bool connected, headless;
    const char* browser;
    const char* version;
  };
  // The second row shows that neither "yes" nor 1 counts as true and that a numeric browser name
  // falls back to "chrome". In the third a string in place of the extension object costs the
  // browser and version but not the connected flag, and in the fourth a reply that is no object
  // gives all defaults.
  const Case cases[] = {
      {R"({"extension_connected":true,"headless_available":true,"extension":{"browser":"edge","extension_version":"1.2"}})",
       true, true, "edge", "1.2"},
      {R"({"extension_connected":"yes","headless_available":1,"extension":{"browser":7}})", false, false, "chrome", ""},
      {R"({"extension_connected":true,"extension":"chrome"})", true, false, "chrome", ""},
      {R"([1,2])", false, false, "chrome", ""},
  };
  for (const Case& c : cases) {
    const BrowserUseState v = browser_view(json(c.reply));
    EXPECT_EQ(v.connected, c.connected) << c.reply;
    EXPECT_EQ(v.headless_ready, c.headless) << c.reply;
    EXPECT_EQ(v.browser, c.browser) << c.reply;
    EXPECT_EQ(v.version, c.version) << c.reply;
  }
  EXPECT_FALSE(browser_view(std::nullopt).connected);
  // The first row supplies both parts of the bracket: browser "edge" and version "1.2" become
  // "(edge 1.2)".
  EXPECT_EQ(browser_use_description(browser_view(json(cases[0].reply))), "Extension connected (edge 1.2)");
  EXPECT_EQ(browser_use_description(BrowserUseState{}), "Install the Mirvane Browser Extension first to enable.");
  EXPECT_EQ(headless_description(BrowserUseState{}),
            "Run a background headless Chromium without the browser extension. (Chromium not detected)");
}

TEST(AutomationState, ComputerUseStatusLineAndNoticeFollowThePermissionReply) {
  struct Case {
    const char* reply;  // nullptr: no reply
    bool device_chosen, has_error;
    const char* line;
  };
  // A reply is judged before the error flag: the second row has an error and still asks for the
  // permissions, and the last says unsupported despite one. Without a reply, the "could not check"
  // line needs both a chosen device and an error. An empty app_name gives the default name
  // "Mirvane".
  const Case cases[] = {
      {R"({"supported":true,"accessibility":true,"screen_recording":true})", false, false,
       "Ready — Accessibility and Screen Recording permissions are granted."},
      {R"({"supported":true,"accessibility":true,"screen_recording":false,"app_name":"Mirvane Beta"})", true, true,
       "Enable “Mirvane Beta” in macOS Accessibility and Screen Recording below."},
      {R"({"supported":true,"app_name":""})", false, false,
       "Enable “Mirvane” in macOS Accessibility and Screen Recording below."},
      {nullptr, true, true, "Could not check Computer Use permissions on this device."},
      {nullptr, false, true, "Computer Use is currently available on macOS devices only."},
      {nullptr, true, false, "Computer Use is currently available on macOS devices only."},
      {R"({"supported":false})", true, true, "Computer Use is currently available on macOS devices only."},
  };
  for (const Case& c : cases) {
    std::optional<codec::Value> reply;
    if (c.reply) reply = json(c.reply);
    EXPECT_EQ(computer_status_line(reply, c.device_chosen, c.has_error), c.line) << (c.reply ? c.reply : "none");
  }
  // Full permissions win over the request flag. In the next two checks screen_recording is absent
  // and counts as missing, so the flag decides between the "Opened" text and the plain refresh
  // text.
  EXPECT_EQ(permissions_notice(json(R"({"accessibility":true,"screen_recording":true})"), true),
            "All required macOS permissions are granted.");
  EXPECT_EQ(permissions_notice(json(R"({"accessibility":true})"), true),
            "Opened macOS permission check. Grant the missing permission(s) in System Settings, then click Check "
            "Permissions.");
  EXPECT_EQ(permissions_notice(json(R"({"accessibility":true})"), false), "Permission status refreshed.");
  // The System Settings button: this computer's missing permission, and
  // only where this computer does computer use.
  EXPECT_TRUE(shows_open_system_settings(false, false, true));
  // Each of these changes one argument of the shown case above: no computer use here, another
  // device chosen, permission already granted.
  EXPECT_FALSE(shows_open_system_settings(false, false, false));
  EXPECT_FALSE(shows_open_system_settings(false, true, true));
  EXPECT_FALSE(shows_open_system_settings(true, false, true));
}

TEST(AutomationState, ALoadAppliesEachReplyAndShowsTheFirstFailureInCallOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
    bool policy_ok, browser_ok, permissions_ok;
    std::optional<std::string> error;
    bool policy_replaced;
  };
  // Failures rank policy, browser, permissions. In the third row policy and browser both fail and
  // the "config" error is shown; in the fourth the local policy takes the place of the failed one,
  // so the browser error is the first left.
  const Case cases[] = {
      {"all answer", "mac", true, true, true, std::nullopt, true},
      {"browser and permissions fail", "mac", true, false, false, "browser: no extension host", true},
      {"policy of a device fails first", "mac", false, false, true, "config: unreachable", false},
      // This computer's file stands in for its policy: no error of it.
      {"policy of this computer fails", std::nullopt, false, false, true, "browser: no extension host", true},
      {"only permissions fail", std::nullopt, true, true, false, "permissions: not macOS", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.a.select_device(c.device);
    // A new state already shows this computer, so selecting no device changes nothing and starts
    // no load; the test has to start it.
    if (!c.device) f.a.load();
    ASSERT_TRUE(f.a.loading()) << c.name;
    ASSERT_EQ(f.calls->sent.back().kind, "load");
    EXPECT_EQ(f.calls->sent.back().device, c.device);
    // A second load while one runs is refused.
    f.a.load();
    EXPECT_EQ(f.calls->loads.size(), 1u) << c.name;
    base::Result<core::Policy> policy = c.policy_ok ? base::Result<core::Policy>(policy_with_site("https://a.test"))
                                                    : base::Result<core::Policy>(failure("config", "unreachable"));
    std::optional<core::Policy> local;
    // Only a load of this computer whose policy call failed carries a stored policy.
    if (!c.device && !c.policy_ok) local = policy_with_site("https://a.test");
    f.calls->answer_load(load_of(std::move(policy),
                                 c.browser_ok ? base::Result<codec::Value>(json(R"({"extension_connected":true})"))
                                              : base::Result<codec::Value>(failure("browser", "no extension host")),
                                 c.permissions_ok ? base::Result<codec::Value>(json(R"({"supported":false})"))
                                                  : base::Result<codec::Value>(failure("permissions", "not macOS")),
                                 local));
    // A load counts as finished even when some of its replies failed.
    EXPECT_TRUE(f.a.loaded()) << c.name;
    EXPECT_FALSE(f.a.loading()) << c.name;
    EXPECT_EQ(f.a.error(), c.error) << c.name;
    // When a chosen device's policy fails, the policy from before the load stays, here the default
    // one, which differs from the expected site policy.
    EXPECT_EQ(f.a.policy() == policy_with_site("https://a.test"), c.policy_replaced) << c.name;
    EXPECT_EQ(f.a.browser_status().has_value(), c.browser_ok) << c.name;
    EXPECT_EQ(f.a.permissions().has_value(), c.permissions_ok) << c.name;
    // A finished load, even a failed one, is not started again by a draw.
    f.a.load_if_needed();
    EXPECT_TRUE(f.calls->loads.empty()) << c.name;
  }
}

TEST(AutomationState, ChangesSendOneKeyAndApplyTheReturnedPolicyWithTheirNotice) {
  Fixture f;
  f.a.load();
  f.calls->answer_load(load_of(policy_with_site("https://a.test"), json("{}"), json("{}")));

  f.a.set_switch("headless_browser_enabled", false);
  EXPECT_TRUE(f.a.busy());
  EXPECT_EQ(f.calls->sent.back().params, R"({"headless_browser_enabled":false})");
  // The answer is the whole policy and not just the changed key, so it has to repeat the site for
  // the site to remain.
  f.calls->answer(json(R"({"headless_browser_enabled":false,"allowed_sites":["https://a.test"]})"));
  EXPECT_FALSE(f.a.busy());
  EXPECT_FALSE(f.a.notice());
  EXPECT_FALSE(f.a.policy().headless_browser_enabled);

  f.a.revoke_site("https://a.test");
  EXPECT_EQ(f.calls->sent.back().params, R"({"revoke_site":"https://a.test"})");
  // An empty object is still a policy: its missing site list reads as empty, which is why the site
  // is gone below.
  f.calls->answer(json("{}"));
  EXPECT_EQ(f.a.notice(), "Revoked https://a.test");
  EXPECT_TRUE(f.a.policy().allowed_sites.empty());

  f.a.revoke_app("Terminal \"x\"");
  // The quotes in the name must arrive escaped in the JSON, while the notice further down shows
  // them plain. This change is left unanswered for now.
  EXPECT_EQ(f.calls->sent.back().params, R"({"revoke_app":"Terminal \"x\""})");
  // A reply that is no policy keeps the shown one and raises no error.
  f.a.set_switch("computer_use_enabled", true);
  // Two changes are waiting, and this answers the older one, the revoke. That is why its notice
  // appears although the reply brought no policy.
  f.calls->answer(json("[1]"));
  EXPECT_EQ(f.a.notice(), "Revoked Terminal \"x\"");
  EXPECT_FALSE(f.a.error());
  // A failure clears busy and shows its whole chain.
  f.calls->answer(failure("automation.config", "refused"));
  EXPECT_FALSE(f.a.busy());
  EXPECT_EQ(f.a.error(), "automation.config: refused");
  // The failed switch never showed as on: a change reaches the policy through its reply, not when
  // it is sent.
  EXPECT_FALSE(f.a.policy().computer_use_enabled);
}

TEST(AutomationState, RepliesForADeviceNoLongerShownAreDropped) {
  Fixture f;
  f.a.select_device("mac");
  f.a.set_tab(1);
  // Leaves two calls waiting for "mac", its load and this change, before the device is switched.
  f.a.set_switch("computer_use_enabled", true);
  ASSERT_TRUE(f.a.busy());
  f.a.select_device("win");
  // The reset cleared busy and kept the tab; the new device loads.
  EXPECT_FALSE(f.a.busy());
  EXPECT_EQ(f.a.tab(), 1);
  EXPECT_TRUE(f.a.loading());
  // Counted after the switch, so that only a notification caused by the two late replies could
  // change the number.
  const int before = f.notified;
  f.calls->answer_load(load_of(policy_with_site("https://mac.test"), json("{}"), json("{}")));  // mac's load
  f.calls->answer(json(R"({"computer_use_enabled":true})"));                                     // mac's change
  EXPECT_EQ(f.notified, before);
  // The late load must not clear the loading flag, which now belongs to the load of "win".
  EXPECT_TRUE(f.a.loading());
  EXPECT_FALSE(f.a.policy().computer_use_enabled);
  // With mac's load already taken from the queue, the front one is win's, and its reply is
  // applied.
  f.calls->answer_load(load_of(policy_with_site("https://win.test"), json("{}"), json("{}")));
  EXPECT_EQ(f.a.policy().allowed_sites, std::vector<std::string>{"https://win.test"});
  // Choosing the same device again changes nothing.
  f.a.select_device("win");
  EXPECT_TRUE(f.calls->loads.empty());
}

TEST(AutomationState, PermissionChecksAndTheSystemSettingsButton) {
  Fixture f;
  f.a.load();
  // The reply has no accessibility field, so that permission counts as missing in the first button
  // check.
  f.calls->answer_load(load_of(core::Policy{}, json("{}"), json(R"({"supported":true})")));
  std::vector<std::string> opened;
  // Records the addresses instead of opening them, so the test never leaves the process.
  auto open = [&](const std::string& a) { opened.push_back(a); };

  // Screen Recording while accessibility is missing: only the pane opens.
  f.a.set_switch("computer_auto_allow_apps", true);
  f.calls->answer(failure("automation.config", "refused"));
  f.a.open_system_settings(PermissionRow::ScreenRecording, open);
  EXPECT_EQ(f.calls->sent.back().kind, "update");
  EXPECT_EQ(f.a.error(), "automation.config: refused");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");

  // Accessibility: a check asking for the permission, then the pane.
  f.a.open_system_settings(PermissionRow::Accessibility, open);
  EXPECT_EQ(f.calls->sent.back().kind, "permissions");
  EXPECT_EQ(f.calls->sent.back().params, "true");
  EXPECT_TRUE(f.a.busy());
  // The earlier refusal is gone as soon as the check starts, before its reply arrives.
  EXPECT_FALSE(f.a.error());
  f.calls->answer(json(R"({"supported":true,"accessibility":false})"));
  EXPECT_EQ(f.a.notice(),
            "Opened macOS permission check. Grant the missing permission(s) in System Settings, then click Check "
            "Permissions.");
  EXPECT_EQ(opened.back(), "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");

  // With accessibility granted, Screen Recording checks first too.
  f.a.check_permissions(false);
  f.calls->answer(json(R"({"supported":true,"accessibility":true})"));
  EXPECT_EQ(f.a.notice(), "Permission status refreshed.");
  f.a.open_system_settings(PermissionRow::ScreenRecording, open);
  EXPECT_EQ(f.calls->sent.back().kind, "permissions");
  // A failed check keeps the last reply.
  f.calls->answer(failure("computer.permissions", "gone"));
  EXPECT_EQ(f.a.error(), "computer.permissions: gone");
  // Only the error changes on failure; accessibility is still read as granted from the reply
  // before.
  EXPECT_TRUE(permissions_view(f.a.permissions()).accessibility);
}

}  // namespace
}  // namespace mirvane::desktop
