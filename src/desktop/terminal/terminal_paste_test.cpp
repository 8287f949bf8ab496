/*
 * Checks line ends, the bracket markers and the quoting of paths.
 */
#include "desktop/terminal/terminal_paste.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(TerminalPaste, LineEndsAndBrackets) {
  EXPECT_EQ(paste_bytes("a\r\nb\nc", false), "a\rb\rc");
  EXPECT_EQ(paste_bytes("a\r\nb\x1b[31m\nc", true), "\x1b[200~a\r\nb[31m\nc\x1b[201~");
  EXPECT_EQ(paste_bytes("", false), "");
}

TEST(TerminalPaste, PathLists) {
  EXPECT_EQ(path_list_text({"/tmp/a b.txt", "/tmp/c.txt"}), "\"/tmp/a b.txt\" /tmp/c.txt ");
  // White space includes a tab, U+00A0 and U+3000. The literal is split before "b" because a hex
  // escape would otherwise take it as another digit.
  EXPECT_EQ(path_list_text({"/x\ty", "/n\xc2\xa0" "b", "/w\xe3\x80\x80z"}), "\"/x\ty\" \"/n\xc2\xa0" "b\" \"/w\xe3\x80\x80z\" ");
  EXPECT_EQ(path_list_text({std::string("/bad\xff")}), "/bad\xef\xbf\xbd ");
  EXPECT_EQ(path_list_text({}), "");
}

}  // namespace
}  // namespace mirvane::desktop
