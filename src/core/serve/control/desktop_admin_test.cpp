#include "core/serve/control/desktop_admin.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

codec::Value params_of(std::string_view json) { return codec::from_json<codec::Value>(json).value(); }

TEST(DesktopAdmin, TargetDevice) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"device":"  laptop "})", "laptop"}, {R"({"device":"   "})", std::nullopt},
      {R"({"device":""})", std::nullopt},      {R"({"device":3})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},      {R"(["device"])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [json, device] : cases) EXPECT_EQ(admin_target_device(params_of(json)), device) << json;
}

TEST(DesktopAdmin, AdminNamesAndRefusals) {
  const std::vector<std::pair<std::string, std::string>> mapped = {
      {"connectors.overview", "connectors.admin_overview"}, {"connectors.wait", "connectors.admin_wait"},
      {"connectors.save", "connectors.admin_save"},         {"jovix.wechat_login_poll", "jovix.admin_wechat_login_poll"},
      {"jovix.set_enabled", "jovix.admin_set_enabled"},     {"brindlow.config", "brindlow.admin_config"},
      {"zari_bot.set_enabled", "zari_bot.admin_set_enabled"},
  };
  for (const auto& [method, admin] : mapped) {
    auto r = admin_method_for(method);
    ASSERT_TRUE(r.ok()) << method;
    EXPECT_EQ(r.value(), admin);
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"connectors.admin_save", "unknown desktop connector method 'connectors.admin_save'"},
      {"connectors.call_read", "unknown desktop connector method 'connectors.call_read'"},
      {"connectors.copy_local", "unknown desktop connector method 'connectors.copy_local'"},
      {"jovix.remove", "unknown desktop jovix method 'jovix.remove'"},
      {"brindlow.test", "unknown desktop brindlow method 'brindlow.test'"},
      {"zari_bot.admin_save", "unknown desktop zari_bot method 'zari_bot.admin_save'"},
  };
  for (const auto& [method, text] : refused) {
    auto r = admin_method_for(method);
    ASSERT_FALSE(r.ok()) << method;
    EXPECT_EQ(r.error().full(), text);
  }
}

TEST(DesktopAdmin, CopyLocalChecks) {
  EXPECT_EQ(copy_local_device(params_of(R"({"device":" box "})")).value(), "box");
  for (auto json : {R"({"device":" "})", R"({})", R"({"device":null})", "7"})
    EXPECT_EQ(copy_local_device(params_of(json)).error().full(), "device is required") << json;

  struct Case {
    ConnectorServer server;
    std::string error;  // "" when the copy goes out
  };
  const std::string unconfigured = "Configure a custom Pelluro server on this device first.";
  auto local_only = [](const std::string& url) {
    return "This device's Pelluro URL (" + url + ") is localhost-only and cannot be reached from another device.";
  };
  const std::vector<Case> cases = {
      {{" ", "key", "u"}, unconfigured},
      {{"https://p.example", "  ", "u"}, unconfigured},
      {{"http://localhost:9000/api", "key", "u"}, local_only("http://localhost:9000/api")},
      {{"http://127.0.0.1", "key", "u"}, local_only("http://127.0.0.1")},
      {{"http://[::1]:80/", "key", "u"}, local_only("http://[::1]:80/")},
      // Hosts are read as browsers read them: these name this computer too.
      {{"http://LOCALHOST:9000", "key", "u"}, local_only("http://LOCALHOST:9000")},
      {{"http://0x7f.1/", "key", "u"}, local_only("http://0x7f.1/")},
      {{"http://127.0.0.2:9000", "key", "u"}, ""},
      {{"localhost:9000", "key", ""}, ""},  // not a URL with a host: not localhost
      {{" https://p.example ", " key", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server.base_url);
    auto r = copy_local_params(c.server);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().full();
    codec::Value want = codec::Value::object();
    want.set("base_url", codec::Value(c.server.base_url));
    want.set("api_key", codec::Value(c.server.api_key));
    want.set("user_id", codec::Value(c.server.user_id));
    want.set("enabled", codec::Value(true));
    EXPECT_EQ(codec::to_json(r.value()).value(), codec::to_json(want).value());
  }
}

}  // namespace
}  // namespace mirvane::core
