// Registering host tools and calling them. The registry lives as long as the
// process, so every test uses tool names of its own.
#include "zorbel/machine/provider_tools.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "run_async.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/tool_images.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace zorbel {
namespace {

codec::Value json(std::string_view text) { return codec::parse(text).value(); }

// A tool name no earlier run of a test in this process used.
std::string fresh(std::string_view name) {
  static std::atomic<int> runs{0};
  thread_local int run = 0;
  if (name == "") run = ++runs;
  return "t" + std::to_string(run) + "_" + std::string(name);
}

// A provider whose list and answer the test sets; it records what it got.
class TestProvider : public ToolProvider {
 public:
  explicit TestProvider(std::vector<std::string> names, codec::Value answer = codec::Value::object())
      : answer_(std::move(answer)) {
    for (auto& n : names) tools_.push_back({n, "does " + n, json(R"({"type":"object"})")});
  }
  std::vector<ProviderTool> tools() override {
    std::lock_guard lock(mu_);
    return tools_;
  }
  boost::asio::awaitable<mirvane::base::Result<codec::Value>> call(std::string name, codec::Value args,
                                                                   ProviderCallContext ctx) override {
    {
      std::lock_guard lock(mu_);
      last_name = name;
      last_args = args;
      last_ctx = ctx;
    }
    if (fail) co_return mirvane::base::Error("provider says no");
    std::lock_guard lock(mu_);
    co_return answer_;
  }
  void drop_tools() {
    std::lock_guard lock(mu_);
    tools_.clear();
  }
  void set_answer(codec::Value answer) {
    std::lock_guard lock(mu_);
    answer_ = std::move(answer);
  }

  std::string last_name;
  codec::Value last_args;
  ProviderCallContext last_ctx;
  bool fail = false;

 private:
  std::mutex mu_;
  std::vector<ProviderTool> tools_;
  codec::Value answer_;
};

TEST(ProviderRegistry, NameChecksAreAllOrNothing) {
  fresh("");
  struct Case {
    std::vector<std::string> names;
    std::string error;
  } refused[] = {
      {{fresh("p1_ok"), "read"}, "`read` is a built-in tool"},
      {{"computer_click"}, "`computer_click` is a built-in tool"},
      {{fresh("p1_twice"), fresh("p1_twice")}, "`" + fresh("p1_twice") + "` is already registered"},
      {{"   "}, "a provider tool needs a name"},
      {{"\xc2\xa0\xe3\x80\x80"}, "a provider tool needs a name"},  // U+00A0, U+3000
      {{""}, "a provider tool needs a name"},
  };
  for (auto& c : refused) {
    auto r = register_provider(std::make_shared<TestProvider>(c.names));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
  // Nothing of a refused provider became callable.
  EXPECT_EQ(find_provider(fresh("p1_ok")), nullptr);
  EXPECT_EQ(find_provider(fresh("p1_twice")), nullptr);
  // A name with a leading space is not a built-in name.
  if (!find_provider(" read")) {
    ASSERT_TRUE(register_provider(std::make_shared<TestProvider>(std::vector<std::string>{" read"})).ok());
  }
  EXPECT_NE(find_provider(" read"), nullptr);
  auto first = std::make_shared<TestProvider>(std::vector<std::string>{fresh("p1_a")});
  ASSERT_TRUE(register_provider(first).ok());
  EXPECT_EQ(find_provider(fresh("p1_a")), first);
  
  // A second provider that lists a taken name is refused as a whole.
  auto second = std::make_shared<TestProvider>(std::vector<std::string>{fresh("p1_b"), fresh("p1_a")});
  EXPECT_EQ(register_provider(second).error().message(), "`" + fresh("p1_a") + "` is already registered");
  EXPECT_EQ(find_provider(fresh("p1_b")), nullptr);
  EXPECT_EQ(find_provider(fresh("p1_a")), first);
}

// The registry is never destroyed: what still asks it while the process
// exits (a tool call on a runtime thread) finds the providers registered.
// The exit handler is registered before the registry is made, so it runs
// after every static destructor registered since.
TEST(ProviderRegistry, OutlivesTheProcessExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          const auto providers = providers_snapshot();
          const bool found = providers.size() == 1 && !providers[0]->tools().empty() &&
                             providers[0]->tools()[0].name == "exit_probe_tool_with_a_long_name";
          std::_Exit(found ? 0 : 3);
        });
        if (!register_provider(
                 std::make_shared<TestProvider>(std::vector<std::string>{"exit_probe_tool_with_a_long_name"}))
                 .ok())
          std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProviderCall, MetaKeyTakenOutAndContextFilled) {
  fresh("");
  ScreenshotCache cache;
  auto p = std::make_shared<TestProvider>(std::vector<std::string>{fresh("p2_tool")},
                                          json(R"({"ok":1,"image_key":"shots"})"));
  ASSERT_TRUE(register_provider(p).ok());
  auto r = mirvane::testing::run_async(provider_tool_call(
      json(R"({"x":1,"_zorbel":{"session":"s1","images":true,"image_upload":null}})"), "wss://hub", fresh("p2_tool"), cache));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(codec::to_json(*r).value(), R"({"ok":1})");
  EXPECT_EQ(p->last_name, fresh("p2_tool"));
  EXPECT_EQ(codec::to_json(p->last_args).value(), R"({"x":1})");
  EXPECT_EQ(p->last_ctx.session, "s1");
  EXPECT_EQ(p->last_ctx.link, "wss://hub");
  EXPECT_TRUE(p->last_ctx.images);
  // Not an object: handed on as it is; a local caller's link is "".
  r = mirvane::testing::run_async(provider_tool_call(json(R"([1,2])"), std::nullopt, fresh("p2_tool"), cache));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(codec::to_json(p->last_args).value(), "[1,2]");
  EXPECT_EQ(p->last_ctx.link, "");
  EXPECT_FALSE(p->last_ctx.images);
  p->fail = true;
  r = mirvane::testing::run_async(provider_tool_call(json("{}"), std::nullopt, fresh("p2_tool"), cache));
  EXPECT_EQ(r.error().message(), "provider says no");
  p->drop_tools();
  r = mirvane::testing::run_async(provider_tool_call(json("{}"), std::nullopt, fresh("p2_tool"), cache));
  EXPECT_EQ(r.error().message(), "`" + fresh("p2_tool") + "` is no longer offered");
}

TEST(ProviderCall, ImagesTrimmedToWhatTheCallerWants) {
  fresh("");
  ScreenshotCache cache;
  std::string big(kToolImageDataMax + 1, 'A');
  auto answer = json(R"({"images":[{"mime_type":"image/png","data":"QUJD"},{"mime_type":"image/png","data":")" +
                     big + R"("},{"mime_type":"image/png","data":5},{"mime_type":"image/png"}],"image_key":7})");
  auto p = std::make_shared<TestProvider>(std::vector<std::string>{fresh("p3_shot")}, answer);
  ASSERT_TRUE(register_provider(p).ok());
  auto wanted = mirvane::testing::run_async(
      provider_tool_call(json(R"({"_zorbel":{"images":true}})"), std::nullopt, fresh("p3_shot"), cache));
  ASSERT_TRUE(wanted.ok());
  EXPECT_EQ(codec::to_json(*wanted).value(),
            R"({"images":[{"mime_type":"image/png","data":"QUJD"},{"mime_type":"image/png","omitted":true},{"mime_type":"image/png","data":5},{"mime_type":"image/png"}]})");
  auto unwanted = mirvane::testing::run_async(provider_tool_call(json(R"({})"), std::nullopt, fresh("p3_shot"), cache));
  EXPECT_EQ(codec::to_json(*unwanted).value(),
            R"({"images":[{"mime_type":"image/png","omitted":true},{"mime_type":"image/png","omitted":true},{"mime_type":"image/png","omitted":true},{"mime_type":"image/png","omitted":true}],"images_note":"pass images: true to tools.call to receive screenshots"})");
  // A result without an images array is left alone.
  codec::Value plain = json(R"(["a"])");
  computer_trim_result_images(plain, false);
  EXPECT_EQ(codec::to_json(plain).value(), R"(["a"])");
}

// Wanted images are compared with the last ones of the same source: the
// caller's link and session, the tool and the result's `image_key` (else the
// tool's name). An image equal to the last one is left out as unchanged.
TEST(ProviderCall, WantedImagesAreKeptPerSourceAndLeftOutWhenUnchanged) {
  fresh("");
  ScreenshotCache cache;
  auto p = std::make_shared<TestProvider>(std::vector<std::string>{fresh("p4_shot")},
                                          json(R"({"images":[{"mime_type":"image/png","data":"QUJD"}]})"));
  ASSERT_TRUE(register_provider(p).ok());
  auto call = [&](const char* args, std::optional<std::string> link = "wss://hub") {
    auto r = mirvane::testing::run_async(provider_tool_call(json(args), link, fresh("p4_shot"), cache));
    EXPECT_TRUE(r.ok());
    return r.ok() ? codec::to_json(*r).value() : std::string();
  };
  const std::string sent = R"({"images":[{"mime_type":"image/png","data":"QUJD"}]})";
  const std::string unchanged = R"({"images":[{"mime_type":"image/png","unchanged":true}]})";
  const char* wanted = R"({"_zorbel":{"session":"s1","images":true}})";
  EXPECT_EQ(call(wanted), sent);
  EXPECT_EQ(call(wanted), unchanged);
  {
    std::lock_guard lock(cache.mu);
    EXPECT_EQ(cache.digests.count(ScreenshotKey{"wss://hub", "s1", "tool:" + fresh("p4_shot"), fresh("p4_shot")}), 1u);
  }
  // Another session, another caller: their own first image.
  EXPECT_EQ(call(R"({"_zorbel":{"session":"s2","images":true}})"), sent);
  EXPECT_EQ(call(wanted, std::nullopt), sent);
  // A source named by the provider is one of its own.
  p->set_answer(json(R"({"images":[{"mime_type":"image/png","data":"QUJD"}],"image_key":"window 2"})"));
  EXPECT_EQ(call(wanted), sent);
  EXPECT_EQ(call(wanted), unchanged);
  // Not wanted: trimmed, never compared.
  EXPECT_EQ(call(R"({"_zorbel":{"session":"s1"}})"),
            R"({"images":[{"mime_type":"image/png","omitted":true}],"images_note":"pass images: true to tools.call to receive screenshots"})");
}

TEST(ProviderMeta, Lenient) {
  auto m = provider_meta_parse(json(R"({"_zorbel":{"session":5,"images":"yes","image_upload":"https://u"}})"));
  EXPECT_EQ(m.session, "");
  EXPECT_FALSE(m.images);
  EXPECT_EQ(m.image_upload, "https://u");
  m = provider_meta_parse(json(R"({"_zorbel":[1]})"));
  EXPECT_EQ(m.session, "");
}

}  // namespace
}  // namespace zorbel
