/*
 * Checks which IM text, route and visibility come out for given messages. The text and visibility
 * tests walk a table of rows, and the route test is one sequence on a single thread id, where each
 * step depends on the route left by the one before.
 */
#include "core/links/im_bridge/im_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core::im {
namespace {

TEST(ImReply, ReplyTextShapesBubblesCardsErrorsAndSpeaker) {
  struct Row {
    std::string text;
    std::string speaker;
    bool show_speaker;
    bool is_error;
    std::string want;
  };
  // Surrounding blanks go, a blank speaker gives no heading, and the warning sign stands after the
  // heading. Blank text gives an empty result even with a speaker and the error flag set.
  const std::vector<Row> rows = {
      {"  hello  ", "Ana", false, false, "hello"},
      {"one<bubble/>two", "", false, false, "one<|split|>two"},
      {"hi", "Ana", true, false, "**Ana**:\nhi"},
      {"hi", "  ", true, false, "hi"},
      {"broke", "", false, true, "\u26A0\uFE0F broke"},
      {"broke", " Ana ", true, true, "**Ana**:\n\u26A0\uFE0F broke"},
      {"   ", "Ana", true, true, ""},
  };
  for (const auto& r : rows) {
    ImReply reply;
    reply.text = r.text;
    reply.speaker = r.speaker;
    reply.show_speaker = r.show_speaker;
    reply.is_error = r.is_error;
    EXPECT_EQ(im_bridge_reply_text(reply), r.want) << r.text;
  }
}

TEST(ImReply, RoutesFollowTheLastMessageOrigin) {
  const uint64_t thread = 9001;
  // Holds only while no other test in the process sets a route for 9001.
  EXPECT_FALSE(im_bridge_route_of(thread));
  ImSource src;
  src.channel = "telegram";
  src.account_id = "acc_1";
  src.chat_id = "42";
  im_bridge_remember_route(thread, src);
  EXPECT_EQ(im_bridge_route_of(thread), (ImRoute{"acc_1", "42"}));
  // A desktop message (no origin) clears it; so does an origin without chat.
  im_bridge_remember_route(thread, std::nullopt);
  EXPECT_FALSE(im_bridge_route_of(thread));
  // The route is set again first, so that the missing chat id is what empties it and not the clear
  // before.
  im_bridge_remember_route(thread, src);
  src.chat_id.clear();
  im_bridge_remember_route(thread, src);
  EXPECT_FALSE(im_bridge_route_of(thread));
}

TEST(ImReply, OnlyMessagesWithSomethingToShowGoToIm) {
  struct Row {
    std::string text;
    bool from;
    std::optional<Range> work;
    size_t images;
    bool want;
  };
  const std::vector<Row> rows = {
      {"an answer", true, std::nullopt, 0, true},
      {"", true, Range{1, 3}, 2, false},   // a work note, even with images
      {"", true, Range{3, 3}, 0, false},   // blank, no images
      {" \n ", true, std::nullopt, 0, false},
      {" \n ", true, std::nullopt, 1, true},
      {"", false, Range{1, 3}, 1, true},   // not a bot's work note
  };
  for (const auto& r : rows) {
    GroupMessage m;
    m.text = r.text;
    // Left unset in the last row: the same work range that hides a bot's note does not hide this
    // message.
    if (r.from) m.from = "ada";
    m.work = r.work;
    for (size_t i = 0; i < r.images; ++i) m.images.push_back("/tmp/x.png");
    EXPECT_EQ(im_bridge_shows_in_im(m), r.want) << r.text << " " << r.images;
  }
}

}  // namespace
}  // namespace mirvane::core::im
