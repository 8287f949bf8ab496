// Test support: the loopback stand-in relay of tests/fixtures/relay_standin
// (HTTP API and WebSockets on one port, on Debian's python3-aiohttp), started
// as a child process for one test and ended by closing its standard input.
// Control calls add devices, script faults and read back what clients sent
// (README.md beside the script). Link the target jovix_standin for the HTTP
// helper.
#pragma once

#include "base/files.h"
#include "jovix_standin.h"

#include <filesystem>

namespace mirvane::testing {

namespace standin_detail {

// Starts `script` with Debian's interpreter (python3-aiohttp is installed
// for it), its standard input a pipe kept in `input`; reads its first line
// as the ready JSON.
inline nlohmann::json spawn_python(const std::string& script, const std::vector<std::string>& extra,
                                   pid_t& pid, int& input) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make pipes for a stand-in");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args = {"/usr/bin/python3", "-u", script};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input = in[1];
  if (rc != 0) {
    ::close(out[0]);
    ::close(input);
    input = -1;
    pid = -1;
    throw std::runtime_error("cannot start the stand-in " + script);
  }
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  auto ready = nlohmann::json::parse(line, nullptr, false);
  if (!ready.is_object() || !ready.contains("base")) {
    ::close(input);
    input = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    throw std::runtime_error("the stand-in said: " + line);
  }
  return ready;
}

// Ends a stand-in by closing its standard input; killed after 5 s.
inline void stop_python(pid_t& pid, int& input) {
  if (input >= 0) {
    ::close(input);
    input = -1;
  }
  if (pid > 0) {
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
}

}  // namespace standin_detail

class RelayStandIn {
 public:
  struct Options {
    std::string cert, key;     // TLS when set
    std::string prefix = "/";  // the API's path below the host
  };

  RelayStandIn() : RelayStandIn(Options{}) {}
  explicit RelayStandIn(const Options& o) {
    std::vector<std::string> args = {"--prefix", o.prefix};
    if (!o.cert.empty()) {
      args.insert(args.end(), {"--cert", o.cert, "--key", o.key});
    }
    auto ready = standin_detail::spawn_python(
        std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/relay_standin/relay.py", args, pid_, input_);
    base_ = ready["base"].get<std::string>();
    port_ = ready["port"].get<int>();
    control_base_ = (o.cert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
                    std::to_string(port_);
    secure_ = !o.cert.empty();
  }
  ~RelayStandIn() { stop(); }
  RelayStandIn(const RelayStandIn&) = delete;
  RelayStandIn& operator=(const RelayStandIn&) = delete;

  // The server address, e.g. http://127.0.0.1:PORT/ (with the prefix).
  const std::string& base() const { return base_; }
  int port() const { return port_; }

  nlohmann::json control(const std::string& name,
                         const nlohmann::json& body = nlohmann::json::object()) const {
    std::vector<std::string> headers = {"Content-Type: application/json"};
    auto reply = secure_ ? insecure_http(name, body.dump())
                         : standin_http("POST", control_base_ + "/_control/" + name, body.dump(),
                                        headers);
    if (reply.status != 200)
      throw std::runtime_error("stand-in control " + name + ": " + std::to_string(reply.status) +
                               " " + reply.error + " " + reply.body);
    return reply.json();
  }

  // A new device of `account`: its credential as {account_id, device_id,
  // device_token}.
  nlohmann::json add_device(const std::string& name, const std::string& account = "acct-1",
                            const std::string& id = "") const {
    nlohmann::json body = {{"name", name}, {"account", account}};
    if (!id.empty()) body["id"] = id;
    return control("device", body);
  }
  void faults(const nlohmann::json& f) const { control("faults", f); }
  // Whether the device is online and publishes `service`.
  bool online_with(const std::string& id, const std::string& service) const {
    auto devices = control("devices");
    if (!devices.contains(id) || !devices[id]["online"].get<bool>()) return false;
    for (const auto& s : devices[id]["services"])
      if (s["name"] == service) return true;
    return false;
  }
  nlohmann::json log() const { return control("log"); }

  void stop() { standin_detail::stop_python(pid_, input_); }

 private:
  // The control calls of a TLS stand-in skip the certificate check: they
  // are the test's own.
  StandInReply insecure_http(const std::string& name, const std::string& body) const {
    standin_detail::global_init();
    StandInReply reply;
    CURL* curl = curl_easy_init();
    std::string url = control_base_ + "/_control/" + name;
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, standin_detail::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) reply.error = curl_easy_strerror(rc);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
  bool secure_ = false;
  std::string base_, control_base_;
};

// Signs the device whose app home is `home` in at `relay` with `cred` (as
// add_device gives it): the credential file as a claim leaves it, token
// still in the clear (the service accepts that and seals it at the next
// save).
inline void relay_sign_in(const std::filesystem::path& home, const RelayStandIn& relay,
                          const nlohmann::json& cred) {
  std::string server = relay.base();
  while (!server.empty() && server.back() == '/') server.pop_back();
  nlohmann::json file = {{"server", server}, {"credential", cred}, {"host", true}, {"account", nullptr}};
  std::filesystem::create_directories(home);
  if (!base::write_file_atomic(home / "wumbra.json", file.dump(2)).ok())
    throw std::runtime_error("cannot write " + (home / "wumbra.json").string());
}

// The account site stand-in of tests/fixtures/account_site: the sign-in
// page and the code exchange, registering devices at `relay`.
class AccountSiteStandIn {
 public:
  explicit AccountSiteStandIn(const RelayStandIn& relay) {
    auto ready = standin_detail::spawn_python(
        std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/account_site/site.py",
        {"--relay", relay.base()}, pid_, input_);
    base_ = ready["base"].get<std::string>();
  }
  ~AccountSiteStandIn() { standin_detail::stop_python(pid_, input_); }
  AccountSiteStandIn(const AccountSiteStandIn&) = delete;
  AccountSiteStandIn& operator=(const AccountSiteStandIn&) = delete;

  // http://127.0.0.1:PORT, without a final "/".
  const std::string& base() const { return base_; }
  nlohmann::json control(const std::string& name,
                         const nlohmann::json& body = nlohmann::json::object()) const {
    auto reply = standin_http("POST", base_ + "/_control/" + name, body.dump(),
                              {"Content-Type: application/json"});
    if (reply.status != 200) throw std::runtime_error("site control " + name + ": " + reply.body);
    return reply.json();
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string base_;
};

}  // namespace mirvane::testing
