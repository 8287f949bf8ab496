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

TEST(CloudTurnOutputs, LinksPointAtStoredFilesAndUnlinkedFilesAreNamed) {
  struct Case {
    std::string answer;
    std::vector<CloudTurnOutput> outputs;
    std::string result;
  };
  const Case cases[] = {
      {"See [the report](sandbox:/workspace/out/r.pdf).",
       {saved_file({"r.pdf", "/workspace/out/r.pdf", 0, "", "", ""}, "/t/1_0_r.pdf", false)},
       "See [the report](/t/1_0_r.pdf)."},
      {"![c](https://s.example/v1/files/9?sig=1) and ![c again](/v1/files/9)",
       {saved_file({"c.png", "", 0, "", "https://s.example/v1/files/9?sig=1", ""}, "/t/a b.png", true)},
       "![c](</t/a b.png>) and ![c again](</t/a b.png>)"},
      {"![x](/v1/img/x.png)", {saved_image("/v1/img/x.png", "/t/1_1_image.png")}, "![x](/t/1_1_image.png)"},
      {"Done.",
       {saved_file({"notes.txt", "", 0, "", "", "data:text/plain;base64,aGk="}, "/t/1_0_notes.txt", false),
        saved_file({"", "", 0, "", "", "data:image/png;base64,AA=="}, "/t/1_1_image.png", true)},
       "Done.\n\n[notes.txt](/t/1_0_notes.txt)\n![1_1_image.png](/t/1_1_image.png)"},
      {"", {saved_file({"[odd].txt", "", 0, "", "", ""}, "/t/1_0__odd_.txt", false)}, "[_odd_.txt](/t/1_0__odd_.txt)"},
      {"Nothing stored.", {}, "Nothing stored."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(apply_cloud_turn_outputs(c.answer, c.outputs), c.result);
  }
}

}  // namespace
}  // namespace mirvane::core
