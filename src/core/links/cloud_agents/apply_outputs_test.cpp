/*
 * Checks thread_attach_cloud_files by comparing whole transcripts. A table gives the items before
 * the call, the stored results and the wanted transcript; the one test runs the call on a copy of
 * the items and flattens the outcome to short strings with shown(). Order, link text and image
 * lists are thus compared together, while the fixed fields of the tool item are checked inside
 * shown() itself.
 */
#include "core/links/cloud_agents/apply_outputs.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

CloudTurnOutput saved_file(ProducedFile f, std::string path, bool image) {
  return CloudTurnOutput{CloudTurnOutput::SavedFile{std::move(f), std::move(path), image}};
}
CloudTurnOutput saved_image(std::string source, std::string path) {
  return CloudTurnOutput{CloudTurnOutput::SavedImage{std::move(source), std::move(path)}};
}

// The transcript as text: "U:", "A:<text>", "T:<images joined by ,>", "E".
std::vector<std::string> shown(const std::vector<ChatItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    if (i.is<UserMessage>()) out.push_back("U");
    else if (auto* a = i.get<AssistantItem>()) out.push_back("A:" + a->text);
    else if (i.is<TurnEnd>()) out.push_back("E");
    else if (auto* t = i.get<ToolItem>()) {
      // The prefix is two characters long, so a longer string means an image is already listed and
      // the next one needs a comma: two images give "T:a,b".
      std::string s = "T:";
      for (const auto& p : t->images) s += (s.size() > 2 ? "," : "") + p.string();
      EXPECT_EQ(t->id, "brindlow-files");
      EXPECT_EQ(t->title, "Generate image");
      EXPECT_EQ(t->status, ToolStatus::Done);
      out.push_back(s);
    }
  }
  return out;
}

TEST(CloudTurnFiles, LinksLeadToTheStoredFilesImagesGoToOneToolItemOthersAreNamed) {
  const auto user = ChatItem(UserMessage::from_text("q"));
  const auto end = ChatItem(TurnEnd{});
  const auto answer = [](std::string t) { return ChatItem(AssistantItem{std::move(t)}); };
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    std::vector<CloudTurnOutput> results;
    std::vector<std::string> want;
  };
  // An answer may name a file by path alone while the stored address has a host and a query; both
  // lead to the same copy. A local path with a space is put in angle brackets, since a bare space
  // would end a Markdown link target. "/t//1_1_image.png" equals "/t/1_1_image.png" as a path, so
  // that image is shown once. In a label, square brackets become underscores, as they would break
  // the link.
  const Case cases[] = {
      {"a linked report",
       {user, answer("See [the report](sandbox:/workspace/out/r.pdf).")},
       {saved_file({"r.pdf", "/workspace/out/r.pdf", 0, "", "", ""}, "/t/1_0_r.pdf", false)},
       {"U", "A:See [the report](/t/1_0_r.pdf)."}},
      {"an image linked twice, in two answers of the turn; an earlier turn untouched",
       {answer("![c](/v1/files/9)"), end, user, answer("![c](https://s.example/v1/files/9?sig=1)"),
        answer("again ![c](/v1/files/9)")},
       {saved_file({"c.png", "", 0, "", "https://s.example/v1/files/9?sig=1", ""}, "/t/a b.png", true)},
       {"A:![c](/v1/files/9)", "E", "U", "T:/t/a b.png", "A:![c](</t/a b.png>)", "A:again ![c](</t/a b.png>)"}},
      {"a referenced image and the same path again",
       {user, answer("![x](/v1/img/x.png)")},
       {saved_image("/v1/img/x.png", "/t/1_1_image.png"), saved_image("/v1/img/y.png", "/t//1_1_image.png")},
       {"U", "T:/t/1_1_image.png", "A:![x](/t/1_1_image.png)"}},
      {"unlinked files are named after the answer, labels by name, path, file name",
       {user, answer("Done.")},
       {saved_file({"notes.txt", "", 0, "", "", "data:text/plain;base64,aGk="}, "/t/1_0_notes.txt", false),
        saved_file({" ", " out/log.txt ", 0, "", "", ""}, "/t/1_1_log.txt", false),
        saved_file({"", "", 0, "", "", ""}, "/t/1_2_data.bin", false),
        saved_file({"", "", 0, "", "", "data:image/png;base64,AA=="}, "/t/1_3_image.png", true)},
       {"U", "T:/t/1_3_image.png",
        "A:Done.\n\n[notes.txt](/t/1_0_notes.txt)\n[out/log.txt](/t/1_1_log.txt)\n[1_2_data.bin](/t/1_2_data.bin)"}},
      {"no answer: a new one names the file, the images before nothing",
       {user},
       {saved_file({"[odd].txt", "", 0, "", "", ""}, "/t/1_0__odd_.txt", false)},
       {"U", "A:[_odd_.txt](/t/1_0__odd_.txt)"}},
      {"an image with no answer goes at the end", {user}, {saved_image("a.png", "/t/a.png")}, {"U", "T:/t/a.png"}},
      {"nothing stored", {user, answer("Nothing stored.")}, {}, {"U", "A:Nothing stored."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call edits its argument in place and the table is const, so it gets a copy.
    std::vector<ChatItem> items = c.items;
    thread_attach_cloud_files(items, c.results);
    EXPECT_EQ(shown(items), c.want);
  }
}

}  // namespace
}  // namespace mirvane::core
