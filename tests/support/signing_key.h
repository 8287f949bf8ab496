// Test support: a throwaway Ed25519 release key made with the openssl tool,
// its public key as Base64 of the 32 raw bytes, and Base64 signatures of
// files, as the release store publishes them.
#pragma once

#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::testing {

struct SigningKey {
  // The private key is kept in `dir`.
  explicit SigningKey(const std::filesystem::path& dir) : key(dir / "release.pem") {
    run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()});
    auto der = run({"openssl", "pkey", "-in", key.string(), "-pubout", "-outform", "DER"});
    public_b64 = base64(der.size() >= 32 ? der.substr(der.size() - 32) : der);
  }
  std::string sign(const std::filesystem::path& file) const {
    return base64(run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key.string(), "-in",
                       file.string()}));
  }
  static std::string run(std::vector<std::string> argv, std::string_view input = {}) {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    auto r = platform::run_capture(setup, input, std::chrono::milliseconds(60000));
    EXPECT_TRUE(r.ok() && r->status.code == 0) << setup.argv.front();
    return r.ok() ? r->out : std::string();
  }
  static std::string base64(const std::string& bytes) { return run({"base64", "-w0"}, bytes); }

  std::filesystem::path key;
  std::string public_b64;
};

}  // namespace mirvane::testing
