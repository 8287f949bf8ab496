// `mirvane ssh` and `mirvane device` as real processes: the request each
// command line sends to a recording endpoint, what each reply prints, the
// argument errors found before anything is sent, and the server list read
// from ssh.json while no service runs.
#include "base/codec/codec.h"
#include "base/files.h"
#include "control_recorder.h"
#include "mirvane_child.h"
#include "sshd.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::mirvane_env;
using testing::mirvane_run;

// Compared verbatim, so a change to one usage line has to be made here too. An unknown subcommand
// or flag of `ssh` or `device` prints the whole text after its error and a blank line, while `ssh
// list --help` cuts it down to its own line. There is no newline at the end; the rows below add
// it.
const std::string kUsage =
    "usage:\n"
    "  mirvane ssh list [--json]\n"
    "  mirvane ssh add --name <name> --host <host> [--user <user>] [--port <port>] [--identity <key>] "
    "[--password <pw>] [--json]\n"
    "  mirvane ssh test --host <host> [--user <user>] [--port <port>] [--identity <key>] [--password <pw>] "
    "[--json]\n"
    "  mirvane ssh remove <id> [--json]\n"
    "  mirvane ssh share <id> [--json]\n"
    "  mirvane device state [--json]\n"
    "  mirvane device list [--json]\n"
    "  mirvane device rename <id> <name> [--json]\n"
    "  mirvane device revoke <id> [--json]\n"
    "  mirvane device unpair <public_key> [--json]\n"
    "  mirvane device measure [--json]\n"
    "  mirvane device sharing on|off|strict [--json]";

// A fresh server id (32 lowercase hex digits) shows as "<id>".
std::string ids_named(std::string text) {
  // Matches 32 hex digits in a row anywhere in the text, so a run of 64 would come out as
  // "<id><id>". Short ids such as "s1" or "abc" pass through unchanged. Static, so the pattern is
  // compiled once and not for each row.
  static const std::regex id("[0-9a-f]{32}");
  return std::regex_replace(text, id, "<id>");
}

// One command line with the reply it is given and what must come of it. An empty `method` selects
// the check that no request was sent, and `params` is then not looked at.
struct Case {
  std::vector<std::string> args;
  std::string reply;   // the service's result as JSON text
  std::string method;  // "" when nothing may be sent
  // Compared as text, so the keys must stand in the order in which the request is written out, for
  // instance "port" between "user" and "auth".
  std::string params;  // compact JSON, fresh ids as "<id>"
  int code;
  // Both are compared whole: an empty string demands that nothing was printed on that stream.
  std::string out, err;  // fresh ids as "<id>"
};

// Each row runs the program once, in its own home and against its own recorder, then checks exit
// code, both streams and the request. The exit code tells whether the command worked, not what the
// reply says: an `ssh test` answered with "ok":false still ends with 0, while an `ssh add`
// answered without an id ends with 1.
TEST(SshCommand, RequestsAndPrinting) {
  // The `add` rows pin how a server is derived from the flags. The name falls back to the host,
  // and a blank id is sent as "". A key file makes auth "identity" even beside a password, a
  // password alone makes it "password" even when empty, and neither makes it "default". A value is
  // taken as it stands, so `--name --json` names the server "--json". Ports: "+22" is sent as 22
  // and 0 is kept, but 70000, "-1" and "" are refused before sending.
  const Case cases[] = {
      // The id printed is the one the service answers with, the one it stored.
      {{"ssh", "add", "box.example"}, R"({"id":"s-stored","name":"box.example","host":"box.example"})",
       "devices.ssh_save", R"({"id":"","name":"box.example","host":"box.example","auth":"default"})", 0,
       "{\n  \"ok\": true,\n  \"id\": \"s-stored\"\n}\n", ""},
      {{"ssh", "add", "box.example"}, R"({"saved":1})", "devices.ssh_save",
       R"({"id":"","name":"box.example","host":"box.example","auth":"default"})", 1, "",
       "mirvane: the service did not name the server it saved\n"},
      {{"ssh", "save", "--host", "h", "-i", "/k", "--password", "pw", "--user", "ann", "--port", "+22"},
       R"({"id":"s2"})", "devices.ssh_save",
       R"({"id":"","name":"h","host":"h","user":"ann","port":22,"auth":"identity","identity_file":"/k","password":"pw"})",
       0, "{\n  \"ok\": true,\n  \"id\": \"s2\"\n}\n", ""},
      {{"ssh", "add", "--host", "h", "--id", "abc"}, R"({"id":"abc"})", "devices.ssh_save",
       R"({"id":"abc","name":"h","host":"h","auth":"default"})", 0, "{\n  \"ok\": true,\n  \"id\": \"abc\"\n}\n", ""},
      {{"ssh", "add", "--host", "h", "--id", "  "}, R"({"id":"s3"})", "devices.ssh_save",
       R"({"id":"","name":"h","host":"h","auth":"default"})", 0, "{\n  \"ok\": true,\n  \"id\": \"s3\"\n}\n",
       ""},
      {{"ssh", "add", "--name", "--json", "--host", "h", "--port", "0"}, R"({"id":"s4"})", "devices.ssh_save",
       R"({"id":"","name":"--json","host":"h","port":0,"auth":"default"})", 0,
       "{\n  \"ok\": true,\n  \"id\": \"s4\"\n}\n", ""},
      {{"ssh", "test", "--host", "h", "--password", ""}, R"({"ok":false,"error":"refused"})", "devices.ssh_test",
       R"({"id":"","name":"h","host":"h","auth":"password","password":""})", 0,
       "{\n  \"ok\": false,\n  \"error\": \"refused\"\n}\n", ""},
      // What the server answered is text, in JSON quotes only with --json.
      {{"ssh", "test", "--host", "h"}, R"("Linux h 6.1\u001b[2J")", "devices.ssh_test",
       R"({"id":"","name":"h","host":"h","auth":"default"})", 0, "Linux h 6.1\\x1b[2J\n", ""},
      {{"ssh", "test", "--host", "h", "--json"}, R"("Linux h 6.1")", "devices.ssh_test",
       R"({"id":"","name":"h","host":"h","auth":"default"})", 0,
       "{\n  \"ok\": true,\n  \"system\": \"Linux h 6.1\",\n  \"host_key\": null\n}\n", ""},
      {{"ssh", "rm", "s1", "extra"}, "null", "devices.ssh_remove", R"({"id":"s1"})", 0,
       "{\n  \"ok\": true,\n  \"id\": \"s1\"\n}\n", ""},
      // An id ssh.json does not hold is an error, not a removal of nothing.
      {{"ssh", "rm", "zz"}, "null", "", "", 1, "", "mirvane: no SSH server has the id zz\n"},
      {{"ssh", "share", "s1"}, R"({"shared":true})", "devices.ssh_share", R"({"id":"s1"})", 0,
       "{\n  \"shared\": true\n}\n", ""},
      {{"device"}, R"([{"id":"d1"}])", "devices.list", "{}", 0, "[\n  {\n    \"id\": \"d1\"\n  }\n]\n", ""},
      {{"device", "measure", "--port", "2"}, "{}", "devices.measure", "{}", 0, "{}\n", ""},
      {{"device", "sharing", "strict"}, "\"strict\"", "devices.set_sharing", R"({"sharing":"strict"})", 0,
       "Sharing: strict (paired devices only, over their end-to-end encrypted link)\n", ""},
      {{"device", "sharing", "on", "--json"}, "\"on\"", "devices.set_sharing", R"({"sharing":"on"})", 0,
       "\"on\"\n", ""},
      {{"device", "sharing"}, "{}", "", "", 1, "", "mirvane: sharing is on, off or strict\n"},
      {{"device", "invite"}, R"({"code":"X"})", "devices.invite", "{}", 0, "{\n  \"code\": \"X\"\n}\n", ""},
      {{"device", "rename", "d1", "box", "extra"}, "{}", "devices.rename", R"({"id":"d1","name":"box"})", 0,
       "{}\n", ""},
      {{"device", "revoke", "d1"}, "{}", "devices.revoke", R"({"id":"d1"})", 0, "{}\n", ""},
      {{"device", "unpair", "K"}, R"({"name":"Box","told":true})", "devices.unpair", R"({"key":"K"})", 0,
       "Unpaired Box; it forgot this machine too.\n", ""},
      {{"device", "unpair", "K"}, R"({"name":"Box","told":false})", "devices.unpair", R"({"key":"K"})", 0,
       "Unpaired Box; it could not be reached now and forgets this machine when it next reaches it.\n", ""},
      {{"device", "unpair", "K", "--json"}, R"({"name":"Box","told":false})", "devices.unpair", R"({"key":"K"})",
       0, "{\n  \"name\": \"Box\",\n  \"told\": false\n}\n", ""},
      // Argument errors: nothing is sent.
      {{"ssh", "add", "--name"}, "{}", "", "", 1, "", "mirvane: --name needs a value\n"},
      {{"ssh", "add", "-i"}, "{}", "", "", 1, "", "mirvane: --identity needs a value\n"},
      {{"ssh", "add", "--host", "h", "--port", "70000"}, "{}", "", "", 1, "",
       "mirvane: number too large to fit in target type\n"},
      {{"ssh", "add", "--host", "h", "--port", ""}, "{}", "", "", 1, "",
       "mirvane: cannot parse integer from empty string\n"},
      {{"ssh", "add", "--host", "h", "--port", "-1"}, "{}", "", "", 1, "",
       "mirvane: invalid digit found in string\n"},
      {{"ssh", "add"}, "{}", "", "", 1, "", "mirvane: --host is required\n"},
      {{"ssh", "remove"}, "{}", "", "", 1, "", "mirvane: server id is required\n"},
      {{"ssh", "share"}, "{}", "", "", 1, "", "mirvane: server id is required\n"},
      {{"ssh", "list", "--device", "x"}, "{}", "", "", 1, "", "mirvane: unknown flag `--device`\n\n" + kUsage + "\n"},
      {{"ssh", "zap"}, "{}", "", "", 1, "", "mirvane: unknown ssh subcommand `zap`\n\n" + kUsage + "\n"},
      {{"device", "accept", "k"}, "{}", "", "", 1, "",
       "mirvane: unknown device subcommand `accept`\n\n" + kUsage + "\n"},
      {{"device", "rename"}, "{}", "", "", 1, "", "mirvane: device id is required\n"},
      {{"device", "rename", "d1"}, "{}", "", "", 1, "", "mirvane: new name is required\n"},
      {{"device", "revoke"}, "{}", "", "", 1, "", "mirvane: device id is required\n"},
      {{"device", "unpair"}, "{}", "", "", 1, "", "mirvane: public key is required\n"},
      {{"ssh", "list", "--help"}, "{}", "", "", 0, "usage:\n  mirvane ssh list [--json]\n", ""},
      {{"device", "help"}, "{}", "", "", 0, kUsage + "\n", ""},
  };
  for (const Case& c : cases) {
    std::string name;
    // The joined command line is put on each failure inside the loop, which is how a failing row
    // is found.
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    testing::TempHome home;
    std::filesystem::create_directories(home.home());
    // The one stored server is what the id rows rely on: `ssh rm s1` finds it and sends its
    // request, `ssh rm zz` does not and must stop before sending. The file has to be there before
    // the command runs.
    ASSERT_TRUE(base::write_file_atomic(home.home() / "ssh.json",
                                        R"({"servers":[{"id":"s1","name":"one","host":"one.example"}]})")
                    .ok());
    // Has to exist before the command starts, since it gives the reply and records the request.
    // Declared after `home`, it is also destroyed before it.
    testing::ControlRecorder service(home.home(), c.reply);
    auto r = mirvane_run(c.args, mirvane_env(home));
    EXPECT_EQ(r.code, c.code);
    // Fresh ids are replaced in the output and in the params, but not in the error text, which is
    // compared raw.
    EXPECT_EQ(ids_named(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    const auto requests = service.requests();
    // Covers the argument errors, the help rows and the unknown id. The `continue` also keeps
    // these rows away from front(), which must not be called on an empty list.
    if (c.method.empty()) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    // Must hold before front() is used. A failed ASSERT leaves the whole test, so the rows after
    // it do not run, whereas a failed EXPECT lets the loop go on.
    ASSERT_EQ(requests.size(), 1u);
    const codec::Value& q = requests.front();
    EXPECT_EQ(q.find("method")->as_string(), c.method);
    EXPECT_EQ(ids_named(codec::to_json(*q.find("params")).value()), c.params);
    // A missing "device" and a null one both pass; a request that names a device fails the row.
    EXPECT_TRUE(!q.find("device") || q.find("device")->is_null());
  }
}

// The same ssh.json is listed twice, first with no service and then with one that reports a
// connection. The servers come from the file both times, and the service adds nothing but the
// "connection" values.
TEST(SshCommand, ServersFromTheFileWithTheirConnections) {
  testing::TempHome home;
  std::filesystem::create_directories(home.home());
  // The two entries differ on purpose: the first has a user, a port and a password, the second
  // leaves these out and has a key file and "core" instead. Between them they show each optional
  // field both set and unset.
  ASSERT_TRUE(base::write_file_atomic(home.home() / "ssh.json", R"({"servers":[
      {"id":"a1","name":"Build","host":"b.example","user":"ann","port":2222,"auth":"password","password":"pw"},
      {"id":"b2","name":"Plain","host":"p.example","auth":"identity","identity_file":"/k","core":true}]})")
                  .ok());
  // Fields the file leaves out print as null, except "core", which prints as false, and "machine"
  // is the id with "ssh:" before it. %A1% marks the one value that differs between the two runs;
  // b2 stays null in both because the reply does not mention it.
  const std::string entries =
      "{\n  \"servers\": [\n"
      "    {\n      \"id\": \"a1\",\n      \"machine\": \"ssh:a1\",\n      \"name\": \"Build\",\n"
      "      \"host\": \"b.example\",\n      \"user\": \"ann\",\n      \"port\": 2222,\n"
      "      \"auth\": \"password\",\n      \"identity_file\": null,\n      \"core\": false,\n"
      "      \"connection\": %A1%\n    },\n"
      "    {\n      \"id\": \"b2\",\n      \"machine\": \"ssh:b2\",\n      \"name\": \"Plain\",\n"
      "      \"host\": \"p.example\",\n      \"user\": null,\n      \"port\": null,\n"
      "      \"auth\": \"identity\",\n      \"identity_file\": \"/k\",\n      \"core\": true,\n"
      "      \"connection\": null\n    }\n  ]\n}\n";
  // Fills in a copy, so the template can be used again. The 4 is the length of "%A1%"; if the
  // marker were missing from the template, replace() would throw std::out_of_range.
  auto with_a1 = [&](const std::string& a1) {
    std::string s = entries;
    s.replace(s.find("%A1%"), 4, a1);
    return s;
  };
  {
    // No service: every connection is null, and the list still prints.
    auto text = mirvane_run({"ssh"}, mirvane_env(home));
    EXPECT_EQ(text.code, 0);
    // The user and "@" appear when a user is set, and the port 2222 is not shown in this form.
    EXPECT_EQ(text.out, "a1  Build  (ann@b.example)\nb2  Plain  (p.example)\n");
    // `ssh ls` is expected to print the JSON form here even without --json, unlike the bare `ssh`
    // above.
    auto json = mirvane_run({"ssh", "ls"}, mirvane_env(home));
    EXPECT_EQ(json.out, with_a1("null"));
    // Looks for the stored password of a1 anywhere in the output. No key or other value of the
    // list contains "pw", so a match could only be the password.
    EXPECT_EQ(json.out.find("pw"), std::string::npos);
    // Listing works from the file, but removing needs the service, so it fails although a1 is in
    // the file. Just the start of the message is pinned.
    auto removed = mirvane_run({"ssh", "remove", "a1"}, mirvane_env(home));
    EXPECT_EQ(removed.code, 1);
    EXPECT_TRUE(removed.err.starts_with("mirvane: Mirvane is not running here")) << removed.err;
  }
  // Started after the block above, whose runs need the home to be without a service. The reply
  // also holds "zz", an id the file does not have and whose value is not an object; the exact
  // comparison below shows that it is ignored.
  testing::ControlRecorder service(home.home(), R"({"ssh_connections":{"a1":{"state":"up"},"zz":1}})");
  // `--port 22` has no meaning for a list and is accepted without changing the output.
  auto json = mirvane_run({"ssh", "list", "--json", "--port", "22"}, mirvane_env(home));
  EXPECT_EQ(json.code, 0);
  EXPECT_EQ(json.out, with_a1("{\n        \"state\": \"up\"\n      }"));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].find("method")->as_string(), "devices.state");
}

TEST(SshCommand, PasswordFromStandardInput) {
  testing::TempHome home;
  testing::ControlRecorder service(home.home(), "{}");
  // "-" as the password means the first line of standard input: "s3cret pw\nnext\n" gives "s3cret
  // pw", with the inner space kept, the newline dropped and the second line unused.
  auto r = mirvane_run({"ssh", "test", "--host", "h", "--password", "-"}, mirvane_env(home), "s3cret pw\nnext\n");
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(codec::to_json(*service.requests()[0].find("params")).value(),
            R"({"id":"","name":"h","host":"h","auth":"password","password":"s3cret pw"})");
}

// No ssh.json is written in this home, so a missing file counts as an empty list and not as an
// error.
TEST(SshCommand, NoServersConfigured) {
  testing::TempHome home;
  testing::ControlRecorder service(home.home(), "{}");
  auto r = mirvane_run({"ssh", "list"}, mirvane_env(home));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "No SSH servers configured.\n");
}

// Against the real service: the id `ssh add` prints is the one it stored,
// so `ssh remove` of it removes the server; ids, keys and threads that do
// not exist are errors.
TEST(SshCommand, RealServiceAnswersNameWhatItStored) {
  testing::TempHome home;
  const auto env = mirvane_env(home);
  testing::CommandServe serve(home);
  // The commands below need an answering service; before it is ready they could fail for that
  // reason alone.
  ASSERT_TRUE(serve.wait_ready()) << serve.log();

  // Names under .invalid do not resolve, so this also shows that a server is saved without being
  // reached first.
  auto added = mirvane_run({"ssh", "add", "--name", "Box", "--host", "box.invalid", "--port", "1"}, env);
  ASSERT_EQ(added.code, 0) << added.err;
  auto printed = codec::parse_value(added.out);
  ASSERT_TRUE(printed.ok() && printed->find("id")) << added.out;
  const std::string id = printed->find("id")->as_string();

  auto listed = codec::parse_value(mirvane_run({"ssh", "list", "--json"}, env).out);
  ASSERT_TRUE(listed.ok());
  // A reference into `listed`, which therefore has to outlive it.
  const auto& servers = listed->find("servers")->as_array();
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].find("id")->as_string(), id);

  auto removed = mirvane_run({"ssh", "remove", id}, env);
  EXPECT_EQ(removed.code, 0) << removed.err;
  auto after = codec::parse_value(mirvane_run({"ssh", "list", "--json"}, env).out);
  ASSERT_TRUE(after.ok());
  // The text after << is evaluated when the check fails, so the extra `ssh list` runs just for the
  // failure message.
  EXPECT_TRUE(after->find("servers")->as_array().empty()) << mirvane_run({"ssh", "list"}, env).out;

  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  // The first row repeats the removal that succeeded above, so it must come after it: the same id
  // is now unknown.
  const Refused refused[] = {
      {{"ssh", "remove", id}, "mirvane: no SSH server has the id " + id + "\n"},
      {{"device", "unpair", "no-such-key"}, "mirvane: no paired device has this key\n"},
      {{"stop", "99999"}, "mirvane: no thread has the id 99999\n"},
  };
  for (const auto& r : refused) {
    // Reads two arguments, so each row needs at least two.
    SCOPED_TRACE(r.args[0] + " " + r.args[1]);
    auto run = mirvane_run(r.args, env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.err);
  }
}

// `ssh test` against a real sshd through a real service: the host key it
// trusts on first use is shown by its fingerprint, then recognised; a
// missing identity file is named as missing; --json prints an object.
TEST(SshCommand, TestShowsTheHostKeyItTrusts) {
  testing::Sshd sshd;
  if (sshd.skip_reason()) GTEST_SKIP() << *sshd.skip_reason();
  testing::TempHome home;
  // The client is set for the command here and for the service below, so that whichever of the two
  // starts ssh uses the one that belongs to the test sshd.
  auto env = mirvane_env(home);
  env["MIRVANE_SSH"] = sshd.client().string();
  testing::CommandServe serve(home, {{"MIRVANE_SSH", sshd.client().string()}});
  ASSERT_TRUE(serve.wait_ready()) << serve.log();
  const std::vector<std::string> target = {"ssh", "test", "--host", "127.0.0.1", "--port",
                                           std::to_string(sshd.port()), "--user", sshd.user()};
  // Works on a copy of `target`, so the flags of one run do not carry over into the next.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = target;
    args.insert(args.end(), more.begin(), more.end());
    return mirvane_run(args, env);
  };

  // Runs before the first real connection, which must still report the key as new: a refused
  // identity file must leave no trust behind.
  auto missing = with({"--identity", "/nonexistent"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "mirvane: The identity file /nonexistent does not exist on this machine.\n");

  // The sshd runs on this machine, so the local `uname -sm` gives the text the test connection
  // should return. Its trailing newline is cut because the expected output places its own.
  std::string system = testing::program_run({"uname", "-sm"}, env).out;
  while (!system.empty() && system.back() == '\n') system.pop_back();
  // A SHA-256 digest has 32 bytes, which is 43 base64 characters without padding.
  const std::regex fingerprint(R"(ED25519 SHA256:[A-Za-z0-9+/]{43})");
  auto first = with({"--identity", sshd.key().string()});
  ASSERT_EQ(first.code, 0) << first.err << serve.log();
  // Holds iterators into first.out, so `first` must stay alive and unchanged while `seen` is used,
  // down to the last check.
  std::smatch seen;
  ASSERT_TRUE(std::regex_search(first.out, seen, fingerprint)) << first.out;
  EXPECT_EQ(first.out, system + "\nHost key " + seen.str() +
                           ": seen for the first time and trusted from now on; a changed key will be refused.\n")
      << first.out;

  // Same home and same service as the run before, so the key is now known: the fingerprint must be
  // the same and "first_seen" false.
  auto again = with({"--identity", sshd.key().string(), "--json"});
  ASSERT_EQ(again.code, 0) << again.err;
  auto printed = codec::parse_value(again.out);
  ASSERT_TRUE(printed.ok()) << again.out;
  // Parsed and written again in compact form, so indentation does not matter here, but the order
  // of the keys still does.
  EXPECT_EQ(codec::to_json(*printed).value(),
            R"({"ok":true,"system":")" + system + R"(","host_key":{"fingerprint":")" + seen.str() +
                R"(","first_seen":false}})");
}

}  // namespace
}  // namespace mirvane
