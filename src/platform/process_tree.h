// Process trees: every descendant of a process as /proc shows them, and
// ending a whole tree whatever the groups and sessions inside it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::platform {

// The descendants of `root` (children, their children, ...) at this moment,
// found through the parent links of /proc: a descendant that started a
// session or a group of its own is still found. `root` itself is not
// listed. Processes that already ended (zombies) are listed too.
std::vector<pid_t> process_descendants(pid_t root);

// Ends `root` and every descendant with SIGKILL. The tree is first stopped
// (SIGSTOP) from the top down until a walk finds no process it had not
// seen, so nothing in it can fork a new process between the walk and the
// kill; then every process found is killed, each only when its start time
// still matches (a pid reused meanwhile is left alone). The group `root`
// leads, when it leads one, is killed too. Does not reap `root`. Returns
// how many processes were signalled. Never touches this process or pid 1.
std::size_t kill_process_tree(pid_t root);

// Every process id /proc lists now.
std::vector<pid_t> all_process_ids();

// The value of `name` in the environment a process was started with (as
// /proc/<pid>/environ holds it), or nullopt when it has none or cannot be
// read (another user's process).
std::optional<std::string> process_start_env(pid_t pid, std::string_view name);

// This process's id.
pid_t current_process_id();

}  // namespace mirvane::platform
