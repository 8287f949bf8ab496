// ssh.json's text form, its all-or-nothing reader and the checks of a
// stored server.
#include "core/model/ssh_records/server_record.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A server that passes every check as it stands, so a test changes just the field it is about.
SshServer server(std::string host = "box.lan") {
  SshServer s;
  s.id = "0123456789abcdef0123456789abcdef";
  s.name = "Box";
  s.host = std::move(host);
  return s;
}

TEST(SshServersFile, WrittenInTheFileLayout) {
  // Pins the text for no servers at all: the empty `servers` list is still written, and nothing
  // follows the closing brace.
  EXPECT_EQ(ssh_saved_to_json(SshSaved{}), "{\n  \"servers\": []\n}");
  SshSaved saved;
  // The two servers cover both ends: one with no optional field set, so their keys must be
  // missing, and one with user, port, password and `core` set.
  SshServer plain = server();
  SshServer full = server("h.example");
  full.id = "b";
  full.user = "me";
  full.port = 2222;
  full.auth = SshAuth::Password;
  // Set so that the comparison below would fail if the password reached the file; the expected
  // text has the sign-in method but no `password` key.
  full.password = "secret";
  full.core = true;
  saved.servers = {plain, full};
  saved.removed.push_back(SshRemoved{"old", "gone.lan", std::nullopt, std::nullopt, false});
  // Compares the whole text, so key order, indentation and left-out keys are all fixed by this one
  // expectation.
  EXPECT_EQ(ssh_saved_to_json(saved),
            "{\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"id\": \"0123456789abcdef0123456789abcdef\",\n"
            "      \"name\": \"Box\",\n"
            "      \"host\": \"box.lan\",\n"
            "      \"auth\": \"default\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"b\",\n"
            "      \"name\": \"Box\",\n"
            "      \"host\": \"h.example\",\n"
            "      \"user\": \"me\",\n"
            "      \"port\": 2222,\n"
            "      \"auth\": \"password\",\n"
            "      \"core\": true\n"
            "    }\n"
            "  ],\n"
            "  \"removed\": [\n"
            "    {\n"
            "      \"id\": \"old\",\n"
            "      \"host\": \"gone.lan\",\n"
            "      \"core\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  // The request form carries the password, before `core`.
  EXPECT_EQ(*codec::to_json(ssh_server_request_json(full)),
            R"({"id":"b","name":"Box","host":"h.example","user":"me","port":2222,"auth":"password","password":"secret","core":true})");
}

TEST(SshServersFile, ReadsDefaultsAndRefusesBadFilesWhole) {
  // Mixes what the reader must tolerate: unknown keys at both levels, one with nested content,
  // null for optional fields, and a line break after the object.
  auto read = ssh_saved_from_json(
      R"({"note": {"x": [1]}, "servers": [{"id": "a", "name": "n", "host": "h", "user": null,
          "port": null, "password": "p", "note": 1}], "removed": [{"id": "r", "host": "h"}]})"
      "\n");
  ASSERT_TRUE(read.ok()) << read.error().full();
  // Stops the test here if the count is wrong, because the next line takes the first element.
  ASSERT_EQ(read->servers.size(), 1u);
  const SshServer& s = read->servers[0];
  EXPECT_EQ(s.auth, SshAuth::Default);
  EXPECT_FALSE(s.core);
  EXPECT_FALSE(s.user);
  EXPECT_FALSE(s.port);
  // The writer never puts a password in the file, but one that a person typed there is read.
  EXPECT_EQ(s.password, "p");
  EXPECT_FALSE(read->removed.at(0).core);
  EXPECT_TRUE(ssh_saved_from_json("{}").ok());
  // An empty id and port 0 have the right types, so reading succeeds; refusing such an entry is
  // left to the checks that come after.
  EXPECT_TRUE(ssh_saved_from_json(R"({"servers":[{"id":"","name":"n","host":"h","port":0}]})").ok());

  // A null `error` asks only that reading fails; otherwise the message must match in full.
  struct Bad {
    const char* text;
    const char* error;
  };
  // Covers failures at each level: no JSON object, repeated keys in the file and in an entry,
  // missing fields, wrong types or ranges, and text after the object.
  const Bad bad[] = {
      {"", nullptr},
      {"  \n", nullptr},
      {"[]", nullptr},
      {"null", nullptr},
      {R"({"servers":[],"servers":[]})", "duplicate field `servers`"},
      {R"({"servers":[{"id":"a"}]})", "missing field `name`"},
      {R"({"servers":[{"id":"a","name":"n","host":"h","port":70000}]})", nullptr},
      {R"({"servers":[{"id":"a","name":"n","host":"h","port":-1}]})", nullptr},
      {R"({"servers":[{"id":"a","name":"n","host":"h","port":22.5}]})", nullptr},
      {R"({"servers":[{"id":"a","name":"n","host":"h","auth":"agent"}]})", nullptr},
      {R"({"servers":[{"id":"a","name":"n","host":"h","core":1}]})", nullptr},
      {R"({"servers":[{"id":"a","id":"b","name":"n","host":"h"}]})", "duplicate field `id`"},
      {R"({"removed":[{"id":"a"}]})", "missing field `host`"},
      {R"({"servers":[]} x)", nullptr},
      {R"({"servers":["a"]})", nullptr},
  };
  for (const Bad& b : bad) {
    auto r = ssh_saved_from_json(b.text);
    EXPECT_FALSE(r.ok()) << b.text;
    // The error is looked at only when there is one, so an unexpected success is reported by the
    // line above and the loop goes on.
    if (!r.ok() && b.error) {
      EXPECT_EQ(r.error().full(), b.error) << b.text;
    }
  }
}

TEST(SshServersFile, ChecksInOrder) {
  // Taken from the validator itself, since bad hosts and bad users share one message and the cases
  // below compare with it. The other expected texts are spelled out in English.
  const std::string host_message = ssh_server_validate(server("a b")).error().full();
  EXPECT_TRUE(host_message.starts_with("That is not an SSH host."));
  struct Case {
    const char* what;
    std::function<void(SshServer&)> edit;
    std::string error;  // empty: passes
  };
  // Each length limit is probed just past its edge: 101 bytes for name and user, 256 for host. The
  // 100-byte name shows that the limit itself passes. The last case breaks name and host together
  // to show that the name is reported first.
  const std::vector<Case> cases = {
      {"plain", [](SshServer&) {}, ""},
      {"blank name", [](SshServer& s) { s.name = "   "; }, "Give the server a name."},
      {"long name", [](SshServer& s) { s.name = std::string(101, 'n'); }, "Give the server a name."},
      {"100-byte name", [](SshServer& s) { s.name = std::string(100, 'n'); }, ""},
      {"long host", [](SshServer& s) { s.host = std::string(256, 'h'); }, host_message},
      {"option host", [](SshServer& s) { s.host = "-oProxyCommand=x"; }, host_message},
      {"tab", [](SshServer& s) { s.host = "a\tb"; }, host_message},
      {"no-break space", [](SshServer& s) { s.host = "a\u00a0b"; }, host_message},
      {"at sign", [](SshServer& s) { s.host = "me@box"; }, host_message},
      {"control", [](SshServer& s) { s.host = "a\x7f"; }, host_message},
      {"option user", [](SshServer& s) { s.user = "-x"; }, host_message},
      {"empty user", [](SshServer& s) { s.user = ""; }, host_message},
      {"long user", [](SshServer& s) { s.user = std::string(101, 'u'); }, host_message},
      {"port 0", [](SshServer& s) { s.port = 0; }, "The SSH port is a number from 1 to 65535."},
      {"no password", [](SshServer& s) { s.auth = SshAuth::Password; }, "Type the password."},
      {"empty password", [](SshServer& s) { s.auth = SshAuth::Password; s.password = ""; },
       "Type the password."},
      {"password of spaces", [](SshServer& s) { s.auth = SshAuth::Password; s.password = "  "; }, ""},
      {"blank key file", [](SshServer& s) { s.auth = SshAuth::Identity; s.identity_file = " "; },
       "Give the path of the identity file."},
      {"name before host", [](SshServer& s) { s.name = ""; s.host = ""; }, "Give the server a name."},
  };
  for (const Case& c : cases) {
    // A fresh server for each case, so that edits do not add up.
    SshServer s = server();
    c.edit(s);
    auto r = ssh_server_validate(s);
    EXPECT_EQ(r.ok() ? "" : r.error().full(), c.error) << c.what;
  }
}

TEST(SshServersFile, SameConnectionSettings) {
  SshServer a = server(), b = server();
  b.name = "Other";
  b.core = true;
  b.id = "x";
  EXPECT_TRUE(ssh_server_same_target(a, b));
  // One side now has port 22 and the other none: different as settings, yet the same target once
  // the default port is filled in.
  b.port = 22;
  EXPECT_FALSE(ssh_server_same_target(a, b));
  EXPECT_TRUE(ssh_same_host_target(a.host, a.user, a.port, b.host, b.user, b.port));
  // Undoes the port change, leaving the password as the only difference.
  b = a;
  b.password = "p";
  EXPECT_FALSE(ssh_server_same_target(a, b));
}

}  // namespace
}  // namespace mirvane::core
