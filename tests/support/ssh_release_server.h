// Test support: a real sshd server (tests/support/sshd.h) made an SSH device
// of a fresh MIRVANE_HOME, and a loopback release store holding a package of
// this program whose checksum file is signed with a throwaway release key
// (made by another key when `forged`), or a release made some other way.
// The process environment names the
// key (ZORBEL_HOME), the client wrapper (MIRVANE_SSH) and the store
// (MIRVANE_CDN) for the object's lifetime. Needs no test framework.
#pragma once

#include "base/files.h"
#include "file_store.h"
#include "scoped_env.h"
#include "signing_key.h"
#include "sshd.h"
#include "temp_home.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

struct SshRelease {
  std::filesystem::path store;
  std::string public_key;
};

// The modules of the server build's package.
inline const std::vector<std::string>& server_package_modules() {
  static const std::vector<std::string> modules = {"mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};
  return modules;
}

// The store's files for version 0.1.44 on linux_x86_64 under `root`: the
// package (its member `mirvane` runs `exe`, beside it copies of the server
// build's modules of `exe`'s build, but for `left_out` when given), its
// checksum file and the checksum's signature.
inline base::Result<SshRelease> make_ssh_release(const std::filesystem::path& root, bool forged,
                                                 const std::string& exe, const std::string& left_out = "") {
  namespace fs = std::filesystem;
  SigningKey key(root);
  fs::create_directories(root / "forger");
  SigningKey forger(root / "forger");
  if (key.failure || forger.failure) return base::Error(key.failure.value_or(forger.failure.value_or("")));
  const fs::path work = root / "package";
  fs::create_directories(work);
  if (auto s = base::write_file_atomic(work / "mirvane", "#!/bin/sh\nexec " + exe + " \"$@\"\n", 0755); !s.ok())
    return std::move(s).error();
  const fs::path dir = root / "store" / "releases" / "0.1.44";
  fs::create_directories(dir);
  const fs::path package = dir / "mirvane-server_0.1.44_linux_x86_64.tar.gz";
  std::vector<std::string> tar{"tar", "-czf", package.string(), "-C", work.string(), "mirvane"};
  for (const auto& module : server_package_modules()) {
    if (module == left_out) continue;
    std::error_code ec;
    fs::copy_file(fs::path(exe).parent_path() / module, work / module, ec);
    if (ec) return base::Error("cannot copy " + module + ": " + ec.message());
    tar.push_back(module);
  }
  if (auto r = SigningKey::run(tar); !r.ok())
    return std::move(r).error();
  auto sha = SigningKey::run({"sha256sum", package.string()});
  if (!sha.ok()) return std::move(sha).error();
  const fs::path sum = package.string() + ".sha256";
  if (auto s = base::write_file_atomic(sum, sha->substr(0, 64) + "  " + package.filename().string() + "\n"); !s.ok())
    return std::move(s).error();
  auto sig = (forged ? forger : key).sign(sum);
  if (!sig.ok()) return std::move(sig).error();
  if (auto s = base::write_file_atomic(package.string() + ".sha256.sig", *sig); !s.ok())
    return std::move(s).error();
  return SshRelease{root / "store", key.public_b64};
}

class SshReleaseServer {
 public:
  using MakeRelease = std::function<base::Result<SshRelease>(const std::filesystem::path& root)>;

  SshReleaseServer(bool forged, const std::string& exe)
      : SshReleaseServer([&](const std::filesystem::path& root) { return make_ssh_release(root, forged, exe); }) {}
  // A release that `make` lays out under the folder it is given.
  explicit SshReleaseServer(const MakeRelease& make) : release_(make(dirs_.path())) {
    namespace fs = std::filesystem;
    if (!release_.ok()) {
      failure_ = "cannot make the release: " + release_.error().full();
      return;
    }
    store_.emplace(release_->store);
    if (sshd_.skip_reason() || !store_->up()) return;
    fs::create_directories(home_.home());
    fs::create_directories(dirs_.path() / "zorbel");
    auto config = base::write_file_atomic(dirs_.path() / "zorbel" / "config.json",
                                          "{\"release_public_key\": \"" + release_->public_key + "\"}");
    env_.set("ZORBEL_HOME", (dirs_.path() / "zorbel").string());
    env_.set("MIRVANE_SSH", sshd_.client().string());
    env_.set("MIRVANE_CDN", store_->url());
    env_.set("MIRVANE_SERVER_PACKAGE", std::nullopt);
    const std::string ssh_json = R"({"servers":[{"id":")" + id + R"(","name":"Loop","host":"127.0.0.1","user":")" +
                                 sshd_.user() + R"(","port":)" + std::to_string(sshd_.port()) +
                                 R"(,"auth":"identity","identity_file":")" + sshd_.key().string() +
                                 R"(","core":true}]})";
    auto servers = base::write_file_atomic(home_.home() / "ssh.json", ssh_json);
    if (!config.ok()) failure_ = "cannot write the release key: " + config.error().full();
    if (!servers.ok()) failure_ = "cannot write ssh.json: " + servers.error().full();
  }
  SshReleaseServer(const SshReleaseServer&) = delete;
  SshReleaseServer& operator=(const SshReleaseServer&) = delete;

  // Why this machine cannot run it (not root, no sshd, no store).
  std::optional<std::string> skip() const {
    if (failure_) return std::nullopt;
    if (sshd_.skip_reason()) return sshd_.skip_reason();
    if (!store_ || !store_->up()) return std::string("the loopback file store did not start");
    return std::nullopt;
  }
  // What went wrong setting it up on a machine that can run it.
  const std::optional<std::string>& failure() const { return failure_; }

  // "ssh:" + id.
  std::string device() const { return "ssh:" + id; }
  const Sshd& sshd() const { return sshd_; }
  const TempHome& home() const { return home_; }
  // The folder the release store serves.
  std::filesystem::path store() const { return release_.ok() ? release_->store : std::filesystem::path(); }

  const std::string id = "00112233445566778899aabbccddeeff";

 private:
  TempHome home_;
  TempDir dirs_;
  Sshd sshd_;
  base::Result<SshRelease> release_;
  std::optional<FileStore> store_;
  ScopedEnv env_;
  std::optional<std::string> failure_;
};

}  // namespace mirvane::testing
