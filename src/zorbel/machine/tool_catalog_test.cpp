// tools.list as each kind of caller sees it.
#include "zorbel/machine/tool_catalog.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

codec::Value json(std::string_view text) { return codec::parse(text).value(); }

HubLink hub(std::string url, std::string access) {
  HubLink h;
  h.url = std::move(url);
  h.access = stored_access_level(access);
  return h;
}

Config with_hubs(std::vector<HubLink> hubs) {
  Config c;
  c.hubs = std::move(hubs);
  return c;
}

RequestOrigin from(const std::string& url) { return RequestOrigin::from_hub(url, true); }

// "name" or "name+note" for each entry: what the caller is offered.
std::vector<std::string> shape(const codec::Value& list, bool builtin_only = true) {
  std::vector<std::string> out;
  for (const auto& e : list.as_array()) {
    std::string name = e.find("name")->as_string();
    if (builtin_only && name != "read" && name != "write" && name != "edit" && name != "exec") continue;
    const std::string& d = e.find("description")->as_string();
    std::string tag = name;
    if (d.ends_with(kExecApprovalNote)) tag += "+exec-note";
    else if (d.ends_with(kApprovalNote)) tag += "+note";
    else if (d.ends_with(kProviderApprovalNote)) tag += "+provider-note";
    out.push_back(tag);
  }
  return out;
}

TEST(ToolCatalog, LocalCallerSeesFourToolsWithoutNotes) {
  auto list = machine_tools_catalog(Config{}, RequestOrigin::local(), json("{}"));
  ASSERT_GE(list.as_array().size(), 4u);
  EXPECT_EQ(shape(list), (std::vector<std::string>{"read", "write", "edit", "exec"}));
  const auto& exec = list.as_array()[3];
  EXPECT_EQ(codec::to_json(*exec.find("input_schema")->find("required")).value(), "[]");
  EXPECT_EQ(codec::to_json(list.as_array()[0]).value(),
            R"({"name":"read","description":"Read a local UTF-8 file. Paths are absolute or start with ~/. Results are limited to 64 KiB and include next_offset for continuation.","input_schema":{"type":"object","properties":{"path":{"type":"string"},"offset":{"type":"integer","minimum":1,"default":1},"limit":{"type":"integer","minimum":1,"maximum":10000,"default":2000}},"required":["path"],"additionalProperties":false}})");
  EXPECT_EQ(codec::to_json(*exec.find("input_schema")->find("properties")->find("action")).value(),
            R"({"type":"string","enum":["start","read","cancel"],"default":"start"})");
}

TEST(ToolCatalog, ShapedByTheLinksAccessAndApprovals) {
  Config hubs = with_hubs({hub("wss://full", "full"), hub("wss://edit", "edit"),
                           hub("wss://ask", "ask"), hub("wss://ro", "read_only"),
                           hub("wss://odd", "Full")});
  struct Case {
    std::string link;
    bool approvals;
    std::vector<std::string> want;
  } cases[] = {
      {"wss://full", false, {"read", "write", "edit", "exec"}},
      {"wss://full/", true, {"read", "write", "edit", "exec"}},
      {"wss://edit", true, {"read", "write", "edit", "exec+exec-note"}},
      {"wss://edit", false, {"read", "write", "edit"}},
      {"wss://ask", true, {"read", "write+note", "edit+note", "exec+exec-note"}},
      {"wss://ask", false, {"read"}},
      {"wss://nobody", true, {"read", "write+note", "edit+note", "exec+exec-note"}},
      {"wss://ro", true, {"read"}},
      {"wss://odd", true, {"read"}},
  };
  for (const auto& c : cases) {
    auto list = machine_tools_catalog(hubs, from(c.link),
                                      json(c.approvals ? R"({"approvals":true})" : R"({"approvals":false})"));
    EXPECT_EQ(shape(list), c.want) << c.link << " approvals " << c.approvals;
  }
  // "true" as a string is not the value true.
  EXPECT_EQ(shape(machine_tools_catalog(hubs, from("wss://ask"), json(R"({"approvals":"true"})"))),
            (std::vector<std::string>{"read"}));
  EXPECT_EQ(shape(machine_tools_catalog(hubs, from("wss://ask"), json(R"([true])"))),
            (std::vector<std::string>{"read"}));
}

class CatalogProvider : public ToolProvider {
 public:
  std::vector<ProviderTool> tools() override {
    return {{"catalog_test_aaa", "first", json(R"({"type":"object","properties":{"x":{"type":"integer"}}})")}};
  }
  boost::asio::awaitable<mirvane::base::Result<codec::Value>> call(std::string, codec::Value,
                                                                   ProviderCallContext) override {
    co_return codec::Value();
  }
};

TEST(ToolCatalog, ProviderToolsFollowTheBuiltInOnes) {
  if (!find_provider("catalog_test_aaa")) {
    ASSERT_TRUE(register_provider(std::make_shared<CatalogProvider>()).ok());
  }
  Config hubs = with_hubs({hub("wss://ask", "ask"), hub("wss://edit", "edit")});
  auto find = [](const codec::Value& list) -> const codec::Value* {
    for (const auto& e : list.as_array())
      if (e.find("name")->as_string() == "catalog_test_aaa") return &e;
    return nullptr;
  };
  auto local = machine_tools_catalog(hubs, RequestOrigin::local(), json("{}"));
  ASSERT_GT(local.as_array().size(), 4u);
  for (std::size_t i = 4; i < local.as_array().size(); ++i) {
    auto n = local.as_array()[i].find("name")->as_string();
    EXPECT_TRUE(n != "read" && n != "write" && n != "edit" && n != "exec");
  }
  const codec::Value* mine = find(local);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(codec::to_json(*mine).value(),
            R"({"name":"catalog_test_aaa","description":"first","input_schema":{"type":"object","properties":{"x":{"type":"integer"}}}})");
  auto ask = machine_tools_catalog(hubs, from("wss://ask"), json(R"({"approvals":true})"));
  ASSERT_NE(find(ask), nullptr);
  EXPECT_EQ(find(ask)->find("description")->as_string(), std::string("first") + std::string(kProviderApprovalNote));
  EXPECT_EQ(find(machine_tools_catalog(hubs, from("wss://edit"), json("{}"))), nullptr);
}

}  // namespace
}  // namespace zorbel
