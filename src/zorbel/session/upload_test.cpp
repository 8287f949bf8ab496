#include "zorbel/session/upload.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

TEST(UploadPath, PlainRelativeNamesOnly) {
  for (const char* ok : {"a.txt", "dir/b.txt", "d/e/f"}) EXPECT_TRUE(path_is_plain_relative(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "./a", ".hidden", "d/.git/config",
                          "a/"})
    EXPECT_FALSE(path_is_plain_relative(bad)) << bad;
}

// A throwaway CA, a server certificate for 127.0.0.1 signed by it, and the
// loopback HTTPS server of tests/fixtures/https-put-server.
class UploadTest : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  fs::path ws = dir.path() / "ws";
  fs::path outside = dir.path() / "outside";
  fs::path log = dir.path() / "requests.log";
  std::string base;
  pid_t server = -1;
  int server_stdin = -1;
  UploadOptions options;

  void SetUp() override {
    fs::create_directories(ws / "sub");
    fs::create_directories(outside);
    const std::string d = dir.path().string();
    const std::string cmd =
        "cd '" + d + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=test ca' >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj '/CN=127.0.0.1' "
        ">/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
        "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
        "-days 2 -extfile ext >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    options.ca_file = dir.path() / "ca.pem";

    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string script = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/https-put-server/server.py";
    std::string cert = d + "/srv.pem", key = d + "/srv.key", logs = log.string();
    std::string py = "python3";
    char* argv[] = {py.data(), script.data(), cert.data(), key.data(), logs.data(), nullptr};
    ASSERT_EQ(::posix_spawnp(&server, "python3", &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    server_stdin = in[1];
    FILE* f = ::fdopen(out[0], "r");
    int port = 0, pid = 0;
    ASSERT_EQ(std::fscanf(f, "%d %d", &port, &pid), 2);
    std::fclose(f);
    base = "https://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (server_stdin >= 0) ::close(server_stdin);  // the server ends with its input
    if (server > 0) {
      int status = 0;
      ::waitpid(server, &status, 0);
    }
  }
  void file(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(p, std::string(bytes, 'z')).ok());
  }
  std::string requests() {
    auto t = mirvane::base::read_file(log);
    return t.ok() ? *t : "";
  }
  std::string error_of(const std::string& path, const std::string& url) {
    auto r = upload_workspace_file(ws, path, url, options);
    return r.ok() ? "ok " + std::to_string(*r) : r.error().full();
  }
};

TEST_F(UploadTest, SendsTheFileAndChecksTheAnswer) {
  file(ws / "sub/report.bin", 150000);
  auto sent = upload_workspace_file(ws, "sub/report.bin", base + "/ok?token=1", options);
  ASSERT_TRUE(sent.ok()) << sent.error().full();
  EXPECT_EQ(*sent, 150000u);
  EXPECT_EQ(requests(), "PUT /ok?token=1 150000\n");
  EXPECT_EQ(error_of("sub/report.bin", base + "/deny"), "file upload failed (HTTP 403)");
  // A redirect is not followed: the file goes nowhere else.
  EXPECT_EQ(error_of("sub/report.bin", base + "/redirect"), "file upload failed (HTTP 307)");
  EXPECT_EQ(requests(), "PUT /ok?token=1 150000\nPUT /deny 150000\nPUT /redirect 150000\n");
  // Without the test CA the server is not trusted.
  auto untrusted = upload_workspace_file(ws, "sub/report.bin", base + "/ok", UploadOptions{});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().message(), "file upload failed");
}

// A server that keeps taking the file, but slowly, cannot hold the upload
// past its whole limit.
TEST_F(UploadTest, AServerTakingTheFileSlowlyMeetsTheWholeLimit) {
  file(ws / "large.bin", 8u << 20);
  options.whole_limit = std::chrono::seconds(2);
  auto sent = upload_workspace_file(ws, "large.bin", base + "/trickle", options);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message(), "file upload failed") << sent.error().full();
  EXPECT_NE(sent.error().full().find("timed out"), std::string::npos) << sent.error().full();
}

TEST_F(UploadTest, RefusesAddressesPathsAndFilesInItsOrder) {
  file(ws / "a.txt", 10);
  file(ws / ".secret", 10);
  file(outside / "secret.txt", 10);
  file(ws / "empty", 0);
  std::filesystem::create_symlink(outside / "secret.txt", ws / "link.txt");
  std::filesystem::create_symlink(ws / ".secret", ws / "hidden-link");
  std::filesystem::create_symlink(outside, ws / "escape");
  std::filesystem::create_symlink(ws / "a.txt", ws / "inner-link");
  {
    std::ofstream big(ws / "big");
  }
  std::filesystem::resize_file(ws / "big", kUploadMaxBytes + 1);
  struct Row {
    std::string path, url, want;
  };
  const std::string ok = base + "/ok";
  const std::vector<Row> rows = {
      {"a.txt", "not a url", "invalid upload URL: *"},
      {"a.txt", "http://127.0.0.1/x", "expected an HTTPS upload URL"},
      {"a.txt", "https://user@127.0.0.1/x", "expected an HTTPS upload URL"},
      {"a.txt", "https://u:p@127.0.0.1/x", "expected an HTTPS upload URL"},
      {"a.txt", "https://127.0.0.1/x#frag", "expected an HTTPS upload URL"},
      // Empty parts count as given.
      {"a.txt", "https://127.0.0.1/x#", "expected an HTTPS upload URL"},
      {"a.txt", "https://@127.0.0.1/x", "expected an HTTPS upload URL"},
      {"a.txt", "https://:@127.0.0.1/x", "expected an HTTPS upload URL"},
      {"../outside/secret.txt", ok, "file must be inside the session workspace"},
      {(outside / "secret.txt").string(), ok, "file must be inside the session workspace"},
      {".secret", ok, "file must be inside the session workspace"},
      {"", ok, "file must be inside the session workspace"},
      {"link.txt", ok, "file must be inside the session workspace"},
      {"hidden-link", ok, "file must be inside the session workspace"},
      {"escape/secret.txt", ok, "file must be inside the session workspace"},
      {"missing.txt", ok, "file unavailable: *"},
      {"empty", ok, "expected a nonempty regular file up to 400 MiB"},
      {"big", ok, "expected a nonempty regular file up to 400 MiB"},
      {"sub", ok, "expected a nonempty regular file up to 400 MiB"},
      {"inner-link", ok, "ok 10"},
  };
  for (const auto& r : rows) {
    std::string got = error_of(r.path, r.url);
    if (r.want.back() == '*')
      EXPECT_EQ(got.rfind(r.want.substr(0, r.want.size() - 1), 0), 0u) << r.path << " " << got;
    else
      EXPECT_EQ(got, r.want) << r.path << " " << r.url;
  }
  EXPECT_EQ(requests(), "PUT /ok 10\n");  // only the last row reached the server
  auto gone = upload_workspace_file(dir.path() / "no-such-ws", "a.txt", ok, options);
  EXPECT_EQ(gone.error().message(), "workspace unavailable");
}

}  // namespace
}  // namespace zorbel
