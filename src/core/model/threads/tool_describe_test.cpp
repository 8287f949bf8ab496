/*
 * Pins the title, detail and path chosen for tool calls, and the two helper predicates, with
 * tables of inputs and exact results. Each table is walked by one loop that prints the failing
 * input, so a new case needs only a new row. Many rows fit more than one rule and so fix the order
 * in which the rules are tried; moving a check in tool_item_describe can break rows that seem
 * unrelated to it.
 */
#include "core/model/threads/tool_describe.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using base::codec::Value;

Value json(std::string_view text) {
  auto v = base::codec::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  // Malformed JSON in a row is reported as a failure, and the default value lets the remaining
  // rows still run.
  return v.ok() ? *v : Value();
}

// An empty optional expects the field to be unset, which differs from an empty string: the row
// whose command is only two quotes expects "" as its detail, while the plain "shell" row expects
// none.
struct Case {
  std::string name;
  std::string input;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> path;
};

TEST(ToolItemDescribe, Table) {
  // Some rows pass through several steps. "mirvane_automation_browser_type" loses its prefix to
  // become "browser_type", takes "type" as its action and adds the key to give "type Enter".
  // "x.js" with the number 1 as code is no script, fits no later rule and stays its own title. The
  // "Bash" row whose input is a JSON string checks that arguments which are not an object are
  // tolerated.
  const Case cases[] = {
      {"Bash", R"({"command":"ls -la","description":"List files"})", "Run", "ls -la", {}},
      {"anything", R"({"command":["bash","-lc","make build"]})", "Run", "make build", {}},
      {"Bash", R"({"command":["bash","-lc","'npm test'"]})", "Run", "npm test", {}},
      {"tool", R"({"command":"   ","description":"Build"})", "Run", "Build", {}},
      {"tool", R"({"command":"''"})", "Run", "", {}},
      {"tool", R"({"command":null})", "Run", "tool", {}},
      {"tool", R"({"command":[1,"ls"]})", "Run", "ls", {}},
      {"tool", R"({"cmd":"/bin/zsh -lc \"echo hi\""})", "Run", "echo hi", {}},
      {"Read", R"({"file_path":"C:\\img\\shot.PNG"})", "View image", "C:\\img\\shot.PNG",
       "C:\\img\\shot.PNG"},
      {"Read", R"({"file_path":"src/a.rs"})", "Read", "src/a.rs", "src/a.rs"},
      {"Edit", R"({"file_path":"a.rs","old_string":"x","new_string":"y"})", "Edit", "a.rs", "a.rs"},
      {"mcp__mirvane_automation__mirvane_browser", R"({"action":"navigate","url":"about:blank"})",
       "Browser", "navigate about:blank", {}},
      {"mcp__mirvane_automation__mirvane_browser", R"({"url":"about:blank"})", "Browser",
       "browser about:blank", {}},
      {"browser_click", R"({"text":"OK"})", "Browser", "click OK", {}},
      {"mirvane_automation_browser_type", R"({"key":"Enter"})", "Browser", "type Enter", {}},
      {"computer_click", R"({})", "Computer", "click", {}},
      {"mcp_mirvane_automation_mirvane_computer", R"({"action":"open","app":"Notes"})",
       "Computer", "open Notes", {}},
      {"x.js", R"({"code":1})", "x.js", {}, {}},
      {"run.js", R"({"code":"await browser.open()\nmore"})", "Browser", "await browser.open()", {}},
      {"mcp__a__cua_repl", R"({"code":"click()\r\nx","title":"Clicking"})", "Computer",
       "Clicking", {}},
      {"cua_repl", R"({})", "Computer", {}, {}},
      {"cua_repl", R"({"code":"x\r\ny"})", "Computer", "x", {}},
      {"File src/main.rs", R"({"kind":"edit"})", "Edit", "src/main.rs", "src/main.rs"},
      {"File docs/a.png", R"({})", "View image", "docs/a.png", "docs/a.png"},
      {"File  ", R"({})", "File  ", {}, {}},
      {"Read notes.txt", R"({})", "Read", "notes.txt", "notes.txt"},
      {"Write out.txt", R"({})", "Edit", "out.txt", "out.txt"},
      {"git status", R"({})", "Run", "git status", {}},
      {"cd src && make", R"({})", "cd src && make", {}, {}},
      {"shell", R"({})", "Run", {}, {}},
      {"run_shell_command", R"({})", "Run", "run_shell_command", {}},
      {"execute", R"({"kind":"execute"})", "Run", {}, {}},
      {"runner", R"({"kind":"execute"})", "Run", "runner", {}},
      {"mover", R"({"kind":"move"})", "Edit", {}, {}},
      {"apply", R"({"path":"a.txt","changes":[]})", "Edit", "a.txt", "a.txt"},
      {"lookup", R"({"kind":"search","query":"foo"})", "Search", "foo", {}},
      {"go_get", R"({"kind":"fetch"})", "Web", {}, {}},
      {"open", R"({"kind":"read","locations":[{"path":"p.gif"}]})", "View image", "p.gif",
       "p.gif"},
      {"WebFetch", R"({"url":"https://example.com","prompt":"x"})", "Web",
       "https://example.com", {}},
      {"Grep", R"({"pattern":"TODO"})", "Search", "TODO", {}},
      {"TodoWrite", R"({"todos":[]})", "Edit", {}, {}},
      {"update_todos", R"({})", "Update todos", {}, {}},
      {"image_gen", R"({"prompt":"a cat"})", "Generate image", "a cat", {}},
      {"view_image", R"({"path":"x.png"})", "View image", "x.png", "x.png"},
      {"view", R"({"path":"x.txt"})", "Read", "x.txt", "x.txt"},
      {"Bash", R"("not an object")", "Run", {}, {}},
      {"", R"({})", "", {}, {}},
  };
  for (const auto& c : cases) {
    auto d = tool_item_describe(c.name, json(c.input));
    EXPECT_EQ(d.title, c.title) << c.name << " " << c.input;
    EXPECT_EQ(d.detail, c.detail) << c.name << " " << c.input;
    // The expected text is converted to a path so that both sides have the same type; an unset
    // value stays unset and must match an unset path.
    std::optional<std::filesystem::path> path;
    if (c.path) path = *c.path;
    EXPECT_EQ(d.path, path) << c.name << " " << c.input;
  }
}

TEST(ToolItemDescribe, ShellCommandTest) {
  // The refused rows each fail for a different reason: "npm" is a single word, "jest" and "cd" are
  // not listed programs, "A=1 B=2" holds assignments alone, and "Git" differs in case from the
  // listed "git".
  struct { std::string text; bool yes; } cases[] = {
      {"FOO=1 BAR=2 npm test", true},
      {"/usr/bin/git log", true},
      {"npm", false},
      {"./node_modules/.bin/jest x", false},
      {"cd src && make test", false},
      {"make test && cd src", true},
      {"  git status  \nsecond line", true},
      {"ls | wc -l", true},
      {"A=1 B=2", false},
      {"Git status", false},
      {"xcodebuild -list", true},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_shell_command(c.text), c.yes) << c.text;
}

TEST(ToolItemDescribe, ImageFiles) {
  // The last dot of the file name decides: "photo.jpeg.txt" counts as txt and "archive.tar.gz" as
  // gz. Mixed case such as "x.Jpg" is accepted, and a leading dot starts no extension.
  struct { std::string path; bool yes; } cases[] = {
      {".png", false}, {"archive.tar.gz", false}, {"photo.jpeg.txt", false},
      {"a.WEBP", true}, {"dir.png/file", false}, {"x.Jpg", true}, {"x.gif", true},
      {"noext", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_image_file(c.path), c.yes) << c.path;
}

}  // namespace
}  // namespace mirvane::core
