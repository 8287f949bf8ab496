// `mirvane login` as a real child against the stand-in account site and
// relay: alone through the browser's redirect (a stand-in `xdg-open` plays
// the browser with curl), then through a running service by pasted lines.
#include "base/files.h"
#include "core/links/remote/relay_join.h"
#include "relay_standin.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <string>

namespace mirvane {
namespace {

using testing::AccountSiteStandIn;
using testing::ChildEnv;
using testing::RelayStandIn;
using testing::run_mirvane;
using testing::ServeChild;
using testing::TempHome;

constexpr char kSite[] = "Mirvane Cloud";

// `mirvane login` with standard input on a pipe and its output in files.
class LoginChild {
 public:
  LoginChild(const TempHome& home, const ChildEnv& env, std::vector<std::string> words = {})
      : out_(home.root() / "login-out"), err_(home.root() / "login-err") {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" login \"$@\" >\"$LOGIN_OUT\" 2>\"$LOGIN_ERR\"", MIRVANE_EXE};
    setup.argv.insert(setup.argv.end(), words.begin(), words.end());
    setup.env = env;
    setup.env["LOGIN_OUT"] = out_.string();
    setup.env["LOGIN_ERR"] = err_.string();
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::pipe, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (child.ok()) {
      pid_ = child->pid;
      input_ = child->stdin_fd;
    }
  }
  ~LoginChild() {
    close_input();
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }
  void type(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  std::string out() const { return read(out_); }
  std::string err() const { return read(err_); }
  // The sign-in address of the printed text.
  std::string address() const {
    std::string url;
    testing::poll_until([&] {
      const std::string text = out();
      const auto at = text.find("\n\n  http");
      if (at == std::string::npos) return false;
      const auto end = text.find('\n', at + 4);
      if (end == std::string::npos) return false;
      url = text.substr(at + 4, end - at - 4);
      return true;
    });
    return url;
  }
  std::optional<int> wait_exit() {
    testing::poll_until([&] {
      auto r = platform::try_reap(pid_);
      if (r.ok() && r.value()) code_ = r.value()->code;
      return code_.has_value();
    });
    return code_;
  }

 private:
  static std::string read(const std::filesystem::path& p) {
    auto r = base::read_file(p);
    return r.ok() ? *r : std::string();
  }
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> code_;
};

// A stand-in `xdg-open` first on PATH: it records its arguments and, unless
// told not to, follows the address with curl as a browser would.
ChildEnv with_browser(ChildEnv env, const TempHome& home, bool follow) {
  const auto bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  const std::string script = std::string("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"") +
                             (home.root() / "opened").string() + "\"\n" +
                             (follow ? "exec curl -sL \"$1\" > \"" + (home.root() / "page").string() + "\"\n" : "");
  EXPECT_TRUE(base::write_file_atomic(bin / "xdg-open", script).ok());
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  env["PATH"] = bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  env["SSH_CONNECTION"] = std::nullopt;
  env["SSH_TTY"] = std::nullopt;
  return env;
}

std::string file_text(const std::filesystem::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? *r : std::string();
}

TEST(LoginCommand, WordsAndUsage) {
  TempHome home;
  const ChildEnv env = testing::child_env(home);
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  };
  const std::string help =
      "usage: mirvane login [--force]\n\nSign in with your " + std::string(kSite) + " account to connect this machine.\n";
  const Case cases[] = {
      {{"login", "--force", "-x"}, 2, "", "mirvane: unknown option '-x'\nusage: mirvane login [--force]\n"},
      // The first word that is not a force word decides, help or not.
      {{"login", "-x", "--help"}, 2, "", "mirvane: unknown option '-x'\nusage: mirvane login [--force]\n"},
      {{"login", "stray"}, 2, "", "mirvane: unknown option 'stray'\nusage: mirvane login [--force]\n"},
      {{"login", "--help", "-x"}, 0, help, ""},
      {{"login", "-f", "-h"}, 0, help, ""},
  };
  for (const auto& c : cases) {
    auto r = run_mirvane(c.words, env);
    EXPECT_EQ(r.code, c.code) << c.words.back();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(LoginCommand, AloneThroughTheBrowserRedirect) {
  RelayStandIn relay;
  AccountSiteStandIn site(relay);
  TempHome home;
  ChildEnv env = with_browser(testing::child_env(home), home, /*follow=*/true);
  env["MIRVANE_SITE_URL"] = site.base() + "/";
  const std::string host = core::remote::host_name();

  LoginChild login(home, env);
  // Standard input closing ends only the paste road.
  login.close_input();
  ASSERT_EQ(login.wait_exit(), 0) << login.out() << login.err();
  const std::string out = login.out();
  const std::string url = login.address();
  EXPECT_TRUE(url.starts_with(site.base() + "/connect/mirvane?callback=http%3A%2F%2F127.0.0.1%3A")) << url;
  EXPECT_NE(url.find("&device="), std::string::npos) << url;
  EXPECT_TRUE(out.starts_with("\nOpen this URL in your browser to sign in with " + std::string(kSite) + ":\n\n  " + url +
                              "\n\nSign in with the same " + kSite + " account used on your desktop app.\n"
                              "If this is a remote server without a local browser, approve access in your\n"
                              "computer's browser, then paste the redirected URL (or code) here and press Enter:\n> "))
      << out;
  EXPECT_TRUE(out.ends_with("> \nSigned in to " + std::string(kSite) + " (Ada) as " + host +
                            ".\nThis machine will appear in Settings \u2192 Devices in Mirvane.\n"))
      << out;
  // The browser got the address whole as its one argument, and the page.
  EXPECT_EQ(file_text(home.root() / "opened"), "1\n" + url + "\n");
  EXPECT_NE(file_text(home.root() / "page").find("<p>Signed in as " + host + ". You can return to Mirvane.</p>"),
            std::string::npos)
      << file_text(home.root() / "page");
  const std::string stored = file_text(home.home() / "wumbra.json");
  EXPECT_NE(stored.find("\"account\": \"Ada\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"host\": true"), std::string::npos) << stored;

  // Signed in now: the relay still knows the credential.
  auto again = run_mirvane({"login"}, env);
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "Already signed in to " + std::string(kSite) +
                           " (Ada). Use `mirvane login --force` to sign in again.\n");
}

TEST(LoginCommand, ThroughTheServiceByAPastedAddress) {
  RelayStandIn relay;
  AccountSiteStandIn site(relay);
  TempHome home;
  ChildEnv env = with_browser(testing::child_env(home), home, /*follow=*/false);
  env["MIRVANE_SITE_URL"] = site.base();
  env["MIRVANE_PEER_PORT"] = "0";
  // A remote terminal: nothing is opened.
  env["SSH_TTY"] = "/dev/pts/9";
  ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  LoginChild login(home, env);
  const std::string url = login.address();
  ASSERT_FALSE(url.empty()) << login.out() << login.err();
  // The site approves at once; its redirect is what a user would copy.
  auto redirect = testing::run_child({"curl", "-s", "-o", "/dev/null", "-w", "%{redirect_url}", url}, env);
  ASSERT_EQ(redirect.code, 0);
  const std::string callback = redirect.out;
  ASSERT_TRUE(callback.starts_with("http://127.0.0.1:")) << callback;
  const auto state_at = callback.find("state=");
  ASSERT_NE(state_at, std::string::npos);
  std::string foreign = callback.substr(0, state_at) + "state=" + std::string(64, '0');

  login.type("two words\n");
  login.type("\n");
  login.type("?code=abc\n");
  login.type(foreign + "\n");
  ASSERT_TRUE(testing::poll_until([&] { return login.err().find("different sign-in session") != std::string::npos; }))
      << login.err();
  login.type("\"" + callback + "\"\n");
  ASSERT_EQ(login.wait_exit(), 0) << login.out() << login.err() << serve.err();
  EXPECT_EQ(login.err(),
            "mirvane: Please paste the redirected callback URL or authorization code.\n"
            "mirvane: The pasted URL has no sign-in state. Please paste the whole redirected URL from this session.\n"
            "mirvane: The pasted URL belongs to a different sign-in session. Please paste the URL from this session.\n");
  const std::string out = login.out();
  EXPECT_TRUE(out.ends_with("> > > > > Signed in to " + std::string(kSite) + " (Ada) as " +
                            core::remote::host_name() +
                            ".\nThis machine will appear in Settings \u2192 Devices in Mirvane.\n"))
      << out;
  EXPECT_FALSE(std::filesystem::exists(home.root() / "opened"));

  // The service holds the account now, and says so.
  auto again = run_mirvane({"login"}, env);
  EXPECT_EQ(again.out, "Already signed in to " + std::string(kSite) +
                           " (Ada). Use `mirvane login --force` to sign in again.\n")
      << again.err;
  EXPECT_EQ(serve.err().find("tok-"), std::string::npos);
}

// A connection to the callback that trickles its request a byte at a time
// holds up neither the browser's redirect nor the sign-in.
TEST(LoginCommand, ASlowCallbackConnectionDoesNotHoldTheRedirect) {
  RelayStandIn relay;
  AccountSiteStandIn site(relay);
  TempHome home;
  ChildEnv env = with_browser(testing::child_env(home), home, /*follow=*/false);
  env["MIRVANE_SITE_URL"] = site.base();
  env["SSH_TTY"] = "/dev/pts/9";

  LoginChild login(home, env);
  const std::string url = login.address();
  ASSERT_FALSE(url.empty()) << login.out() << login.err();
  const std::string marker = "callback=http%3A%2F%2F127.0.0.1%3A";
  const auto at = url.find(marker);
  ASSERT_NE(at, std::string::npos) << url;
  const int port = std::stoi(url.substr(at + marker.size()));

  const int slow = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(slow, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // One byte every tenth of a second, never the end of a head.
    for (int i = 0; i < 900 && !done; ++i) {
      if (::send(slow, "a", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // The browser follows the site's redirect to the callback; the bound only
  // keeps a failing run from hanging.
  auto browser = testing::run_child({"curl", "-sL", "--max-time", "60", url}, env);
  done = true;
  trickle.join();
  ::close(slow);
  EXPECT_EQ(browser.code, 0);
  EXPECT_NE(browser.out.find("Signed in as "), std::string::npos) << browser.out;
  ASSERT_EQ(login.wait_exit(), 0) << login.out() << login.err();
}

}  // namespace
}  // namespace mirvane
