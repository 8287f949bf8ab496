// The bootstrap's reply lines, the signed package digest and the script's
// syntax.
#include "core/links/ssh/bootstrap.h"

#include "base/files.h"
#include "platform/process.h"
#include "signing_key.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

constexpr const char* kCore =
    R"(MIRVANE_CORE {"pid":9,"port":4100,"token":"t","version":"0.1.44","agent":{"port":4200,"token":"a"}})";

TEST(SshBootstrap, ReplyLines) {
  auto core = parse_bootstrap_reply(std::string("noise\nshort\n") + kCore + "\r\nMIRVANE_NEED_UPLOAD linux_x86_64\n");
  ASSERT_TRUE(core.ok()) << core.error().full();
  const auto& e = std::get<BootstrapCore>(*core).endpoints;
  EXPECT_EQ(e, (Endpoints{"t", 4100, "a", 4200}));
  auto upload = parse_bootstrap_reply("MIRVANE_NEED_UPLOAD linux_aarch64\n");
  ASSERT_TRUE(upload.ok());
  EXPECT_EQ(std::get<BootstrapNeedUpload>(*upload).target, "linux_aarch64");
  auto digest = parse_bootstrap_reply("MIRVANE_NEED_DIGEST macos_x86_64");
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(std::get<BootstrapNeedDigest>(*digest).target, "macos_x86_64");

  struct Bad {
    const char* output;
    const char* error;
  };
  for (const Bad& b : {
           Bad{"", "the server did not start its agent service"},
           Bad{"MIRVANE_CORE", "the server did not start its agent service"},
           Bad{"MIRVANE_NEED_UPLOAD ", "Mirvane has no server package for "},
           Bad{"MIRVANE_NEED_UPLOAD windows_x86", "Mirvane has no server package for windows_x86"},
           Bad{R"(MIRVANE_CORE {"port":1,"token":"t"})",
               "Mirvane returned an invalid service address: missing field `agent`"},
           Bad{R"(MIRVANE_CORE {"port":1,"token":"t","agent":{"port":1,"token":"a"}} x)",
               nullptr},
           Bad{R"(MIRVANE_CORE {"port":0,"token":"t","agent":{"port":1,"token":"a"}})",
               "Mirvane returned an incomplete service address"},
           Bad{R"(MIRVANE_CORE {"port":1,"token":"t","agent":{"port":1,"token":""}})",
               "Mirvane returned an incomplete service address"},
       }) {
    auto r = parse_bootstrap_reply(b.output);
    ASSERT_FALSE(r.ok()) << b.output;
    if (b.error) {
      EXPECT_EQ(r.error().full(), b.error);
    } else {
      EXPECT_EQ(r.error().message(), "Mirvane returned an invalid service address");
    }
  }
  EXPECT_EQ(hex_lower(std::string("\x00\xab\x0f", 3)), "00ab0f");
  EXPECT_EQ(hex_lower(""), "");
}

using testing::SigningKey;

TEST(SshBootstrap, PackageDigestOnlyWithAValidSignature) {
  testing::TempDir dir;
  SigningKey signer(dir.path());
  ASSERT_FALSE(signer.failure) << *signer.failure;
  const std::string digest(64, 'a');
  const auto sum = dir.path() / "p.sha256";
  ASSERT_TRUE(base::write_file_atomic(sum, digest + "  mirvane-server.tar.gz\n").ok());
  auto signed_sum = signer.sign(sum);
  ASSERT_TRUE(signed_sum.ok()) << signed_sum.error().full();
  const std::string sig = *signed_sum;
  const std::string text = *base::read_file(sum);
  auto ok = verified_package_digest(text, sig, signer.public_b64);
  ASSERT_TRUE(ok.ok()) << ok.error().full();
  EXPECT_EQ(*ok, digest);
  // A changed byte, another key, no key, an uppercase digest.
  EXPECT_FALSE(verified_package_digest(std::string(64, 'b') + text.substr(64), sig, signer.public_b64).ok());
  std::filesystem::create_directories(dir.path() / "other");
  SigningKey other(dir.path() / "other");
  ASSERT_FALSE(other.failure) << *other.failure;
  EXPECT_FALSE(verified_package_digest(text, sig, other.public_b64).ok());
  EXPECT_FALSE(verified_package_digest(text, sig, "").ok());
  const auto upper = dir.path() / "u.sha256";
  ASSERT_TRUE(base::write_file_atomic(upper, std::string(64, 'A')).ok());
  auto signed_upper = signer.sign(upper);
  ASSERT_TRUE(signed_upper.ok()) << signed_upper.error().full();
  auto refused = verified_package_digest(*base::read_file(upper), *signed_upper, signer.public_b64);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "the signed checksum is not a SHA-256 digest");
}

TEST(SshBootstrap, ScriptIsPosixShell) {
  platform::ProcessSetup setup;
  setup.argv = {"sh", "-n"};
  auto r = platform::run_capture(setup, bootstrap_script(), std::chrono::milliseconds(30000));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status.code, 0) << r->err;
  EXPECT_TRUE(bootstrap_script().starts_with("# "));
}

}  // namespace
}  // namespace mirvane::core
