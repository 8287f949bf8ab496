/*
 * Checks the exact bytes of a finished form, the treatment of names that hold quotes and line
 * breaks, and the boundary's length and freshness. Each test first asserts that create()
 * succeeded, since the writer can't be used otherwise.
 */
#include "base/http/multipart.h"

#include <gtest/gtest.h>

namespace mirvane::base::http {
namespace {

TEST(Multipart, WritesFieldsThenFileAndClosesTheForm) {
  auto m = Multipart::create();
  ASSERT_TRUE(m.ok());
  // The boundary differs on each run, so the expected body is assembled around this copy.
  const std::string b = m->boundary();
  m->add_field("chat_id", "42");
  // The explicit length keeps the leading NUL; without it the string would end there and the data
  // would be empty.
  m->add_file("photo", "a.jpg", "application/octet-stream", std::string("\0\x01\r\n", 4));
  EXPECT_EQ(m->content_type(), "multipart/form-data; boundary=" + b);
  EXPECT_EQ(m->finish(),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"chat_id\"\r\n\r\n42\r\n" +
                "--" + b +
                "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.jpg\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" +
                std::string("\0\x01\r\n", 4) + "\r\n--" + b + "--\r\n");
}

TEST(Multipart, NamesCannotBreakOutOfTheirQuotesOrLines) {
  auto m = Multipart::create();
  ASSERT_TRUE(m.ok());
  m->add_file("f", "x\".jpg\r\nX-Evil: 1", "text/plain\r\nX-Evil: 2", "d");
  const std::string body = m->finish();
  EXPECT_NE(body.find("filename=\"x%22.jpg%0D%0AX-Evil: 1\""), std::string::npos) << body;
  EXPECT_NE(body.find("Content-Type: text/plainX-Evil: 2\r\n"), std::string::npos) << body;
  // A CRLF right before X-Evil would mean that a name or type had started its own header line.
  EXPECT_EQ(body.find("\r\nX-Evil"), std::string::npos) << body;
}

TEST(Multipart, EveryWriterDrawsItsOwnBoundary) {
  auto a = Multipart::create();
  auto b = Multipart::create();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->boundary().size(), 48u);
  EXPECT_NE(a->boundary(), b->boundary());
}

}  // namespace
}  // namespace mirvane::base::http
