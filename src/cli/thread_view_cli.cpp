// The commands that read the thread feed: the thread list, `show`, `watch`
// and the `--wait` of `run` and `say`.
#include "base/visible_text.h"
#include "cli/cli_output.h"
#include "cli/run_cli.h"
#include "cli/thread_cli.h"
#include "device_cli/thread_feed.h"
#include "device_cli/thread_id_text.h"
#include "core/model/i18n/i18n.h"
#include "platform/interrupt_note.h"

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

namespace mirvane::cli {

namespace {

namespace codec = base::codec;
using core::i18n_translate_owned;

base::Status print_thread_list(const ThreadCliArgs& args) {
  MIRVANE_TRY(entries, core::thread_ops_changes(args.device, args.all));
  if (args.json) return print_json(codec::Value(codec::Array(std::move(entries))));
  print_out(core::thread_list_text(entries));
  return base::ok_status();
}

base::Status show(const ThreadCliArgs& args, const std::string& word, bool json) {
  MIRVANE_TRY(id, core::parse_thread_id(word));
  MIRVANE_TRY(update, core::thread_ops_fetch(args.device, id));
  if (!json) {
    print_visible(core::thread_view_text(update));
    return base::ok_status();
  }
  MIRVANE_TRY(text, core::thread_view_json(update));
  print_out(base::visible_json(text) + "\n");
  return base::ok_status();
}

}  // namespace

base::Status run_thread_view_cli(const ThreadCliArgs& args) {
  const auto& pos = args.positionals;
  if (args.command == "threads") return print_thread_list(args);
  if (args.command == "thread") {
    if (pos.empty() || pos.front() != "show") return print_thread_list(args);
    if (pos.size() < 2) return with_usage(args, i18n_translate_owned("thread id is required"));
    return show(args, pos[1], true);
  }
  if (args.command == "show") {
    if (pos.empty()) return with_usage(args, i18n_translate_owned("which thread?"));
    return show(args, pos.front(), args.json);
  }
  // watch
  if (pos.size() != 1) return with_usage(args, i18n_translate_owned("which thread?"));
  MIRVANE_TRY(id, core::parse_thread_id(pos.front()));
  return core::thread_ops_watch(args.device, id, args.json, stdout);
}

namespace {

// What an interrupted wait leaves on the screen: the turn is not stopped,
// and the commands that follow or stop it.
std::string interrupted_note(const ThreadCliArgs& args, std::uint64_t id) {
  std::string thread = std::to_string(id);
  if (args.device) thread += " --device " + *args.device;
  return "\n" + core::i18n_translate_fmt(
                    "mirvane: stopped waiting; the turn goes on in thread {id}. Follow it with "
                    "`mirvane watch {thread}`, stop it with `mirvane stop {thread}`.",
                    {{"id", std::to_string(id)}, {"thread", thread}}) +
         "\n";
}

// Each approval the turn waits for, once, on standard error: its line of
// the transcript and the command that answers it.
class ApprovalPrinter {
 public:
  void operator()(const core::Update& update) {
    for (const core::ApprovalItem* a : core::thread_open_approvals(update.live, update.items)) {
      if (std::find(shown_.begin(), shown_.end(), a->request_id) != shown_.end()) continue;
      shown_.push_back(a->request_id);
      print_err(base::visible_text(core::thread_ops_format_text({core::ChatItem(*a)}) +
                                       core::approve_command_line(update.id, *a),
                                   /*keep_lines=*/true));
    }
  }

 private:
  std::vector<std::string> shown_;
};

}  // namespace

base::Status wait_and_print(const ThreadCliArgs& args, std::uint64_t id,
                            const std::string& turn_id) {
  platform::exit_on_interrupt_with_note(interrupted_note(args, id));
  core::TurnWait wait;
  wait.on_update = ApprovalPrinter();
  MIRVANE_TRY(result, core::thread_ops_wait_for_turn(args.device, id, turn_id, wait));
  if (args.json) {
    MIRVANE_TRY_STATUS(print_json(core::json_object(
        {{"thread", id},
         {"turn_id", turn_id},
         {"outcome", result.error ? "error" : "ok"},
         {"error", result.error ? codec::Value(*result.error) : codec::Value()},
         {"text", result.reply}})));
  } else {
    print_visible(result.reply + "\n");
  }
  // A stopped or failed turn is no success, whatever it printed first.
  if (result.error)
    return base::Error(
        core::i18n_translate_fmt("the turn ended with an error: {error}", {{"error", *result.error}}));
  return base::ok_status();
}

}  // namespace mirvane::cli
