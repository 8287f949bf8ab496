#include "core/serve/control/fetched_file.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(FetchedFile, BrokenRepliesNeverTouchTheLocalFile) {
  testing::TempHome home;
  const auto local = home.root() / "keep.txt";
  ASSERT_TRUE(base::write_file_atomic(local, "precious").ok());
  for (const char* reply : {R"({})", R"({"content_base64":null})", R"({"content_base64":"a"})",
                            R"({"content_base64":"YQ"})", R"("YWJj")"}) {
    SCOPED_TRACE(reply);
    auto r = write_fetched_file(base::codec::parse_value(reply).value(), local);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "the device sent a broken file");
    EXPECT_EQ(base::read_file(local).value(), "precious");
  }
  const auto nested = home.root() / "a" / "b" / "got.bin";
  auto ok = write_fetched_file(base::codec::parse_value(R"({"content_base64":"AP8K"})").value(), nested);
  ASSERT_TRUE(ok.ok()) << ok.error().full();
  EXPECT_EQ(ok.value(), 3u);
  EXPECT_EQ(base::read_file(nested).value(), std::string("\x00\xff\n", 3));
  // An empty file is sent as an empty text, and is written as one.
  EXPECT_EQ(write_fetched_file(base::codec::parse_value(R"({"content_base64":""})").value(), local)
                .value(),
            0u);
  EXPECT_EQ(base::read_file(local).value(), "");
}

}  // namespace
}  // namespace mirvane::core
