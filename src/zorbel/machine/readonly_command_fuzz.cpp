// libFuzzer target: the read-only command tokenizer. Any text must either be
// refused or cut into segments; a command judged read-only must rebuild,
// once hardened, into a text the tokenizer cuts into the same segments with
// the same words in the same order (hardening only adds its own git words)
// and the same redirections, so that what runs is what was judged.
#include "zorbel/machine/readonly_command.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace codec = mirvane::base::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto segments = zorbel::split_read_only_command(text);
  if (segments)
    for (const auto& s : *segments)
      if (s.words.empty()) __builtin_trap();
  codec::Value args = codec::Value::object();
  args.set("command", text);
  if (!zorbel::is_read_only_command(args)) return 0;
  if (!segments) __builtin_trap();
  // A repository without filter drivers: the fuzzer starts no git.
  auto hardened_args = zorbel::harden_read_only_exec_in(args, "/work", [](const std::filesystem::path&) {
    return mirvane::platform::GitGuard::read(
        [](const std::vector<std::string>&) -> mirvane::base::Result<std::string> { return std::string(); });
  });
  // None is a start whose git folder cannot be known before the shell runs
  // (a "-C ~"): it is asked for, never run unguarded.
  if (!hardened_args) return 0;
  const codec::Value& hardened = *hardened_args;
  auto again = zorbel::split_read_only_command(hardened.find("command")->as_string());
  if (!again || again->size() != segments->size()) __builtin_trap();
  std::set<std::string> added(mirvane::platform::git_guard_options().begin(),
                              mirvane::platform::git_guard_options().end());
  for (const char* sub : {"diff", "log", "show", "blame", "status"})
    for (auto& w : mirvane::platform::git_subcommand_guard(sub)) added.insert(std::move(w));
  for (size_t i = 0; i < segments->size(); ++i) {
    const auto& before = (*segments)[i];
    const auto& after = (*again)[i];
    if (before.redirections != after.redirections) __builtin_trap();
    size_t k = 0;
    for (const auto& w : after.words) {
      if (k < before.words.size() && w.text == before.words[k].text && w.globs == before.words[k].globs) {
        ++k;
        continue;
      }
      if (!added.count(w.text) || w.globs) __builtin_trap();
    }
    if (k != before.words.size()) __builtin_trap();
  }
  return 0;
}
