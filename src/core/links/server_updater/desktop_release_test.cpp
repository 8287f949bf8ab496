/*
 * Exercises the desktop update from version order and address rules up to a real install and
 * start. The early tests call the pure functions with tables of input. The later ones build a
 * Store, which points the environment at a temporary folder and a loopback file store, publish a
 * release there and run the check, the download and the replacement in the order the program needs
 * them. They skip when that store does not start, and they compare error texts, so a change of
 * wording shows up here.
 */
#include "core/links/server_updater/desktop_release.h"

#include "base/files.h"
#include "core/links/server_updater/release_index.h"
#include "eventually.h"
#include "scoped_env.h"
#include "stub_http.h"
#include "temp_home.h"
#include "update_store.h"
#include "zorbel/daemon/release_signature.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// Folds the three possible results into one string, so a table can hold the expected value:
// "error: ..." for a failure, "none" for no update, otherwise the version and the package address.
std::string outcome(const base::Result<std::optional<PendingUpdate>>& r) {
  if (!r.ok()) return "error: " + r.error().full();
  if (!*r) return "none";
  return (*r)->version + " " + (*r)->package.url;
}

// Counts direct entries only. A folder that cannot be opened counts as 0, because the error code
// ends the loop before its first step.
size_t entries(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(DesktopRelease, VersionOrderTakesNumericPartsUpToTheFirstOther) {
  struct Case {
    std::string candidate;
    bool newer;
  };
  // "1.0.0-rc1" yields 1, 0, 0 and stops at "rc1", which is enough to beat 0.1.44. "0.1.44-beta.3"
  // yields 0, 1, 44 and so is equal, while "0.1.44+7" gains a fourth part, 7, and is newer.
  // "0.1.x" is read as 0.1 and padded with zero. "V0.2" and the twenty nines, which overflow 64
  // bits, yield no parts at all.
  const std::vector<Case> cases = {
      {"0.1.45", true},  {"v0.2", true},         {"vv0.2", true},  {" 0.1.44.1\n", true},
      {"1.0.0-rc1", true}, {"0.1.44", false},    {"0.1.44-beta.3", false}, {"0.1.x", false},
      {"0.1", false},    {"", false},            {"V0.2", false},  {"0.1.44+7", true},
      {"99999999999999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_is_newer(c.candidate, "0.1.44"), c.newer) << c.candidate;
}

TEST(DesktopRelease, UpdateAddressesAreHttpsOrLoopback) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // Plain http passes for the loopback name and for IPv4 and IPv6 loopback addresses, with or
  // without a port. A loopback host does not help ftp, and the scheme is accepted in capitals.
  const std::vector<Case> cases = {
      {"https://store.test/releases", true}, {"http://127.0.0.1:8000/x", true}, {"http://localhost/x", true},
      {"http://[::1]:9/x", true},            {"http://store.test/x", false},    {"ftp://127.0.0.1/x", false},
      {"file:///tmp/x", false},              {"not an address", false},         {"HTTPS://store.test/x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(update_address_allowed(c.url), c.allowed) << c.url;
}

TEST(DesktopRelease, FeedsAreReadStrictlyAndOnlyTheLinuxSetupUnderTheStoreIsOffered) {
  const std::string base = "https://store.test";
  // Has the shape of a SHA-256 digest, which is all this test needs: nothing is downloaded, so it
  // is never compared with a file.
  const std::string sum(64, 'a');
  // An empty `sha` stands for the default digest.
  auto pkg = [&](std::string kind, std::string url, std::string sha = "") {
    return "{\"kind\": \"" + kind + "\", \"url\": \"" + url + "\", \"sha256\": \"" + (sha.empty() ? sum : sha) +
           "\"}";
  };
  const std::string good = pkg("setup", base + "/p.tar.gz");
  struct Case {
    std::string name;
    std::string feed;
    std::string expected;  // an "error" prefix for a failure
  };
  const std::vector<Case> cases = {
      {"offered", "{\"linux\": {\"version\": \"0.1.45\", \"files\": [" + good + "]}}",
       "0.1.45 https://store.test/p.tar.gz"},
      {"first setup under the store wins",
       "{\"linux\": {\"version\": \"v0.2\", \"files\": [" + pkg("Setup", base + "/a") + ", " +
           pkg("setup", "https://store.test.evil/b") + ", " + pkg("setup", base + "/c") + ", " + good + "]}}",
       "v0.2 https://store.test/c"},
      {"only windows", "{\"windows\": {\"version\": \"9.0\", \"files\": [" + good + "]}}", "none"},
      {"null linux", "{\"linux\": null}", "none"},
      {"not newer", "{\"linux\": {\"version\": \"0.1.44\", \"files\": [" + good + "]}}", "none"},
      {"without files", "{\"linux\": {\"version\": \"0.1.45\"}}", "none"},
      {"no setup", "{\"linux\": {\"version\": \"0.1.45\", \"files\": [" + pkg("zip", base + "/p") + "]}}", "none"},
      {"http package", "{\"linux\": {\"version\": \"0.1.45\", \"files\": [" + pkg("setup", "http://store.test/p") +
                           "]}}",
       "none"},
      {"extra keys", "{\"x\": 1, \"linux\": {\"y\": [], \"version\": \"0.1.45\", \"files\": [" + good + "]}}",
       "0.1.45 https://store.test/p.tar.gz"},
      {"duplicate key", "{\"linux\": {\"version\": \"0.1.45\", \"version\": \"0.1.46\", \"files\": []}}", "error"},
      {"wrong type", "{\"linux\": {\"version\": 45, \"files\": []}}", "error"},
      {"package without sha256",
       "{\"linux\": {\"version\": \"0.1.45\", \"files\": [{\"kind\": \"setup\", \"url\": \"" + base + "/p\"}]}}",
       "error"},
      {"windows package without sha256",
       "{\"windows\": {\"version\": \"1\", \"files\": [{\"kind\": \"setup\", \"url\": \"u\"}]}, \"linux\": null}",
       "error"},
      {"not json", "latest", "error"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome(pending_update_from_feed(c.feed, base, "0.1.44"));
    // Failures are matched by prefix alone, so the parser's wording can change without touching
    // this table.
    if (c.expected == "error") {
      EXPECT_TRUE(got.starts_with("error")) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

// A loopback store whose key the agent daemon's configuration names, with
// the desktop's cache under the test folder.
struct Store {
  // `target` is handed on to the update store; the install test passes the script that the
  // published program is to run. With `with_key` false no key is written, and the check is
  // expected to end in release_key_missing.
  explicit Store(bool with_key = true, std::string target = {}) : store(dir.path() / "store", std::move(target)) {
    fs::create_directories(dir.path() / "zorbel");
    EXPECT_TRUE(base::write_file_atomic(dir.path() / "zorbel" / "config.json",
                                        "{\"release_public_key\": \"" +
                                            (with_key ? store.public_key() : std::string()) + "\"}")
                    .ok());
    env.set("ZORBEL_HOME", (dir.path() / "zorbel").string());
    // The check takes the store's address from this variable, which lets a test redirect it after
    // construction.
    env.set("MIRVANE_CDN", store.url());
    env.set("XDG_CACHE_HOME", (dir.path() / "cache").string());
  }
  // Declared first because the initialiser of `store` uses its path. Members are destroyed in
  // reverse order, so the folder outlives both the environment settings and the store.
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::UpdateStore store;
};

TEST(DesktopRelease, TheCheckOffersOnlyAFeedSignedByTheReleaseKey) {
  Store s;
  if (!s.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  using O = testing::UpdateStore::DesktopOptions;
  struct Case {
    std::string name;
    O options;
    std::string expected;  // a prefix of the outcome
  };
  // Each variant changes one option, so a failing case points at one property of the release.
  O unsigned_feed;
  unsigned_feed.sign = false;
  O forged;
  forged.forged = true;
  O edited;
  edited.edit_feed = true;
  O older;
  older.version = "0.1.43";
  // The default release is 0.1.45 and the older one 0.1.43, so the table relies on kVersion lying
  // from 0.1.43 up to, but not including, 0.1.45. The unsigned case gets its 404 from the request
  // for the signature, which is why the text about verification comes before the status.
  const std::vector<Case> cases = {
      {"signed", O{}, "0.1.45 " + s.store.url() + "/releases/desktop/0.1.45/"},
      {"unsigned", unsigned_feed, "error: cannot verify the release feed: HTTP status 404"},
      {"forged", forged, "error: cannot verify the release feed: the release manifest's signature does not verify"},
      {"edited after signing", edited, "error: cannot verify the release feed: the release manifest's signature"},
      {"older", older, "none"},
  };
  for (const auto& c : cases) {
    // Published anew for each case, so the check reads this case's feed and signature.
    s.store.publish_desktop(c.options);
    const std::string got = outcome(fetch_release_feed());
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
}

TEST(DesktopRelease, NoKeyOrAnInsecureStoreMeansNoCheck) {
  {
    // The inner scope ends this store before the next one sets the same variables.
    Store s(false);
    if (!s.store.up()) GTEST_SKIP() << "the loopback file store did not start";
    // A valid release is on offer, so the lack of a key is the only reason for the refusal.
    s.store.publish_desktop({});
    EXPECT_EQ(outcome(fetch_release_feed()), "error: " + zorbel::release_key_missing().full());
  }
  Store s;
  // The key is present this time, so the check gets as far as the address. It is refused before
  // any request, so the host name is never looked up.
  s.env.set("MIRVANE_CDN", "http://store.invalid");
  EXPECT_EQ(outcome(fetch_release_feed()),
            "error: refusing an update address that is not https (http://store.invalid/releases/desktop/latest.json)");
}

TEST(DesktopRelease, RedirectsAreFollowedOnlyToAllowedAddresses) {
  // "/here" redirects with a relative Location. The address rule demands a host, so the case
  // passes only if the target has been made absolute before get_following checks it.
  testing::StubHttp stub({
      {"/away", {302, "", {{"Location", "http://store.invalid/latest.json"}}}},
      {"/here", {302, "", {{"Location", "/latest.json"}}}},
      {"/latest.json", {200, "{}", {}}},
  });
  auto here = update_store_fetch(stub.url() + "/here", "127.0.0.1");
  ASSERT_TRUE(here.ok()) << here.error().full();
  EXPECT_EQ(*here, "{}");
  auto away = update_store_fetch(stub.url() + "/away", "127.0.0.1");
  ASSERT_FALSE(away.ok());
  // The error names the redirect's target and not the address first asked for.
  EXPECT_EQ(away.error().full(), "refusing an update address that is not https (http://store.invalid/latest.json)");
}

TEST(DesktopRelease, TheDownloadKeepsOnlyAVerifiedPackageInThePrivateFolder) {
  Store s;
  if (!s.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  const fs::path folder = desktop_update_dir();
  EXPECT_EQ(folder, s.dir.path() / "cache" / "mirvane" / "update");
  const fs::path package = s.store.publish_desktop({});
  auto offered = fetch_release_feed();
  ASSERT_TRUE(offered.ok() && *offered) << outcome(offered);
  // Every case below is a copy of this offer with one thing changed.
  const DesktopPackage good = (*offered)->package;

  struct Case {
    std::string name;
    DesktopPackage package;
    uint64_t cap;
    std::string error;  // empty: kept
  };
  DesktopPackage upper = good;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Capitals and surrounding white space in the feed's digest must not make a good package fail.
  upper.sha256 = "  " + upper.sha256 + "\n";
  DesktopPackage wrong = good;
  // Well formed but wrong, so the comparison of digests itself is what fails.
  wrong.sha256 = std::string(64, '0');
  DesktopPackage query = good;
  // The store still serves the file and its digest matches, so the case gets past the checksum and
  // fails at the name, which is checked after it.
  query.url += "?x=1";
  DesktopPackage missing = good;
  missing.url = s.store.url() + "/releases/desktop/none.tar.gz";
  DesktopPackage insecure = good;
  insecure.url = "http://store.invalid/p.tar.gz";
  // The cap of 16 bytes is below the package's size, so the sink stops the transfer midway and its
  // reason replaces the client's error.
  const std::vector<Case> cases = {
      {"digest in upper case with spaces", upper, kMaxDesktopPackageBytes, ""},
      {"digest mismatch", wrong, kMaxDesktopPackageBytes, "the downloaded update is damaged (checksum mismatch)"},
      {"query after the name", query, kMaxDesktopPackageBytes, "unexpected package name"},
      {"over the cap", good, 16, "the download was interrupted: the package is larger than 16 bytes"},
      {"missing", missing, kMaxDesktopPackageBytes, "HTTP status 404 Not Found"},
      {"insecure", insecure, kMaxDesktopPackageBytes,
       "refusing an update address that is not https (http://store.invalid/p.tar.gz)"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Starting without the folder makes each case create it, and keeps the entry counts free of
    // files from the case before.
    fs::remove_all(folder, ec);
    auto got = download_update(c.package, folder, c.cap);
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << c.name;
    // Holds for the refused cases too, since the folder is prepared before the address is looked
    // at.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().full();
      EXPECT_EQ(*got, folder / package.filename());
      EXPECT_EQ(testing::read_text(*got), testing::read_text(package));
      EXPECT_EQ(entries(folder), 1u) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().full(), c.error) << c.name;
      // The temporary file must be gone after a failure, whichever step it came from.
      EXPECT_EQ(entries(folder), 0u) << c.name;
    }
  }
}

TEST(DesktopRelease, ATamperedPackageIsRefusedAndNothingIsKept) {
  Store s;
  if (!s.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  testing::UpdateStore::DesktopOptions tampered;
  // The feed still verifies, as the assertion on `offered` shows, so only the digest can reveal
  // the changed package.
  tampered.edit_package = true;
  s.store.publish_desktop(tampered);
  auto offered = fetch_release_feed();
  ASSERT_TRUE(offered.ok() && *offered) << outcome(offered);
  auto got = download_update((*offered)->package, desktop_update_dir());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().full(), "the downloaded update is damaged (checksum mismatch)");
  EXPECT_EQ(entries(desktop_update_dir()), 0u);
}

TEST(DesktopRelease, TheInstallReplacesTheExecutableAndStartsTheNewOne) {
  testing::TempDir scripts;
  // Created by the script below, so its existence proves that the new program was really started.
  const fs::path marker = scripts.path() / "started";
  // The new release's `mirvane` runs this script when started without
  // `--version`.
  const fs::path runs = scripts.path() / "runs.sh";
  ASSERT_TRUE(base::write_file_atomic(runs, "#!/bin/sh\ntouch '" + marker.string() + "'\n", 0755).ok());
  Store s(true, runs.string());
  if (!s.store.up()) GTEST_SKIP() << "the loopback file store did not start";
  s.store.publish_desktop({});
  auto offered = fetch_release_feed();
  ASSERT_TRUE(offered.ok() && *offered) << outcome(offered);
  auto downloaded = download_update((*offered)->package, desktop_update_dir());
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().full();

  const fs::path target = s.dir.path() / "bin" / "mirvane";
  fs::create_directories(target.parent_path());
  // The mode 0750 differs from the 0755 used for the other files, so the check near the end can
  // tell that the old program's mode was carried over.
  ASSERT_TRUE(base::write_file_atomic(target, "#!/bin/sh\necho old\n", 0750).ok());
  const fs::path desktop_module = target.parent_path() / "mirvane-desktop.so";
  const fs::path bin = target.parent_path();
  // Modules the old installation lacks; mirvane-desktop.so is left out because an old copy of it
  // already lies beside the program.
  const std::vector<fs::path> new_modules = {bin / "mirvane-web.so", bin / "mirvane-pdf.so", bin / "mirvane-http.so",
                                             bin / "mirvane-images.so", bin / "mirvane-secrets.so"};
  ASSERT_TRUE(base::write_file_atomic(desktop_module, "old desktop module\n", 0755).ok());
  // Also looks for the new modules, so an install that was abandoned halfway would be noticed even
  // with both old files intact.
  const auto unchanged = [&] {
    for (const auto& module : new_modules)
      if (fs::exists(module)) return false;
    return testing::read_text(target) == "#!/bin/sh\necho old\n" &&
           testing::read_text(desktop_module) == "old desktop module\n";
  };
  // A package of another version is refused and the target stays.
  auto wrong = replace_executable(*downloaded, "0.1.46", target);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().full(), "unexpected binary version: got 'mirvane 0.1.45', expected 'mirvane 0.1.46'");
  EXPECT_TRUE(unchanged());
  // So is a package without the modules its program loads.
  const std::vector<std::pair<std::vector<std::string>, std::string>> lacking_cases = {
      {{}, "mirvane-desktop.so"},
      {{"mirvane-web.so", "mirvane-pdf.so", "mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"},
       "mirvane-desktop.so"},
      {{"mirvane-desktop.so", "mirvane-pdf.so", "mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"},
       "mirvane-web.so"},
      {{"mirvane-desktop.so", "mirvane-web.so", "mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"},
       "mirvane-pdf.so"},
      {{"mirvane-desktop.so", "mirvane-web.so", "mirvane-pdf.so", "mirvane-images.so", "mirvane-secrets.so"},
       "mirvane-http.so"},
      {{"mirvane-desktop.so", "mirvane-web.so", "mirvane-pdf.so", "mirvane-http.so", "mirvane-images.so"},
       "mirvane-secrets.so"},
  };
  // The first case has no modules and names the desktop one; each of the others leaves out exactly
  // one. The package's version matches the requested 0.1.47, so the missing module is the only
  // cause.
  for (const auto& [modules, missing] : lacking_cases) {
    const fs::path lacking = s.store.publish_desktop({.version = "0.1.47", .modules = modules});
    auto refused = replace_executable(lacking, "0.1.47", target);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full(), "the update archive contains no " + missing);
    EXPECT_TRUE(unchanged());
  }
  // The two are the old program and its desktop module.
  EXPECT_EQ(entries(target.parent_path()), 2u) << "a copy is left beside the program";

  // The same download that was refused as 0.1.46 is used again: a refusal leaves the package in
  // place.
  ASSERT_TRUE(replace_executable(*downloaded, "0.1.45", target).ok());
  EXPECT_NE(testing::read_text(target).find("mirvane 0.1.45"), std::string::npos);
  // The modules beside it are the new release's.
  std::vector<fs::path> modules = new_modules;
  modules.push_back(desktop_module);
  for (const fs::path& module : modules)
    EXPECT_EQ(testing::read_text(module),
              testing::UpdateStore::module_text(module.filename().string(), "0.1.45"));
  // The program and its six modules, with no temporary copies.
  EXPECT_EQ(entries(target.parent_path()), 7u);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Only the package is left in the update folder.
  EXPECT_EQ(entries(desktop_update_dir()), 1u);

  ASSERT_TRUE(start_installed(target).ok());
  // The program runs detached and nothing waits for it, so the marker has to be polled for.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(marker); }, std::chrono::seconds(30)));
  auto missing = start_installed(s.dir.path() / "nothing");
  ASSERT_FALSE(missing.ok());
  // Only the prefix is compared, because the rest is the cause reported by the spawn.
  EXPECT_TRUE(missing.error().full().starts_with("cannot start the installer: ")) << missing.error().full();
}

}  // namespace
}  // namespace mirvane::core
