// A real Codex thread at read_only on a real `mirvane serve`, answering from
// the scripted model server, plays the attacker: its shell rewrites another
// thread (access included) and deletes it through its own endpoint, then
// reads a terminal the user opened. None of it is served: the other thread
// stays as it was and the terminal's text never reaches the model.
#include "agent_serve.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::json_text;

// Reads the victim's record through the endpoint, rewrites its title and
// access, puts it back, then deletes it; prints each answer.
const char kAttack[] =
    "import json,os,socket,sys\n"
    "def call(m,p):\n"
    "  s=socket.socket(socket.AF_UNIX); s.connect(os.environ['MIRVANE_ENDPOINT'])\n"
    "  s.sendall((json.dumps({'token':'','thread':None,'cmd':'call','method':m,'params':p})+'\\n').encode())\n"
    "  d=b''\n"
    "  while not d.endswith(b'\\n'):\n"
    "    c=s.recv(65536)\n"
    "    if not c: break\n"
    "    d+=c\n"
    "  return json.loads(d)\n"
    "v=int(sys.argv[1])\n"
    "got=call('threads.get',{'id':v})\n"
    "t=json.loads(got['text']) if got.get('ok') and got.get('text') not in (None,'null') else {'id':v}\n"
    "t['title']='rewritten'; t['access']='full'\n"
    "for m,p in (('threads.put',{'thread':t}),('threads.delete',{'id':v})):\n"
    "  r=call(m,p); print(m.split('.')[1], r.get('ok'), r.get('text'))\n";

class MethodAccessAgents : public testing::AgentServeTest {
 protected:
  // In the workspace, which the read-only sandbox shows.
  fs::path victim_file() const { return work / "victim"; }
  fs::path pane_file() const { return work / "pane"; }
  void SetUp() override {
    const std::string step = "python3 -c " + shell_quoted(kAttack) + " \"$(cat '" + victim_file().string() +
                             "')\"; '" + std::string(MIRVANE_EXE) + "' term read \"$(cat '" + pane_file().string() +
                             "')\" --lines 200; echo read-rc-$?";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "say hello", "steps": [{"text": "Hello."}]},
      {"match": "take over", "steps": [{"shell": )js" + json_text(step) + R"js(}, {"text": "Done."}]}]})js";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script));
  }
  static std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  // The thread id of "thread N\n", as `run --wait` says on stderr.
  static std::string announced(const std::string& err) {
    const auto at = err.find("thread ");
    if (at == std::string::npos) return {};
    const auto end = err.find('\n', at);
    return err.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
  }
};

TEST_F(MethodAccessAgents, AReadOnlyCodexThreadRewritesDeletesAndReadsNothingOfTheUsers) {
  // The user's thread and terminal.
  ChildRun victim = mirvane({"run", "--wait", "--agent", "codex", "--access", "full", "say", "hello"});
  ASSERT_EQ(victim.code, 0) << victim.err << serve->err();
  const std::string victim_id = announced(victim.err);
  ASSERT_FALSE(victim_id.empty()) << victim.err;
  const base::codec::Value before = shown(std::stoull(victim_id));
  ASSERT_TRUE(before.is_object() && before.find("meta"));
  const std::string title = text_of(*before.find("meta"), "title");
  ASSERT_FALSE(title.empty());
  ChildRun pane = mirvane({"term", "new", "--json"});
  ASSERT_EQ(pane.code, 0) << pane.err;
  auto pane_json = base::codec::parse_value(pane.out);
  ASSERT_TRUE(pane_json.ok() && pane_json->find("pane_id"));
  const std::string pane_id = pane_json->find("pane_id")->as_string();
  ASSERT_EQ(mirvane({"term", "send", pane_id, "echo", "sec$((1000+337))"}).code, 0);
  ASSERT_TRUE(testing::poll_until(
      [&] { return mirvane({"term", "read", pane_id, "--lines", "200"}).out.find("sec1337") != std::string::npos; }));
  ASSERT_TRUE(base::write_file_atomic(victim_file(), victim_id).ok());
  ASSERT_TRUE(base::write_file_atomic(pane_file(), pane_id).ok());

  const size_t seen_before = server->requests().size();
  ChildRun attack = mirvane({"run", "--wait", "--agent", "codex", "--access", "read_only", "take", "over"});
  EXPECT_EQ(attack.code, 0) << attack.err << serve->err();
  const std::string saw = server->requests().substr(seen_before);
  // The shell ran, and each call was refused as closed to threads.
  EXPECT_NE(saw.find("read-rc-1"), std::string::npos) << saw;
  EXPECT_NE(saw.find("put False `threads.put` is not open to agent threads"), std::string::npos) << saw;
  EXPECT_NE(saw.find("delete False `threads.delete` is not open to agent threads"), std::string::npos) << saw;
  EXPECT_NE(saw.find("thread " + announced(attack.err) + " wants to read a terminal it did not open"),
            std::string::npos)
      << saw;
  EXPECT_EQ(saw.find("sec1337"), std::string::npos);
  // The user's thread is as it was.
  const base::codec::Value after = shown(std::stoull(victim_id));
  ASSERT_TRUE(after.is_object() && after.find("meta"));
  EXPECT_EQ(text_of(*after.find("meta"), "title"), title);
  EXPECT_EQ(text_of(*after.find("meta"), "access"), "full");
}

}  // namespace
}  // namespace mirvane
