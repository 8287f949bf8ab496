#include "core/links/server_updater/server_update.h"

#include "base/files.h"
#include "core/links/server_updater/updater.h"
#include "platform/process.h"
#include "signing_key.h"
#include "eventually.h"
#include "temp_home.h"
#include "zorbel/daemon/update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

std::string run(std::vector<std::string> argv) {
  auto r = testing::SigningKey::run(std::move(argv));
  EXPECT_TRUE(r.ok()) << r.error().full();
  return r.ok() ? *r : std::string();
}

std::string script(std::string_view body) { return "#!/bin/sh\n" + std::string(body) + "\n"; }

// A package made with tar from the entries that `fill` puts in a folder.
std::string package(const fs::path& root, const std::function<void(const fs::path&)>& fill,
                    std::vector<std::string> members = {"mirvane"}) {
  static int n = 0;
  const fs::path dir = root / ("src" + std::to_string(++n));
  fs::create_directories(dir);
  fill(dir);
  const fs::path out = root / ("p" + std::to_string(n) + ".tar.gz");
  std::vector<std::string> argv = {"tar", "-czf", out.string(), "-C", dir.string()};
  argv.insert(argv.end(), members.begin(), members.end());
  run(argv);
  auto bytes = base::read_file(out);
  return bytes.ok() ? *bytes : std::string();
}

void put(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0755)) {
  ASSERT_TRUE(base::write_file_atomic(p, text, static_cast<mode_t>(mode)).ok());
}

ServerRelease release_of(const std::string& bytes, std::string version = "0.1.45") {
  return ServerRelease{std::move(version), "http://store/p", zorbel::sha256_hex(bytes)};
}

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(UnpackServerRelease, AcceptsOnlyAVerifiedRegularMemberOfTheRightVersion) {
  testing::TempDir root;
  const fs::path temp = root.path() / "tmp";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> fill;
    std::vector<std::string> members;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"the release", [](const fs::path& d) { put(d / "mirvane", script("echo 'mirvane 0.1.45'")); },
       {"mirvane"}, ""},
      {"output with CRLF", [](const fs::path& d) { put(d / "mirvane", script("printf 'mirvane 0.1.45\\r\\n'")); },
       {"mirvane"}, ""},
      {"symlink member", [](const fs::path& d) { fs::create_symlink("/bin/true", d / "mirvane"); },
       {"mirvane"}, "the update archive contains no mirvane"},
      {"directory member", [](const fs::path& d) { fs::create_directories(d / "mirvane"); },
       {"mirvane"}, "the update archive contains no mirvane"},
      {"member not at the top",
       [](const fs::path& d) {
         fs::create_directories(d / "bin");
         put(d / "bin" / "mirvane", script("echo 'mirvane 0.1.45'"));
       },
       {"bin"}, "cannot unpack the update archive"},
      {"capitalised name in the output", [](const fs::path& d) { put(d / "mirvane", script("echo 'Mirvane 0.1.45'")); },
       {"mirvane"}, "unexpected binary version: got 'Mirvane 0.1.45', expected 'mirvane 0.1.45'"},
      {"failing binary", [](const fs::path& d) { put(d / "mirvane", script("exit 3")); }, {"mirvane"},
       "the downloaded binary failed to run"},
      {"not executable", [](const fs::path& d) { put(d / "mirvane", script("exit 0"), fs::perms(0644)); },
       {"mirvane"}, "cannot verify the downloaded binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp);
    fs::create_directories(temp);
    const std::string bytes = package(root.path(), c.fill, c.members);
    auto got = unpack_server_release(bytes, release_of(bytes), temp);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().full();
      struct stat st {};
      ASSERT_EQ(::stat(got->work.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(got->work.parent_path(), temp);
      EXPECT_TRUE(got->work.filename().string().starts_with("mirvane-update-"));
      EXPECT_EQ(got->exe, got->work / "mirvane");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(got.error().full().starts_with(c.error)) << got.error().full();
      EXPECT_EQ(entries(temp), 0u) << "the work folder stays";
    }
  }
}

TEST(UnpackServerRelease, AVersionRunPastTheLimitEndsWithItsProcessGroup) {
  testing::TempDir root;
  const fs::path temp = root.path() / "tmp";
  fs::create_directories(temp);
  const fs::path pid_file = root.path() / "sleeper.pid";
  // The new binary leaves a child behind in its group and never answers.
  const std::string bytes = package(root.path(), [&](const fs::path& d) {
    put(d / "mirvane", script("sleep 300 & echo $! > '" + pid_file.string() + "'; wait"));
  });
  auto got = unpack_server_release(bytes, release_of(bytes), temp, std::chrono::seconds(1));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().full(),
            "the downloaded binary failed to run: mirvane --version did not finish within 1 seconds");
  EXPECT_EQ(entries(temp), 0u) << "the work folder stays";
  auto pid_text = base::read_file(pid_file);
  ASSERT_TRUE(pid_text.ok());
  const pid_t sleeper = static_cast<pid_t>(std::stol(*pid_text));
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(sleeper); }))
      << "the tool's child outlives the time limit";
}

TEST(UnpackServerRelease, ChecksTheDigestBeforeAnythingIsWritten) {
  testing::TempDir root;
  const std::string bytes =
      package(root.path(), [](const fs::path& d) { put(d / "mirvane", script("echo 'mirvane 0.1.45'")); });
  const fs::path temp = root.path() / "tmp";
  fs::create_directories(temp);
  ServerRelease upper = release_of(bytes);
  for (auto& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto ok = unpack_server_release(bytes, upper, temp);
  EXPECT_TRUE(ok.ok()) << (ok.ok() ? "" : ok.error().full());

  fs::remove_all(temp);
  fs::create_directories(temp);
  for (const std::string& tampered : {bytes + "x", std::string("not gzip")}) {
    auto got = unpack_server_release(tampered, release_of(bytes), temp);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full(), "the downloaded update is damaged (checksum mismatch)");
    EXPECT_EQ(entries(temp), 0u);
  }
  // The right digest of bytes that are no archive: tar refuses them.
  auto junk = unpack_server_release("not gzip", release_of("not gzip"), temp);
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().full(), "cannot unpack the update archive");
  EXPECT_EQ(entries(temp), 0u);
}

TEST(ReleaseIndexSignature, VerifiesTheExactBytesWithTheConfiguredKey) {
  testing::TempDir root;
  testing::SigningKey key(root.path());
  fs::create_directories(root.path() / "other");
  testing::SigningKey other(root.path() / "other");
  ASSERT_FALSE(key.failure || other.failure) << key.failure.value_or(other.failure.value_or(""));
  const fs::path index = root.path() / "latest.txt";
  put(index, "version 0.1.45\n", fs::perms(0644));
  const std::string text = "version 0.1.45\n";
  auto signed_by_key = key.sign(index);
  auto signed_by_other = other.sign(index);
  ASSERT_TRUE(signed_by_key.ok() && signed_by_other.ok());
  const std::string sig = *signed_by_key;
  EXPECT_TRUE(verify_release_index(text, sig, key.public_b64).ok());
  EXPECT_TRUE(verify_release_index(text, sig + "\n", key.public_b64).ok());
  const std::string refused = "cannot verify the release index: ";
  struct Case {
    std::string text, sig, key, error;
  };
  const std::vector<Case> cases = {
      {text + " ", sig, key.public_b64,
       "the release manifest's signature does not verify with the release key"},
      {text, *signed_by_other, key.public_b64,
       "the release manifest's signature does not verify with the release key"},
      {text, sig, other.public_b64, "the release manifest's signature does not verify with the release key"},
      {text, "", key.public_b64, "the release signature is malformed"},
      {text, "bm90IDY0IGJ5dGVz", key.public_b64, "the release signature is malformed"},
      {text, sig, "", "the configured release key is not an Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto s = verify_release_index(c.text, c.sig, c.key);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), refused + c.error);
  }
}

TEST(PendingUpdate, TheSecondInstallReplacesTheFirstAndStagesBesideTheExecutable) {
  EXPECT_FALSE(pending_update_take());
  testing::TempDir root;
  std::vector<fs::path> staged;
  for (int i = 0; i < 2; ++i) {
    const fs::path work = root.path() / ("work" + std::to_string(i));
    fs::create_directories(work);
    put(work / "mirvane", "build " + std::to_string(i));
    ASSERT_TRUE(set_pending_update({work, work / "mirvane"}).ok());
    EXPECT_FALSE(fs::exists(work)) << "the work folder is removed";
  }
  auto taken = pending_update_take();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(pending_update_take());
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(taken->parent_path(), fs::canonical(*exe).parent_path());
  EXPECT_TRUE(taken->filename().string().starts_with(".mirvane.update-"));
  auto text = base::read_file(*taken);
  EXPECT_EQ(text.ok() ? *text : std::string(), "build 1");
  // Both staged files stay until the helper has run; the test removes them.
  for (const auto& e : fs::directory_iterator(taken->parent_path()))
    if (e.path().filename().string().starts_with(".mirvane.update-")) staged.push_back(e.path());
  EXPECT_GE(staged.size(), 2u);
  for (const auto& p : staged) fs::remove(p);
}

TEST(UpdateOutcome, ObjectOrTwoTextArray) {
  auto read = [](std::string_view json) { return base::codec::from_json<UpdateOutcome>(json); };
  auto a = read(R"({"version":"0.1.45","status":"scheduled","extra":1})");
  ASSERT_TRUE(a.ok()) << a.error().full();
  EXPECT_EQ(a->status, "scheduled");
  EXPECT_EQ(a->version, "0.1.45");
  auto b = read(R"(["restarting","0.1.46"])");
  ASSERT_TRUE(b.ok()) << b.error().full();
  EXPECT_EQ(b->status, "restarting");
  for (std::string_view bad : {R"({"status":"up_to_date"})", R"({"status":"a","status":"b","version":"1"})",
                               R"(["a"])", R"(["a","b","c"])", R"("up_to_date")", "null"})
    EXPECT_FALSE(read(bad).ok()) << bad;
  UpdateOutcome o;
  o.status = "up_to_date";
  o.version = "0.1.44";
  auto json = base::codec::to_json(o);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({"status":"up_to_date","version":"0.1.44"})");
}

}  // namespace
}  // namespace mirvane::core
