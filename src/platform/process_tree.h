// Process trees: every descendant of a process as /proc shows them, and
// ending a whole tree whatever the groups and sessions inside it.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

}  // namespace mirvane::platform
