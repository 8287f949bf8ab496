// Model ids and model lists of the RPC-mode answers.
#include "zorbel/agents/backends/rpc_model_probe.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

Value parse(const char* text) { return *agent_json_parse(text); }

TEST(OneshotModelId, Normalised) {
  struct Case {
    const char* model;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"id":" m1 ","provider":"acme"})", "acme/m1"},
      {R"({"id":"m1","provider":""})", "m1"},
      {R"({"id":"m1","provider":"   "})", "m1"},
      {R"({"id":"m1","provider":"big co"})", "m1"},
      {R"({"id":"m 1","provider":"acme"})", std::nullopt},
      {"{\"id\":\"m\xc2\xa0" "1\"}", std::nullopt},
      {R"({"modelId":"m2","provider":"acme"})", "acme/m2"},
      {R"({"id":7,"modelId":"m3"})", "m3"},
      {R"({"id":"  "})", std::nullopt},
      {R"({"name":"x"})", std::nullopt},
      {R"("m1")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(oneshot_model_id(parse(c.model)), c.id) << c.model;
}

TEST(OneshotModelsFromReply, Lists) {
  struct Case {
    const char* reply;
    std::optional<std::string> current;
    std::optional<std::string> models;
  } cases[] = {
      // Duplicates collapse to the first; the same id under two providers stays twice.
      {R"({"success":true,"data":{"models":[{"id":"m","provider":"a"},{"id":"m","provider":"a","name":"2nd"},
          {"id":"m","provider":"b"}]}})",
       std::nullopt,
       R"([{"id":"a/m","name":"m","description":"a"},{"id":"b/m","name":"m","description":"b"}])"},
      // The current model matches by its raw id and moves to the front.
      {R"({"data":{"models":[{"id":"m0"},{"id":"m1","provider":"acme","name":" One "}]}})", "m1",
       R"([{"id":"acme/m1","name":"One","description":"acme","default":true},{"id":"m0","name":"m0"}])"},
      {R"({"data":{"models":[{"id":"m0"},{"id":"m1","provider":"acme"}]}})", "acme/m1",
       R"([{"id":"acme/m1","name":"m1","description":"acme","default":true},{"id":"m0","name":"m0"}])"},
      // A provider with an inner space is no prefix but still the description.
      {R"({"data":[{"id":"m","provider":"big co","name":""}]})", std::nullopt,
       R"([{"id":"m","name":"m","description":"big co"}])"},
      {R"({"success":true,"data":{"models":[]}})", std::nullopt, "[]"},
      {R"({"success":false,"data":{"models":[{"id":"m"}]}})", std::nullopt, std::nullopt},
      {R"({"data":{"models":{"id":"m"}}})", std::nullopt, std::nullopt},
      {R"({"type":"response"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto list = oneshot_models_from_reply(parse(c.reply), c.current);
    ASSERT_EQ(list.has_value(), c.models.has_value()) << c.reply;
    if (list) {
      EXPECT_EQ(json_compact(Value(*list)), *c.models) << c.reply;
    }
  }
}

}  // namespace
}  // namespace zorbel
