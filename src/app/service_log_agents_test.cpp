// The service log of a real `mirvane serve` whose Claude Code answers from
// the scripted model server: a turn that asks for an approval, answered
// with the command line, leaves one line for its start, the question, the
// answer and its end, each with its time and level, and none of them holds
// the prompt.
#include "agent_serve.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mirvane {
namespace {

using testing::ChildRun;

constexpr const char* kScript = R"js({"side_text": "Scripted session", "turns": [
  {"match": "write the notes", "repeat": true, "steps": [
    {"write_file": "notes.txt", "content": "approved\n"}, {"text": "Wrote the notes."}]}
]})js";

class ServiceLogAgents : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript)); }

  // The service's log lines whose text starts with `what`.
  std::vector<std::string> lines_of(std::string_view what) const {
    std::vector<std::string> out;
    std::istringstream in(serve->err());
    for (std::string line; std::getline(in, line);)
      if (line.find(" mirvane: " + std::string(what)) != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST_F(ServiceLogAgents, ATurnWithAnApprovalIsInTheServiceLog) {
  auto run = mirvane_background("run", {"run", "--wait", "--agent", "claude", "--access", "ask", "write", "the",
                                        "notes"});
  std::optional<std::string> thread;
  ASSERT_TRUE(testing::poll_until([&] {
    std::smatch m;
    const std::string err = run->err();
    // The first line; the approval the turn waits for follows it.
    if (!std::regex_search(err, m, std::regex("^thread ([0-9]+)\n"))) return false;
    thread = m[1].str();
    return true;
  })) << run->out() << run->err();
  std::string request;
  ASSERT_TRUE(testing::poll_until([&] {
    auto approvals = items_of(shown(std::stoull(*thread)), "Approval");
    if (approvals.empty()) return false;
    request = text_of(approvals.back(), "request_id");
    return !request.empty();
  }, std::chrono::seconds(180))) << serve->err();
  ChildRun answered = mirvane({"approve", *thread, request, "allow"});
  ASSERT_EQ(answered.code, 0) << answered.err;
  ChildRun ended = run->finish();
  ASSERT_EQ(ended.code, 0) << ended.err << serve->err();
  ASSERT_TRUE(testing::poll_until([&] { return !lines_of("turn ended").empty(); })) << serve->err();

  const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";
  const std::string on = " thread=" + *thread + " agent=claude";
  struct Want {
    std::string what, rest;
  };
  const std::vector<Want> wants = {
      {"turn started", on + " turn=\\S+"},
      {"approval asked", on + " what=\\S+ request=" + request},
      {"approval answered", " thread=" + *thread + " request=" + request + " answer=allow by=\\S+"},
      {"turn ended", on + " turn=\\S+ result=completed"},
  };
  for (const Want& w : wants) {
    const auto lines = lines_of(w.what);
    ASSERT_EQ(lines.size(), 1u) << w.what << "\n" << serve->err();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(time + " INFO mirvane: " + w.what + w.rest)))
        << lines[0];
  }
  EXPECT_EQ(serve->err().find("write the notes"), std::string::npos) << serve->err();
}

}  // namespace
}  // namespace mirvane
