#include "zorbel/link_http/chunking.h"

#include "base/base64.h"
#include "base/codec/parse.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

// A response whose compact text is exactly `len` bytes.
WireMsg response_of_length(size_t len) {
  WireMsg::Response r;
  r.id = "1";
  r.error = "";
  const size_t base = wire_msg_to_json(WireMsg(r))->size();
  r.error = std::string(len - base, 'x');
  return WireMsg(r);
}

std::string joined_parts(const std::vector<std::string>& texts, size_t& count, std::string& id) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    auto msg = wire_msg_from_json(texts[i]);
    EXPECT_TRUE(msg.ok());
    const auto* part = msg->get<WireMsg::Part>();
    EXPECT_NE(part, nullptr);
    if (part == nullptr) return out;
    EXPECT_EQ(part->index, i);
    count = part->count;
    if (i == 0) id = part->id;
    EXPECT_EQ(part->id, id);
    out += *mirvane::base::base64_decode(part->data);
  }
  return out;
}

TEST(SplitIntoParts, WholeUpToLimitLessSixteen) {
  for (uint64_t limit : {uint64_t(1024), uint64_t(4096), kMaxBodyLimit}) {
    auto fits = split_into_parts(response_of_length(limit - 16), limit);
    ASSERT_TRUE(fits.ok());
    ASSERT_EQ(fits->size(), 1u);
    EXPECT_EQ(fits->front().size(), limit - 16);
    auto split = split_into_parts(response_of_length(limit - 15), limit);
    ASSERT_TRUE(split.ok());
    EXPECT_GE(split->size(), 2u) << limit;
  }
}

TEST(SplitIntoParts, PartsRebuildTheTextAndFitTheirBody) {
  // A text with multi-byte characters, so cuts fall inside them.
  WireMsg::Response r;
  r.id = "9";
  std::string text;
  for (int i = 0; i < 700; ++i) text += "\xC3\xA9\xE2\x82\xAC";
  r.error = text;
  const std::string whole = *wire_msg_to_json(WireMsg(r));
  for (uint64_t limit : {uint64_t(1024), uint64_t(2000), uint64_t(3000)}) {
    auto parts = split_into_parts(WireMsg(r), limit);
    ASSERT_TRUE(parts.ok());
    size_t count = 0;
    std::string id;
    EXPECT_EQ(joined_parts(*parts, count, id), whole);
    EXPECT_EQ(count, parts->size());
    EXPECT_EQ(id.size(), 32u);
    for (const auto& p : *parts) {
      std::deque<std::string> q{p};
      EXPECT_LE(build_send_body(q, limit).size(), limit);
    }
  }
}

TEST(SplitIntoParts, AtTheSmallestLimitPartsCarry636Bytes) {
  auto parts = split_into_parts(response_of_length(1009), 1024);
  ASSERT_TRUE(parts.ok());
  ASSERT_EQ(parts->size(), 2u);
  auto first = wire_msg_from_json((*parts)[0]);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->get<WireMsg::Part>()->data.size(), 848u);
  EXPECT_EQ(mirvane::base::base64_decode(first->get<WireMsg::Part>()->data)->size(), 636u);
  auto second = wire_msg_from_json((*parts)[1]);
  EXPECT_EQ(mirvane::base::base64_decode(second->get<WireMsg::Part>()->data)->size(), 373u);
}

TEST(MaxBodyFromReply, ClampsIntegersAndIgnoresTheRest) {
  struct Case {
    const char* reply;
    std::optional<uint64_t> want;
  } cases[] = {
      {R"({"max_body":500})", 1024},       {R"({"max_body":100000})", 100000},
      {R"({"max_body":1000000})", 262144}, {R"({"max_body":0})", 1024},
      {R"({"max_body":-1})", std::nullopt}, {R"({"max_body":2.5})", std::nullopt},
      {R"({"max_body":"4096"})", std::nullopt}, {R"({"max_body":1e4})", std::nullopt},
      {R"({})", std::nullopt},              {R"([4096])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = codec::parse(c.reply);
    ASSERT_TRUE(v.ok()) << c.reply;
    EXPECT_EQ(max_body_from_reply(*v), c.want) << c.reply;
  }
}

TEST(BuildSendBody, LimitsTextsAndBytes) {
  {
    std::deque<std::string> q(501, "{}");
    auto bodies = build_send_bodies(q, kMaxBodyLimit);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(codec::parse(bodies[0])->find("messages")->as_array().size(), 500u);
    EXPECT_EQ(bodies[1], R"({"messages":[{}]})");
  }
  {
    // Texts of about half the limit: one per body.
    std::string half(600, 'a');
    std::deque<std::string> q{half, half, half};
    EXPECT_EQ(build_send_bodies(q, 1024).size(), 3u);
  }
  {
    // A text larger than the limit goes alone; the next ones pack together.
    std::deque<std::string> q{std::string(2000, 'b'), "1", "2"};
    auto bodies = build_send_bodies(q, 1024);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].size(), 2000u + 15u);
    EXPECT_EQ(bodies[1], R"({"messages":[1,2]})");
  }
  {
    // The limit counts the comma and the closing: 13 + 1000 + 1 + x + 2.
    std::deque<std::string> q{std::string(1000, 'c'), std::string(8, 'd'), std::string(9, 'e')};
    auto body = build_send_body(q, 1024);
    EXPECT_EQ(body.size(), 1024u);
    EXPECT_EQ(q.size(), 1u);
  }
  std::deque<std::string> empty;
  EXPECT_TRUE(build_send_bodies(empty, 1024).empty());
}

}  // namespace
}  // namespace zorbel
