/*
 * Drives ServiceSettingsCalls with a fake service that records each request and gives a preset
 * answer. The runner and the post call their function at once, so a reply has arrived by the time
 * its call returns and the tests need no waiting. One test covers the port parameters, the other
 * the login entry on disk.
 */
#include "desktop/settings/service_settings_calls.h"

#include "base/codec/parse.h"
#include "desktop/settings/login_entry.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

codec::Value json(std::string_view text) { return codec::parse(text).value(); }

// Runs jobs at once and keeps what the service was asked.
struct Recorded {
  std::vector<std::pair<std::string, codec::Value>> asked;
  base::Result<codec::Value> answer = codec::Value();
  // The returned object captures this, so the Recorded must outlive it and stay where it is.
  ServiceSettingsCalls calls(const std::filesystem::path& entry) {
    return ServiceSettingsCalls(
        [this](std::string_view method, const codec::Value& params) -> base::Result<codec::Value> {
          asked.emplace_back(std::string(method), params);
          return answer;
        },
        [](std::function<void()> job) { job(); }, [](std::function<void()> f) { f(); }, entry, "/usr/bin/mirvane");
  }
};

TEST(ServiceSettingsCalls, PortSaveSendsTheBarePortOrNull) {
  testing::TempDir dir;
  Recorded r;
  auto calls = r.calls(dir.path() / "entry.desktop");
  std::vector<bool> results;
  calls.save_port(8080, [&](base::Status s) { results.push_back(s.ok()); });
  calls.save_port(std::nullopt, [&](base::Status s) { results.push_back(s.ok()); });
  // The transport reads answer at each call, so the change reaches the calls object made earlier.
  r.answer = base::Error("the port is in use");
  std::string failure;
  calls.save_port(1, [&](base::Status s) { failure = s.error().message(); });
  ASSERT_EQ(r.asked.size(), 3u);
  const std::vector<codec::Value> params = {json("8080"), json("null"), json("1")};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.asked[i].first, "devices.save_port");
    EXPECT_TRUE(r.asked[i].second == params[i]) << i;
  }
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_EQ(failure, "the port is in use");
}

TEST(ServiceSettingsCalls, LoginEntryThroughTheRunner) {
  testing::TempDir dir;
  Recorded r;
  const auto entry = dir.path() / "autostart" / "mirvane-desktop.desktop";
  auto calls = r.calls(entry);
  std::optional<bool> on;
  calls.login_start([&](base::Result<bool> b) { on = b.value(); });
  // An empty optional does not equal false, so this also proves that the reply came.
  EXPECT_EQ(on, false);
  bool written = false;
  calls.set_login_start(true, [&](base::Status s) { written = s.ok(); });
  EXPECT_TRUE(written);
  calls.login_start([&](base::Result<bool> b) { on = b.value(); });
  EXPECT_EQ(on, true);
  // The entry is a local file; neither reading nor writing it may ask the service.
  EXPECT_TRUE(r.asked.empty());
}

}  // namespace
}  // namespace mirvane::desktop
