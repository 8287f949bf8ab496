// The native host's installation: the launcher as a shell runs it, the
// manifests in the folders browsers read, and which extension origins they
// allow.
#include "core/links/browser_bridge/host_install.h"

#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "json_text.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "file_mode.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::text_of;
namespace fs = std::filesystem;

const std::string kBuiltin = std::string("chrome-extension://") + kBuiltinExtensionId + "/";
const std::string kIdA(32, 'a');
// The letters a to p twice, 32 in all, so both ends of the allowed range are used.
const std::string kIdB = "abcdefghijklmnopabcdefghijklmnop";

using testing::file_mode;

// The refused ids sit just outside the rule: 31 and 33 letters, q as the first letter past p, and
// an upper-case A. Padding and a missing closing slash are accepted and come out in one form.
TEST(ExtensionOrigin, OnlyExtensionIdsCount) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kIdA, "chrome-extension://" + kIdA + "/"},
      {"  " + kIdB + "\t", "chrome-extension://" + kIdB + "/"},
      {"chrome-extension://" + kIdA, "chrome-extension://" + kIdA + "/"},
      {"chrome-extension://" + kIdA + "/", "chrome-extension://" + kIdA + "/"},
      {std::string(31, 'a'), std::nullopt},
      {std::string(33, 'a'), std::nullopt},
      {std::string(31, 'a') + "q", std::nullopt},
      {std::string(31, 'a') + "A", std::nullopt},
      {"chrome-extension://" + kIdA + "/x", std::nullopt},
      {"chrome-extension://", std::nullopt},
      {"https://" + kIdA + "/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(extension_origin(in), want) << in;
}

// The launcher pins a home that holds every character a shell would act on,
// runs the program's host role and hands the browser's arguments on.
TEST(NativeHostLauncher, QuotesTheHomeAndPassesArgumentsOn) {
  testing::TempDir dir;
  const fs::path home = dir.path() / "it's $HOME `id` \"x\"";
  const fs::path exe = dir.path() / "fake exe";
  // Stands in for the program: it prints the home it sees and then each argument on its own line,
  // as printf repeats its format. A lost, split or expanded argument would change the output.
  ASSERT_TRUE(base::write_file_atomic(exe, "#!/bin/sh\nprintf '%s\\n' \"$MIRVANE_HOME\" \"$@\"\n", 0755).ok());
  const fs::path launcher = dir.path() / "launcher";
  ASSERT_TRUE(base::write_file_atomic(launcher, native_host_launcher_script(home, exe), 0755).ok());
  platform::ProcessSetup setup;
  setup.argv = {launcher.string(), "chrome-extension://" + kIdA + "/", "--parent-window=0"};
  // An inherited home that differs, so the check below passes only if the launcher's own value
  // wins.
  setup.env["MIRVANE_HOME"] = "/elsewhere";
  auto ran = platform::run_capture(setup, {}, std::chrono::seconds(60));
  ASSERT_TRUE(ran.ok()) << ran.error().full();
  EXPECT_EQ(ran->status.code, 0) << ran->err;
  EXPECT_EQ(ran->out, home.string() + "\n__browser-host\nchrome-extension://" + kIdA + "/\n--parent-window=0\n");
}

// Points the browsers' configuration folder into a temporary root, so the tests neither see nor
// change the folders of the user who runs them.
class HostInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (home_.root() / "config").string());
    // Cleared so that a value in the developer's own environment cannot add origins to the
    // expected lists.
    env_.set("MIRVANE_EXTENSION_ID", std::nullopt);
    fs::create_directories(home_.home());
    // Only Chromium is "installed": its config folder exists.
    fs::create_directories(home_.root() / "config" / "chromium");
  }
  fs::path app_manifest() const { return home_.home() / "native-messaging" / "com.mirvane.bridge.json"; }
  fs::path chromium_manifest() const {
    return home_.root() / "config" / "chromium" / "NativeMessagingHosts" / "com.mirvane.bridge.json";
  }
  // Gives the origins in stored order, so callers can check order as well as content. The manifest
  // must parse and have the list; neither is checked here.
  static std::vector<std::string> origins_of(const fs::path& manifest) {
    auto v = codec::parse_value(base::read_file(manifest).value()).value();
    std::vector<std::string> out;
    for (const auto& o : v.find("allowed_origins")->as_array()) out.push_back(o.as_string());
    return out;
  }
  // Members are destroyed in reverse order, so the environment object goes before the home its
  // values point into.
  testing::TempHome home_;
  testing::ScopedEnv env_;
};

TEST_F(HostInstall, WritesLauncherAndManifestsWhereBrowsersLook) {
  auto status = browser_native_host_install({});
  ASSERT_TRUE(status.ok()) << status.error().full();
  const fs::path launcher = home_.home() / "bin" / "mirvane-browser-host";
  // Comparing the whole text also fixes the order of the keys and of the targets: the app home
  // first, then chromium, and no entry for chrome, edge or brave.
  EXPECT_EQ(text_of(*status),
            R"({"ok":true,"host_name":"com.mirvane.bridge","launcher":")" + launcher.string() +
                R"(","allowed_origins":[")" + kBuiltin + R"("],"installed":[{"browser":"mirvane","manifest":")" +
                app_manifest().string() + R"("},{"browser":"chromium","manifest":")" +
                chromium_manifest().string() + R"("}]})");
  EXPECT_EQ(file_mode(launcher), 0755u);
  const std::string launcher_text = base::read_file(launcher).value();
  EXPECT_TRUE(launcher_text.starts_with("#!/bin/sh\nMIRVANE_HOME='" + home_.home().string() + "'\n")) << launcher_text;
  // The path in the manifest has to be the launcher's full path, as browsers on Linux require an
  // absolute one.
  EXPECT_EQ(base::read_file(app_manifest()).value(),
            "{\n  \"name\": \"com.mirvane.bridge\",\n  \"description\": \"Mirvane Browser Extension Native "
            "Messaging Host\",\n  \"path\": \"" +
                launcher.string() + "\",\n  \"type\": \"stdio\",\n  \"allowed_origins\": [\n    \"" + kBuiltin +
                "\"\n  ]\n}");
  // Each target gets the same bytes, so checking one manifest's text in full is enough.
  EXPECT_EQ(base::read_file(chromium_manifest()).value(), base::read_file(app_manifest()).value());
  // Browsers that are not there get nothing.
  EXPECT_FALSE(fs::exists(home_.root() / "config" / "google-chrome"));
  EXPECT_FALSE(fs::exists(home_.root() / "config" / "BraveSoftware"));
  EXPECT_TRUE(browser_native_host_registered());
}

TEST_F(HostInstall, OriginsFromEnvironmentIdsAndEarlierManifests) {
  // Five pieces: an id with padding, an empty one, an origin without its closing slash, the
  // built-in id again, and one that is no id.
  env_.set("MIRVANE_EXTENSION_ID", " " + kIdA + " ,, chrome-extension://" + kIdB + "," + kBuiltinExtensionId +
                                       ",not-an-id");
  // An earlier manifest: an extension origin is kept, others are dropped.
  const std::string kept = "chrome-extension://" + std::string(32, 'c') + "/";
  fs::create_directories(app_manifest().parent_path());
  // Of the four entries only the first survives: the second has another scheme, the third has the
  // prefix but no 32-letter id, and the last is not a string.
  ASSERT_TRUE(base::write_file_atomic(app_manifest(), R"({"allowed_origins":[")" + kept +
                                                          R"(","https://evil.example/","chrome-extension://short/",7]})")
                  .ok());
  const std::string given(32, 'd');
  // The padded id is trimmed, and the empty one is passed over without failing the call.
  auto status = browser_native_host_install({"  " + given + " ", ""});
  ASSERT_TRUE(status.ok()) << status.error().full();
  // The order follows the sources: built-in, environment, ids given to the call, then what the old
  // manifest held. The built-in id repeated in the environment does not show up twice.
  const std::vector<std::string> want = {kBuiltin, "chrome-extension://" + kIdA + "/",
                                         "chrome-extension://" + kIdB + "/", "chrome-extension://" + given + "/",
                                         kept};
  EXPECT_EQ(origins_of(app_manifest()), want);
  EXPECT_EQ(origins_of(chromium_manifest()), want);

  // A later run without ids still allows the registered one; a corrupt
  // manifest is simply replaced.
  env_.set("MIRVANE_EXTENSION_ID", std::nullopt);
  // Both manifests have to be spoiled, as either would carry the earlier origins over. After this
  // only the registry in memory can supply the given id. One file is not JSON at all; the other
  // parses but is not an object.
  ASSERT_TRUE(base::write_file_atomic(app_manifest(), "{not json").ok());
  ASSERT_TRUE(base::write_file_atomic(chromium_manifest(), "[]").ok());
  ASSERT_TRUE(browser_native_host_install({}).ok());
  // The two environment ids and the kept origin are gone, because their only sources were the
  // variable and the old manifests.
  const std::vector<std::string> later = {kBuiltin, "chrome-extension://" + given + "/"};
  EXPECT_EQ(origins_of(app_manifest()), later);
}

// The good id comes first on purpose: code that registered ids while still checking them would let
// it through to the second install.
TEST_F(HostInstall, BadIdFailsBeforeAnythingIsWritten) {
  auto status = browser_native_host_install({kIdA, "bad id"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().full(), "invalid extension id `bad id`");
  EXPECT_FALSE(fs::exists(home_.home() / "bin"));
  EXPECT_FALSE(fs::exists(app_manifest()));
  EXPECT_FALSE(browser_native_host_registered());
  // Nor was the good id before it registered.
  ASSERT_TRUE(browser_native_host_install({}).ok());
  EXPECT_EQ(origins_of(app_manifest()), std::vector<std::string>{kBuiltin});
}

}  // namespace
}  // namespace mirvane::core
