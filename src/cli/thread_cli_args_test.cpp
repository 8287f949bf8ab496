/*
 * Checks the thread command line parser in process, without starting the program. One table
 * compares whole ThreadCliArgs values for good input, a second compares full error texts for bad
 * input, and a last test covers joining the text words. Expected usage texts come from
 * command_usage itself, so rewording a usage mostly leaves these tests alone.
 */
#include "cli/thread_cli_args.h"

#include "cli/command_usage.h"

#include <gtest/gtest.h>

namespace mirvane::cli {
namespace {

TEST(ThreadCliArgs, OptionsAnywhereValuesVerbatimAndDoubleDash) {
  struct Case {
    std::vector<std::string> words;
    ThreadCliArgs want;
  };
  // Builds the expected value from defaults plus what f sets. As whole structs are compared, an
  // option that leaks into another field fails the case.
  auto args = [](auto f) {
    ThreadCliArgs a;
    a.command = "run";
    f(a);
    return a;
  };
  const std::vector<Case> cases = {
      {{"run", "a", "b"}, args([](auto& a) { a.positionals = {"a", "b"}; })},
      {{"run", "--title", "T", "x"}, args([](auto& a) {
         a.title = "T";
         a.positionals = {"x"};
       })},
      {{"run", "--", "--json", "x"}, args([](auto& a) { a.positionals = {"--json", "x"}; })},
      {{"run", "-p", "-w", "x", "--wait"}, args([](auto& a) {
         // -p takes the next word even though it looks like a flag, so wait comes from the later
         // --wait.
         a.project = "-w";
         a.positionals = {"x"};
         a.wait = true;
       })},
      {{"run", "-d", "one", "--device", "two", "-m", "m", "--model", "n"}, args([](auto& a) {
         // Short and long spellings share one field, and the later value replaces the earlier.
         a.device = "two";
         a.model = "n";
       })},
      {{"run", "--workspace", "w", "--agent", "codex", "--effort", "high", "--access", "edit"},
       args([](auto& a) {
         a.workspace = "w";
         a.agent = "codex";
         a.effort = "high";
         a.access = "edit";
       })},
      {{"run", "-", "-x", "-wait", "x"}, args([](auto& a) { a.positionals = {"-", "-x", "-wait", "x"}; })},
      {{"run", "-w", "-w", "--json", "-a", "--all"}, args([](auto& a) {
         a.wait = true;
         a.json = true;
         a.all = true;
       })},
      {{"run", "--project", "--", "x"}, args([](auto& a) {
         // Here "--" is the value of --project, so it does not end the options.
         a.project = "--";
         a.positionals = {"x"};
       })},
  };
  for (const auto& c : cases) {
    auto r = parse_thread_cli_args(c.words);
    ASSERT_TRUE(r.ok()) << c.words.size() << " " << r.error().full();
    EXPECT_EQ(*r, c.want) << c.words.back();
  }
}

TEST(ThreadCliArgs, BadWordsFailWithTheirTexts) {
  // Each error is one line and the usage of that command alone.
  const std::string run = command_usage("run");
  const std::string threads = command_usage("threads");
  const std::string show = command_usage("show");
  // Guards the expectations below: the usage must be that of `run` alone, or comparing against it
  // would prove little.
  ASSERT_EQ(run.rfind("usage:\n  mirvane run [", 0), 0u) << run;
  ASSERT_EQ(run.find("mirvane say"), std::string::npos) << run;
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // The first problem decides: --verbose is reported before the -p that lacks a value, and -h
  // hides the later --nope.
  const std::vector<Case> cases = {
      {{"run", "-p"}, "--project needs a value\n" + run},
      {{"run", "x", "--device"}, "--device needs a value\n" + run},
      {{"show", "-d"}, "--device needs a value\n" + show},
      {{"run", "-m"}, "--model needs a value\n" + run},
      {{"run", "--title"}, "--title needs a value\n" + run},
      {{"threads", "--device=laptop"}, "unknown option --device=laptop\n" + threads},
      {{"run", "--Wait"}, "unknown option --Wait\n" + run},
      {{"run", "--verbose", "-p"}, "unknown option --verbose\n" + run},
      {{"run", "-h", "--nope"}, run},
      {{"run", "x", "--help"}, run},
      {{"thread", "configure", "--bogus"},
       "unknown option --bogus\n" + command_usage("thread", "configure")},
  };
  for (const auto& c : cases) {
    auto r = parse_thread_cli_args(c.words);
    ASSERT_FALSE(r.ok()) << c.words.back();
    EXPECT_EQ(r.error().full(), c.error) << c.words.back();
  }
}

TEST(ThreadCliArgs, RequiredTextIsJoinedNotTrimmed) {
  ThreadCliArgs say;
  say.command = "say";
  auto two = join_required_text(say, {"a", "  b"}, "a message");
  ASSERT_TRUE(two.ok());
  // One blank from the join plus the two that "  b" brings make three.
  EXPECT_EQ(*two, "a   b");
  EXPECT_EQ(*join_required_text(say, {" x "}, "a message"), " x ");
  // No words, spaces, empty words, and a tab with an ideographic space all count as blank, so the
  // trim must know Unicode spaces.
  for (const std::vector<std::string>& blank :
       {std::vector<std::string>{}, {"   "}, {"", ""}, {"\t", "\u3000"}}) {
    auto r = join_required_text(say, blank, "a new name");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "give a new name\n" + command_usage("say"));
  }
}

}  // namespace
}  // namespace mirvane::cli
