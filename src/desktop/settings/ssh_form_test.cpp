/*
 * Checks the SSH form reader and the two address texts. The reader is driven by a table: each case
 * is a form, an id and the request JSON it should lead to, with an empty string standing for a
 * form that must be refused. Comparing the JSON covers the reader and the request serialisation
 * together, so a change in either can fail a case.
 */
#include "desktop/settings/ssh_form.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using core::SshAuth;

// The comparison is on exact text, so key order counts, and an unset user, port, password or
// identity file must be missing from the JSON rather than empty.
std::string sent(const core::SshServer& s) { return base::codec::to_json(core::ssh_server_request_json(s)).value(); }

// Initialisers follow the member order of SshFormTexts: name, host, port, password, identity,
// auth. The first three are strings next to each other, so reordering those members would still
// compile and quietly change what the cases mean.
TEST(SshForm, ReadsTheRecordOrNothing) {
  struct Case {
    SshFormTexts form;
    std::string id;
    // The JSON sent, or empty for an incomplete form.
    std::string want;
  } cases[] = {
      {{"Box", "me@box.example", "", "", "", SshAuth::Default}, "",
       R"({"id":"","name":"Box","host":"box.example","user":"me","auth":"default"})"},
      // Split at the last "@"; the user keeps the first.
      {{"Box", "a@b@box", "", "", "", SshAuth::Default}, "",
       R"({"id":"","name":"Box","host":"box","user":"a@b","auth":"default"})"},
      // An "@" only at the start belongs to the host.
      {{"Box", "@box", "", "", "", SshAuth::Default}, "", R"({"id":"","name":"Box","host":"@box","auth":"default"})"},
      {{"Box", "me@", "", "", "", SshAuth::Default}, "", ""},
      // Unicode spaces around name, host and port are dropped.
      {{"\u3000Box\u00a0", "  me@box \t", " 2222 ", "", "", SshAuth::Default}, "s1",
       R"({"id":"s1","name":"Box","host":"box","user":"me","port":2222,"auth":"default"})"},
      {{"Box", "box", "+22", "", "", SshAuth::Default}, "", R"({"id":"","name":"Box","host":"box","port":22,"auth":"default"})"},
      {{"Box", "box", "0", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "65536", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "22a", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "-22", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "+", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "++22", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "000022", "", "", SshAuth::Default}, "", R"({"id":"","name":"Box","host":"box","port":22,"auth":"default"})"},
      {{"Box", "box", "99999999999999999999", "", "", SshAuth::Default}, "", ""},
      {{"Box", "box", "65535", "", "", SshAuth::Default}, "", R"({"id":"","name":"Box","host":"box","port":65535,"auth":"default"})"},
      {{"  ", "box", "", "", "", SshAuth::Default}, "", ""},
      {{"Box", " ", "", "", "", SshAuth::Default}, "", ""},
      // A password is sent as typed, spaces and all.
      {{"Box", "box", "", "  ", "", SshAuth::Password}, "",
       R"({"id":"","name":"Box","host":"box","auth":"password","password":"  "})"},
      {{"Box", "box", "", "", "", SshAuth::Password}, "", ""},
      {{"Box", "box", "", "pw", " ~/.ssh/k ", SshAuth::Identity}, "",
       R"({"id":"","name":"Box","host":"box","auth":"identity","identity_file":"~/.ssh/k"})"},
      {{"Box", "box", "", "", "   ", SshAuth::Identity}, "", ""},
      // Back to Automatic: what the hidden inputs hold is not sent.
      {{"Box", "box", "", "pw", "~/.ssh/k", SshAuth::Default}, "", R"({"id":"","name":"Box","host":"box","auth":"default"})"},
  };
  for (const Case& c : cases) {
    auto r = read_ssh_server_form(c.form, c.id);
    // Password and identity are left out of the label, so cases that differ only in those print
    // the same "Box|box|".
    const std::string label = c.form.name + "|" + c.form.host + "|" + c.form.port;
    if (c.want.empty()) {
      EXPECT_FALSE(r) << label;
    } else {
      // ASSERT leaves the test at once, which keeps the lines below from dereferencing an empty
      // result; the remaining cases are then not run.
      ASSERT_TRUE(r) << label;
      EXPECT_EQ(sent(*r), c.want) << label;
      // The expected JSON has no key for this flag, so it is checked on the record itself.
      EXPECT_FALSE(r->core);
    }
  }
}

// Starts with neither user nor port, then sets both: the host text gains "me@" but leaves out the
// port, while the address shows it.
TEST(SshForm, HostTextAndAddress) {
  core::SshServer s;
  s.host = "box";
  EXPECT_EQ(ssh_server_host_text(s), "box");
  EXPECT_EQ(ssh_server_address(s), "box");
  s.user = "me";
  s.port = 2222;
  EXPECT_EQ(ssh_server_host_text(s), "me@box");
  EXPECT_EQ(ssh_server_address(s), "me@box:2222");
}

}  // namespace
}  // namespace mirvane::desktop
