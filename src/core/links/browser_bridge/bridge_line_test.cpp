#include "core/links/browser_bridge/bridge_line.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

std::string reply_text(const BridgeLine& read) {
  if (!read.reply) return "(none)";
  if (const auto* e = std::get_if<ExtensionError>(&*read.reply)) return "error " + e->text();
  return *codec::to_json(std::get<codec::Value>(*read.reply));
}

TEST(BridgeLine, EachKindAndWhatIsIgnored) {
  struct Case {
    const char* line;
    BridgeLine::Kind kind;
    const char* detail;  // the id and reply, the protocol, or the session
  };
  using K = BridgeLine::Kind;
  for (const Case& c : {
           Case{R"(  {"type":"result","id":"a1","result":{"tab_id":3}} )", K::result, R"(a1 {"tab_id":3})"},
           Case{R"({"type":"result","id":"a1"})", K::result, "a1 null"},
           Case{R"({"type":"result","id":"a1","error":null,"result":1})", K::result, "a1 1"},
           Case{R"({"type":"result","id":"a1","error":{"code":"no_tab","message":"gone"}})", K::result,
                "a1 error no_tab: gone"},
           Case{R"({"type":"result","id":"a1","error":{"code":"no_tab"}})", K::result,
                R"(a1 error failed: {"code":"no_tab"})"},
           Case{R"({"type":"result","id":7})", K::ignored, ""},
           Case{R"({"type":"hello","protocol":2,"browser":"edge"})", K::hello, "2 edge"},
           Case{R"({"type":"hello","protocol":"1"})", K::hello, "0 chrome"},
           Case{R"({"type":"stopped","session":"s 1"})", K::stopped, "s 1"},
           Case{R"({"type":"stopped"})", K::ignored, ""},
           Case{R"({"type":"welcome"})", K::ignored, ""},
           Case{"not json", K::ignored, ""},
           Case{R"(["type","result"])", K::ignored, ""},
       }) {
    BridgeLine read = bridge_line_read(c.line);
    ASSERT_EQ(read.kind, c.kind) << c.line;
    std::string detail;
    if (read.kind == K::result) detail = read.id + " " + reply_text(read);
    if (read.kind == K::hello) detail = std::to_string(read.hello.protocol) + " " + read.hello.browser;
    if (read.kind == K::stopped) detail = read.session;
    EXPECT_EQ(detail, c.detail) << c.line;
  }
}

}  // namespace
}  // namespace mirvane::core
