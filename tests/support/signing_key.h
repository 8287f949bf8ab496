// Test support: a throwaway Ed25519 release key made with the openssl tool,
// its public key as Base64 of the 32 raw bytes, and Base64 signatures of
// files, as the release store publishes them. Needs no test framework: a
// tool that fails is reported as a value (`failure`, or the Result).
#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::testing {

struct SigningKey {
  // The private key is kept in `dir`; `failure` says what failed when the
  // key could not be made.
  explicit SigningKey(const std::filesystem::path& dir) : key(dir / "release.pem") {
    auto made = run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()});
    auto der = made.ok() ? run({"openssl", "pkey", "-in", key.string(), "-pubout", "-outform", "DER"}) : made;
    auto pub = der.ok() ? base64(der->size() >= 32 ? der->substr(der->size() - 32) : *der) : der;
    if (pub.ok()) {
      public_b64 = *pub;
    } else {
      failure = pub.error().full();
    }
  }
  base::Result<std::string> sign(const std::filesystem::path& file) const {
    auto sig = run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key.string(), "-in", file.string()});
    if (!sig.ok()) return sig;
    return base64(*sig);
  }
  // A tool's standard output when it exits with 0.
  static base::Result<std::string> run(std::vector<std::string> argv, std::string_view input = {}) {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    auto r = platform::run_capture(setup, input, std::chrono::milliseconds(60000));
    if (!r.ok()) return std::move(r).error().context(setup.argv.front() + " did not run");
    if (r->status.code != 0) return base::make_error("{} failed: {}", setup.argv.front(), r->err);
    return std::move(r->out);
  }
  static base::Result<std::string> base64(const std::string& bytes) { return run({"base64", "-w0"}, bytes); }

  std::filesystem::path key;
  std::string public_b64;
  std::optional<std::string> failure;
};

}  // namespace mirvane::testing
