/*
 * Checks the group prompt from the view of one small team in which it is usually Bob's turn. One
 * test compares the whole block; the others change a single aspect of the same input and search
 * for the fragment that should appear or vanish. Since the fragments include neighbouring
 * punctuation and line breaks, they also pin where a part stands, and a change of wording in the
 * prompt has to be repeated here.
 */
#include "kestun/group_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestun {
namespace {

// `role` fills the description, the free text shown in parentheses after the name.
Participant person(const char* id, const char* name, const char* role = "") {
  return Participant{.id = id, .name = name, .description = role};
}

RoomMessage from_user(std::string text) {
  RoomMessage m;
  m.text = std::move(text);
  m.author = UserAuthor{};
  return m;
}

RoomMessage from_agent(std::string id, std::string text, bool error = false) {
  RoomMessage m;
  m.text = std::move(text);
  m.author = AgentAuthor{std::move(id)};
  m.error = error;
  return m;
}

// Lead Ann, Bob the reviewer and Cy; Bob's turn.
GroupPromptInput three() {
  GroupPromptInput in;
  in.lead = "a";
  in.group = "Team";
  // " planner " is padded so that trimming shows in the output, and Cy has no role, so no empty
  // parentheses may appear.
  in.participants = {person("a", "Ann", " planner "), person("b", "Bob", "reviewer"), person("c", "Cy")};
  // A copy: later changes to `participants` do not reach `me`.
  in.me = in.participants[1];
  in.now = 100;
  return in;
}

TEST(GroupPromptBlock, WholeBlockOfAnUnaddressedMember) {
  GroupPromptInput in = three();
  // Bob's own message stands between two others, so the expected text shows both that it is
  // dropped and that no extra blank line is left in its place.
  in.fresh = {from_user("  hello all  "), from_agent("b", "my own"), from_agent("a", "see pic")};
  in.fresh[2].attachments = {Attachment{"x.png", "/tmp/x.png"}, Attachment{"y.png", "/tmp/y.png"}};
  in.rules = "  be brief \n";
  in.peer_messaging = true;
  in.folder = "/work/team";
  // Compares the full text, which fixes the order of the optional parts: peer messaging, then the
  // folder, then the offer to pass.
  EXPECT_EQ(group_prompt_block(in),
            "<kestun-group>\n"
            "This is the group chat \"Team\". Participants: the user, you (@Bob), and @Ann [Lead] (planner), "
            "@Cy.\n"
            "Group rules:\n<rules>\nbe brief\n</rules>\n"
            "New messages since your last turn:\n<messages>\nUser: hello all\n\n@Ann: see pic\n"
            "[attached: /tmp/x.png]\n[attached: /tmp/y.png]\n</messages>\n\n"
            "Reply as your next message in the group: it is posted directly as yours, so do not prefix your "
            "own name. To hand off work to another agent in the group or ask them to chime in publicly, "
            "mention them by @name; they will answer after you. Mention another agent only when you "
            "genuinely need them to act."
            "\n\nYou also have private peer messaging available (via the `ask_peer` MCP tool or `mirvane ask` "
            "CLI command described in your session briefing): use it when you want to privately message, "
            "consult, or delegate a focused task to another bot/agent and bring the result back."
            "\n\nShared working folder: /work/team. Other agents may work in this folder too — keep edits "
            "scoped to your task and state which files you created or changed."
            "\n\nNobody addressed you by name: if you have nothing useful to add, reply with exactly [PASS] "
            "and nothing else."
            "\n</kestun-group>");
}

// Covers who gets the lead instructions and who the participant note. The rows separate the
// standing lead "a" from the acting lead: Bob may act as lead, and Ann started by a mention gets
// only the note.
TEST(GroupPromptBlock, RolesOfTheTurn) {
  struct Case {
    const char* name;
    const char* me;
    bool acting_lead;
    size_t participants;
    bool lead_text;
    bool participant_note;
  };
  const Case cases[] = {
      {"acting lead", "a", true, 3, true, false},
      {"other member as acting lead", "b", true, 3, true, false},
      {"lead started by a mention", "a", false, 3, false, true},
      {"member started by a mention", "b", false, 3, false, false},
      {"alone: no lead instructions", "a", true, 1, false, true},
  };
  for (const auto& c : cases) {
    GroupPromptInput in = three();
    // Keeps the first entries, so a size of 1 leaves Ann alone.
    in.participants.resize(c.participants);
    // Taken from the list after it was shortened, so `me` is one of the participants in each row.
    for (const auto& p : in.participants)
      if (p.id == c.me) in.me = p;
    in.acting_lead = c.acting_lead;
    // Removes the offer to pass, so the instructions for the role end the block.
    in.addressed = true;
    const std::string block = group_prompt_block(in);
    EXPECT_EQ(block.find("You are the Acting Lead Coordinator") != std::string::npos, c.lead_text) << c.name;
    EXPECT_EQ(block.find("You are executing as a participant") != std::string::npos, c.participant_note)
        << c.name;
    EXPECT_EQ(block.find("[PASS]"), std::string::npos) << c.name;
    // The three endings belong to the plain reply rule, the participant note and the lead
    // instructions, in that order. Nothing optional may follow them here.
    EXPECT_TRUE(block.ends_with("act.\n</kestun-group>") || block.ends_with("you.\n</kestun-group>") ||
                block.ends_with("`[unavailable]`.\n</kestun-group>"))
        << c.name;
    if (c.participants == 1) {
      EXPECT_NE(block.find("you (@Ann, Lead Coordinator), and no other agents.\n"), std::string::npos);
    }
  }
}

// The mark ends at 200. It shows at time 100 and must be gone at exactly 200, so the end itself no
// longer counts as unavailable.
TEST(GroupPromptBlock, UnavailableMarkLastsUntilTheBackOffEnds) {
  GroupPromptInput in = three();
  in.unavailable["c"] = UnavailableMark{"rate limited", 200};
  EXPECT_NE(group_prompt_block(in).find("@Cy [unavailable: rate limited]."), std::string::npos);
  in.now = 200;
  EXPECT_NE(group_prompt_block(in).find("@Cy.\n"), std::string::npos);
}

// Combines dropping, limiting, labelling and cutting, since their order matters: failed and blank
// messages must go before the last ten are counted.
TEST(GroupPromptBlock, EarlierMessagesLastTenCutAndSpokenByYou) {
  GroupPromptInput in = three();
  for (int i = 0; i < 12; ++i) in.earlier.push_back(from_user("m" + std::to_string(i)));
  // Each insertion shifts what follows. After all three, the list reads m0, m1, m2, failed, m3,
  // blank, m4, gone, m5 and on to m11, which is why "gone" is expected between m4 and m5.
  in.earlier.insert(in.earlier.begin() + 3, from_agent("a", "failed", true));
  in.earlier.insert(in.earlier.begin() + 5, from_agent("a", "   "));
  in.earlier.insert(in.earlier.begin() + 7, from_agent("x", "gone"));
  in.earlier.push_back(from_agent("b", std::string(2500, 'z')));
  const std::string block = group_prompt_block(in);
  // 14 kept (12 of the user, the removed agent's, Bob's own): the last 10.
  const std::string expected =
      "You are picking up in a fresh session. Earlier messages for context:\n<earlier>\n"
      "User: m4\n\n@(removed agent): gone\n\nUser: m5\n\nUser: m6\n\nUser: m7\n\nUser: m8\n\nUser: m9\n\nUser: m10\n\nUser: m11\n\n"
      "You: " + std::string(2000, 'z') + "…\n</earlier>\n";
  // The expected text starts at the heading, so it also proves that m0 to m3 are left out.
  EXPECT_NE(block.find(expected), std::string::npos) << block;
  EXPECT_EQ(block.find("failed"), std::string::npos);

  // No participant has the id "x", so the message stays but its speaker has only the general
  // label.
  GroupPromptInput gone = three();
  gone.earlier = {from_agent("x", "still here")};
  EXPECT_NE(group_prompt_block(gone).find("@(removed agent): still here"), std::string::npos);
}

TEST(GroupPromptBlock, OwnMessagesLeftOutUnlessErrors) {
  GroupPromptInput in = three();
  in.fresh = {from_agent("b", "mine"), from_agent("b", "it broke", true)};
  EXPECT_NE(group_prompt_block(in).find("<messages>\n@Bob: it broke\n</messages>"), std::string::npos);
  // Without any new message the frame is still written, with an empty line inside.
  in.fresh.clear();
  EXPECT_NE(group_prompt_block(in).find("<messages>\n\n</messages>\n\n"), std::string::npos);
}

}  // namespace
}  // namespace kestun
