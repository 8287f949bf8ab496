// Test support: a real OpenSSH server on 127.0.0.1 for one test, with a
// throwaway host key, a throwaway user homed in the test's folder (signing
// in with a throwaway key or a password) and a client wrapper that keeps
// known hosts inside the test folder. Needs root (to add the user and to
// run sshd) and Debian's openssh-server; `skip_reason` says why it cannot
// run otherwise. sshd logs to a file of the test, where its sign-ins are
// counted. The user is deleted and sshd killed at the end.
#pragma once

#include "base/files.h"
#include "base/uuid.h"
#include "platform/process.h"
#include "temp_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::testing {

class Sshd {
 public:
  // `extra` lines are appended to sshd_config (e.g. "AllowTcpForwarding no").
  explicit Sshd(std::vector<std::string> extra = {}) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
      skip_ = "sshd tests need root: they add a throwaway user";
      return;
    }
    if (!fs::exists("/usr/sbin/sshd") || !fs::exists("/usr/bin/ssh")) {
      skip_ = "openssh-server is not installed (scripts/install-deps)";
      return;
    }
    root_ = dir_.path();
    // sshd's privilege separation folder.
    std::error_code ec;
    fs::create_directories("/run/sshd", ec);
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    user_ = "mvt" + base::uuid_simple(base::uuid_v4()).substr(0, 10);
    home_ = root_ / "user";
    if (!run({"useradd", "-M", "-d", home_.string(), "-s", "/bin/sh", user_})) {
      skip_ = "cannot add a throwaway user";
      user_.clear();
      return;
    }
    // Without PAM, sshd refuses a locked account even for keys: "*" is no
    // password, but no lock.
    run({"usermod", "-p", "*", user_});
    fs::create_directories(home_ / ".ssh");
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (root_ / "host_key").string()});
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key().string()});
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other_key().string()});
    fs::copy_file(key().string() + ".pub", home_ / ".ssh" / "authorized_keys");
    run({"chown", "-R", user_ + ":", home_.string()});
    fs::permissions(home_, fs::perms::owner_all);
    port_ = free_port();
    std::string config = "Port " + std::to_string(port_) +
                         "\nListenAddress 127.0.0.1\nHostKey " + (root_ / "host_key").string() +
                         "\nPidFile " + (root_ / "sshd.pid").string() +
                         "\nAuthorizedKeysFile .ssh/authorized_keys\nStrictModes no\nUsePAM no\n"
                         "PasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                         "PermitRootLogin no\nAllowUsers " + user_ + "\nLogLevel INFO\n";
    for (const auto& line : extra) config += line + "\n";
    (void)base::write_file_atomic(root_ / "sshd_config", config);
    // The client: known hosts and nothing of root's own configuration.
    (void)base::write_file_atomic(root_ / "ssh_config",
                                  "UserKnownHostsFile " + known_hosts().string() +
                                      "\nGlobalKnownHostsFile /dev/null\n");
    (void)base::write_file_atomic(root_ / "ssh",
                                  "#!/bin/sh\nexec /usr/bin/ssh -F " + (root_ / "ssh_config").string() +
                                      " \"$@\"\n",
                                  0755);
    platform::ProcessSetup setup;
    setup.argv = {"/usr/sbin/sshd", "-D", "-E", log().string(), "-f", (root_ / "sshd_config").string()};
    setup.die_with_parent = true;
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    if (!child.ok()) {
      skip_ = "cannot start sshd: " + child.error().full();
      return;
    }
    pid_ = child->pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!accepts() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!accepts()) skip_ = "sshd did not listen";
  }
  ~Sshd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
    // Sessions of the user that outlived sshd, then the user.
    if (!user_.empty()) {
      run({"pkill", "-KILL", "-u", user_});
      // Killed processes may still be on their way out: -f deletes the
      // user anyway.
      run({"userdel", "-f", user_});
    }
  }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  const std::optional<std::string>& skip_reason() const { return skip_; }
  uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path key() const { return root_ / "user_key"; }
  std::filesystem::path other_key() const { return root_ / "other_key"; }
  std::filesystem::path known_hosts() const { return root_ / "known_hosts"; }
  // sshd's log: one "Accepted ..." line for each sign-in.
  std::filesystem::path log() const { return root_ / "sshd.log"; }
  // How many sign-ins the server accepted so far.
  size_t sign_ins() const {
    auto text = base::read_file(log());
    if (!text.ok()) return 0;
    size_t n = 0;
    for (size_t at = text->find("Accepted "); at != std::string::npos; at = text->find("Accepted ", at + 1)) ++n;
    return n;
  }
  // The client wrapper to name in MIRVANE_SSH.
  std::filesystem::path client() const { return root_ / "ssh"; }
  bool set_password(const std::string& password) {
    const std::string line = user_ + ":" + password;
    platform::ProcessSetup setup;
    setup.argv = {"chpasswd"};
    auto r = platform::run_capture(setup, line + "\n", std::chrono::milliseconds(30000));
    return r.ok() && r->status.code == 0;
  }

 private:
  static bool run(std::vector<std::string> argv) {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    auto r = platform::run_capture(setup, {}, std::chrono::milliseconds(60000));
    return r.ok() && r->status.code == 0;
  }
  static uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  bool accepts() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  TempDir dir_;
  std::filesystem::path root_, home_;
  std::string user_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<std::string> skip_;
};

}  // namespace mirvane::testing
