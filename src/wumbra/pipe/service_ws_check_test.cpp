#include "wumbra/pipe/service_ws_check.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

TEST(ServiceWsCheck, TokenItemAndPathMark) {
  struct Case {
    const char* target;
    bool accepted;
    bool pty_header;
    ServiceKind mark;  // starting from as_set
  };
  const Case cases[] = {
      {"/pty?token=s3cret", true, true, ServiceKind::pty},
      {"/browser?token=s3cret", true, false, ServiceKind::browser},
      {"/?a=1&token=s3cret&b=2", true, false, ServiceKind::as_set},
      {"?token=s3cret", true, false, ServiceKind::as_set},
      {"/pty/?token=s3cret", true, false, ServiceKind::as_set},
      {"/pty?token=s3cretX", false, false, ServiceKind::as_set},
      {"/pty?xtoken=s3cret", false, false, ServiceKind::as_set},
      {"/pty?token=s3cre", false, false, ServiceKind::as_set},
      {"/pty?token=other1", false, false, ServiceKind::as_set},
      {"/pty", false, false, ServiceKind::as_set},
      {"/pty?", false, false, ServiceKind::as_set},
      {"/pty?token=", false, false, ServiceKind::as_set},
      {"/pty?token=s3cret;x=1", false, false, ServiceKind::as_set},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ServiceKind mark = ServiceKind::as_set;
    const ServiceAdmission a = service_ws_accept_check(c.target, "s3cret", mark);
    EXPECT_EQ(a.accepted, c.accepted);
    EXPECT_EQ(a.pty_header, c.pty_header);
    EXPECT_EQ(mark, c.mark);
  }
  // A refused request leaves an earlier mark alone.
  ServiceKind mark = ServiceKind::browser;
  EXPECT_FALSE(service_ws_accept_check("/pty?token=bad", "s3cret", mark).accepted);
  EXPECT_EQ(mark, ServiceKind::browser);
}

}  // namespace
}  // namespace wumbra
